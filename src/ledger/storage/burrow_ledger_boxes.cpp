/*
 * Adapts a burrow store to the LedgerBoxes interface. Box names, keys and texts are turned into
 * UTF-8 strings, wrapped as burrow keys and values, and passed to the box that the store gives for
 * the name; what is read back is translated by readValue into a BoxRead. The adapter keeps no box
 * or value between calls, only a reference to the store, so each call looks its box up again. The
 * factory at the end routes the store's diagnostics to the Qt log before it hands out an adapter.
 */
#include "burrow/box_value.h"
#include "burrow/burrow.h"
#include "burrow/diagnostics.h"
#include "ledger/storage/ledger_boxes.h"
#include "platform/large_buffer.h"

#include <QLoggingCategory>
#include <mutex>

namespace ledger {

namespace {

Q_LOGGING_CATEGORY(lcBoxes, "ledgerwick.boxes")

// The box store's lines (a repaired file, a restored compaction) go to the
// log like every other diagnostic, never to standard output.
void routeBoxStoreDiagnostics()
{
    // Shared by every call, so the first adapter made installs the sink and later ones leave it
    // alone.
    static std::once_flag once;
    std::call_once(once, [] {
        burrow::setDiagnosticSink([](std::string_view line) {
            // A string_view need not end in a zero, so the length is passed along with the
            // pointer.
            qCWarning(lcBoxes, "%.*s", int(line.size()), line.data());
        });
    });
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The box's own copy of a text (a sealed list is tens of MB on a large
// ledger).
burrow::BoxValue textValue(const QByteArray &text)
{
    // The room is reserved before the advice is given, and the assign stays within that capacity,
    // so the buffer that was advised on is the one that gets filled. The move then passes the
    // string on without another copy of a long text.
    std::string copy;
    copy.reserve(std::size_t(text.size()));
    platform::adviseLargeBuffer(copy.data(), copy.capacity());
    copy.assign(text.constData(), std::size_t(text.size()));
    return burrow::BoxValue(std::move(copy));
}

QString textForm(const burrow::BoxValue &value)
{
    return QString::fromStdString(value.toString());
}

// Translates by the kind of the value. Null, bool, string and map each have their own BoxRead
// kind; a list has one only when it consists of TransactionEntry records, and everything else
// becomes Other with its type name as the description.
BoxRead readValue(const burrow::BoxValue &value)
{
    using Kind = burrow::BoxValue::Kind;
    BoxRead r;
    switch (value.kind()) {
    case Kind::Null:
        r.kind = BoxRead::Kind::Null;
        return r;
    case Kind::Bool:
        r.kind = BoxRead::Kind::Bool;
        r.flag = value.asBool();
        return r;
    case Kind::String:
        r.kind = BoxRead::Kind::Text;
        r.text = QString::fromStdString(value.asString());
        return r;
    case Kind::Map: {
        r.kind = BoxRead::Kind::Map;
        r.map = Json::object();
        // Map values are flattened to their text form, so a number or a bool arrives as a JSON
        // string, while null stays null. Keys with the same text form share one member, and the
        // last one visited wins.
        for (const auto &[k, v] : value.asMap()) {
            r.map[k.toString()] = v.isNull() ? Json(nullptr) : Json(v.toString());
        }
        return r;
    }
    case Kind::List: {
        QList<TransactionEntry> entries;
        for (const burrow::BoxValue &element : value.asList()) {
            const auto *entry = element.recordIf<TransactionEntry>();
            // One element of another type makes the whole list Other, and the entries gathered so
            // far are dropped. An empty list never gets here and is an EntryList without entries.
            if (entry == nullptr) {
                r.kind = BoxRead::Kind::Other;
                r.description = QString::fromStdString(value.typeName());
                return r;
            }
            entries.append(*entry);
        }
        r.kind = BoxRead::Kind::EntryList;
        r.entries = std::move(entries);
        return r;
    }
    default:
        r.kind = BoxRead::Kind::Other;
        r.description = QString::fromStdString(value.typeName());
        // Unlike a list with foreign elements, such a value also carries its text form.
        r.text = textForm(value);
        return r;
    }
}

class BurrowLedgerBoxes final : public LedgerBoxes
{
public:
    explicit BurrowLedgerBoxes(burrow::BurrowInterface &store)
        : m_store(store)
    {
    }

    bool isBoxOpen(const QString &box) const override { return m_store.isBoxOpen(utf8(box)); }

    void openBox(const QString &box) override
    {
        // The load prefers the box to the preference file, which is synced
        // on every write: an unsynced box could roll back the last edits
        // after a power cut.
        burrow::OpenOptions options;
        options.syncEachBatch = true;
        // The load reads the account list from "appBox" right after the
        // open has read it: the open's copy is taken, not read again.
        options.keepLongTextsUntilRead = box.compare(appBox, Qt::CaseInsensitive) == 0;
        m_store.openBox(utf8(box), options);
    }

    BoxRead get(const QString &box, const QString &key) const override
    {
        const auto b = m_store.box(utf8(box));
        const burrow::Key k = utf8(key);
        // An absent key gives a default BoxRead, whereas a stored null goes through readValue and
        // comes back as Kind::Null.
        if (!b->containsKey(k)) {
            return {};
        }
        return readValue(b->get(k));
    }

    BoxRead getUtf8(const QString &box, const QString &key) const override
    {
        const auto b = m_store.box(utf8(box));
        const burrow::Key k = utf8(key);
        if (!b->containsKey(k)) {
            return {};
        }
        burrow::BoxValue value = b->get(k);
        // Only a string takes the short way below; other kinds are translated just as get() does
        // it.
        if (value.kind() != burrow::BoxValue::Kind::String) {
            return readValue(value);
        }
        BoxRead r;
        r.kind = BoxRead::Kind::Text;
        // The string is moved out of the local value into utf8, not text, which spares the
        // conversion to QString that get() makes.
        r.utf8 = std::move(value).takeString();
        return r;
    }

    bool containsKey(const QString &box, const QString &key) const override
    {
        return m_store.box(utf8(box))->containsKey(burrow::Key(utf8(key)));
    }

    void put(const QString &box, const QString &key, const QString &text) override
    {
        m_store.box(utf8(box))->put(burrow::Key(utf8(key)), burrow::BoxValue(utf8(text)));
    }

    void putUtf8(const QString &box, const QString &key, const QByteArray &text) override
    {
        m_store.box(utf8(box))->put(burrow::Key(utf8(key)), textValue(text));
    }

    void putBool(const QString &box, const QString &key, bool value) override
    {
        m_store.box(utf8(box))->put(burrow::Key(utf8(key)), burrow::BoxValue(value));
    }

    void putAll(const QString &box, const QList<QPair<QString, QString>> &entries) override
    {
        std::vector<std::pair<burrow::Key, burrow::BoxValue>> batch;
        batch.reserve(std::size_t(entries.size()));
        for (const auto &[key, text] : entries) {
            batch.emplace_back(burrow::Key(utf8(key)), burrow::BoxValue(utf8(text)));
        }
        m_store.box(utf8(box))->putAll(batch);
    }

    void putAllUtf8(const QString &box, const QList<QPair<QString, QByteArray>> &entries) override
    {
        std::vector<std::pair<burrow::Key, burrow::BoxValue>> batch;
        batch.reserve(std::size_t(entries.size()));
        for (const auto &[key, text] : entries) {
            batch.emplace_back(burrow::Key(utf8(key)), textValue(text));
        }
        // The batch is handed over as an rvalue, since it may hold very long texts and is not
        // needed here afterwards.
        m_store.box(utf8(box))->putAll(std::move(batch));
    }

    void copyValue(const QString &box, const QString &from, const QString &to) override
    {
        const auto b = m_store.box(utf8(box));
        const burrow::Key source = utf8(from);
        // The stored value is passed on as it is, not by way of BoxRead, which would flatten maps
        // and reduce other kinds to text. When the source key is absent nothing is written, and a
        // value already under the target key stays.
        if (b->containsKey(source)) {
            b->put(burrow::Key(utf8(to)), b->get(source));
        }
    }

    void closeBox(const QString &box) override
    {
        // Closing a box that is not open does nothing.
        if (m_store.isBoxOpen(utf8(box))) {
            m_store.box(utf8(box))->close();
        }
    }

    void deleteBoxFromDisk(const QString &box) override { m_store.deleteBoxFromDisk(utf8(box)); }

    QStringList keys(const QString &box) const override
    {
        QStringList keys;
        for (const burrow::Key &key : m_store.box(utf8(box))->keys()) {
            // A burrow key can hold something other than a string; such keys are left out, so the
            // list may be shorter than the box.
            if (const auto *text = std::get_if<std::string>(&key)) {
                keys.append(QString::fromStdString(*text));
            }
        }
        return keys;
    }

    void remove(const QString &box, const QString &key) override
    {
        m_store.box(utf8(box))->deleteKey(burrow::Key(utf8(key)));
    }

    // Releases what keepLongTextsUntilRead in openBox made the box hold. The open check and the
    // call are separate steps, so the box can close between them; any exception from either is
    // swallowed and the caller sees none.
    void dropKeptTexts(const QString &box) override
    {
        try {
            if (m_store.isBoxOpen(utf8(box))) {
                m_store.box(utf8(box))->dropKeptTexts();
            }
        } catch (...) {
            // Closed meanwhile: it keeps nothing any more.
        }
    }

private:
    // Not owned: the store must outlive the adapter and every shared_ptr to it.
    burrow::BurrowInterface &m_store;
};

} // namespace

std::shared_ptr<LedgerBoxes> LedgerBoxes::overBurrow(burrow::BurrowInterface &store)
{
    routeBoxStoreDiagnostics();
    return std::make_shared<BurrowLedgerBoxes>(store);
}

} // namespace ledger
