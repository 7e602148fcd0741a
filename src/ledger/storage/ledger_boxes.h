#pragma once

#include "ledger/records/transaction_entry.h"
#include "ledger/util/json.h"
#include "ledger/util/stored_keys.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace burrow {
class BurrowInterface;
}

namespace ledger {

// A value read from a box, as far as the ledger cares about its kind.
struct BoxRead
{
    enum class Kind
    {
        Absent,
        Null,
        Text,
        Map,       // a map value (tombstones may be stored this way)
        EntryList, // a list of entry records
        Bool,      // a boolean (the daily-reminder switches)
        Other,     // anything else (a number, a list of other things, ...)
    };

    Kind kind = Kind::Absent;
    QString text;
    // A text as its UTF-8 bytes, from LedgerBoxes::getUtf8 (text is empty then).
    std::string utf8;
    Json map;
    QList<TransactionEntry> entries;
    bool flag = false;
    // The kind of an Other value, for error messages.
    QString description;

    [[nodiscard]] static BoxRead ofText(QString text)
    {
        BoxRead r;
        r.kind = Kind::Text;
        r.text = std::move(text);
        return r;
    }
};

// The ledger's access to the box store: the boxes "appBox" and
// "transactions". Boxes the ledger opens sync every batch to the disk, since
// the load prefers the box to the preference file. "appBox" keeps the long
// texts its open reads until the load takes them or drops them, so that the
// load reads its file once.
class LedgerBoxes
{
public:
    static inline const QString &appBox = storedKeys::appBox;
    static inline const QString &transactionsBox = storedKeys::transactionsBox;

    virtual ~LedgerBoxes() = default;

    [[nodiscard]] virtual bool isBoxOpen(const QString &box) const = 0;
    // Opens the box (no-op when open).
    virtual void openBox(const QString &box) = 0;
    [[nodiscard]] virtual BoxRead get(const QString &box, const QString &key) const = 0;
    // get() with a text value as its UTF-8 bytes in BoxRead::utf8, for long
    // texts read once. The default converts, the box store hands the bytes
    // over as they are.
    [[nodiscard]] virtual BoxRead getUtf8(const QString &box, const QString &key) const
    {
        BoxRead r = get(box, key);
        if (r.kind == BoxRead::Kind::Text) {
            r.utf8 = r.text.toStdString();
            r.text.clear();
        }
        return r;
    }
    [[nodiscard]] virtual bool containsKey(const QString &box, const QString &key) const = 0;
    virtual void put(const QString &box, const QString &key, const QString &text) = 0;
    // put for a text already in UTF-8; stores the same value. The default
    // converts, the box store takes the bytes as they are.
    virtual void putUtf8(const QString &box, const QString &key, const QByteArray &utf8)
    {
        put(box, key, QString::fromUtf8(utf8));
    }
    virtual void putBool(const QString &box, const QString &key, bool value) = 0;
    // All pairs in one batch.
    virtual void putAll(const QString &box, const QList<QPair<QString, QString>> &entries) = 0;
    // putAll for texts already in UTF-8; stores the same values. The default
    // converts, the box store takes the bytes as they are.
    virtual void putAllUtf8(const QString &box, const QList<QPair<QString, QByteArray>> &entries)
    {
        QList<QPair<QString, QString>> texts;
        texts.reserve(entries.size());
        for (const auto &[key, utf8] : entries) {
            texts.append({key, QString::fromUtf8(utf8)});
        }
        putAll(box, texts);
    }
    // Copies a stored value of any kind to another key.
    virtual void copyValue(const QString &box, const QString &from, const QString &to) = 0;
    virtual void closeBox(const QString &box) = 0;
    virtual void deleteBoxFromDisk(const QString &box) = 0;
    // The text keys of the box, in key order.
    [[nodiscard]] virtual QStringList keys(const QString &box) const = 0;
    // Removes the key and its value (nothing when there is none).
    virtual void remove(const QString &box, const QString &key) = 0;
    // The long texts the box kept in memory from its open are not wanted
    // any more (the load has read what it reads): they are read from the
    // file when asked for from now on. Nothing when the box is not open or
    // kept none.
    virtual void dropKeptTexts(const QString &box) { Q_UNUSED(box); }

    // The box store (the process-wide instance in the app and the tools).
    [[nodiscard]] static std::shared_ptr<LedgerBoxes> overBurrow(burrow::BurrowInterface &store);
};

// Boxes kept in memory, for tests and for builds without the box store. A
// test can make any write fail through failBeforeWrite (called on the thread
// that writes: the save worker). Safe to use from several threads.
class MemoryLedgerBoxes : public LedgerBoxes
{
public:
    bool isBoxOpen(const QString &box) const override;
    void openBox(const QString &box) override;
    BoxRead get(const QString &box, const QString &key) const override;
    bool containsKey(const QString &box, const QString &key) const override;
    void put(const QString &box, const QString &key, const QString &text) override;
    void putBool(const QString &box, const QString &key, bool value) override;
    void putAll(const QString &box, const QList<QPair<QString, QString>> &entries) override;
    void copyValue(const QString &box, const QString &from, const QString &to) override;
    void closeBox(const QString &box) override;
    void deleteBoxFromDisk(const QString &box) override;
    QStringList keys(const QString &box) const override;
    void remove(const QString &box, const QString &key) override;

    // Called with the box and key before every write; throwing makes the
    // write fail with nothing stored.
    std::function<void(const QString &box, const QString &key)> failBeforeWrite;
    // Batches written so far (tests count writes).
    std::atomic<int> writeCount = 0;

private:
    // The test hooks (ledger_boxes_testing.h).
    friend struct MemoryLedgerBoxesTesting;

    [[nodiscard]] static QString norm(const QString &box) { return box.toLower(); }
    void requireOpen(const QString &box) const;

    mutable std::recursive_mutex m_mutex;
    QSet<QString> m_open;
    std::map<QString, std::map<QString, BoxRead>> m_boxes;
};

} // namespace ledger
