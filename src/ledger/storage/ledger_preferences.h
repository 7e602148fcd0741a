#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {
class PreferenceStore;
}

namespace ledger {

// A stored preference of any of the preference store's types.
using PreferenceValue = std::variant<QString, bool, qint64, double, QStringList>;

// What the accounts store needs of the preference store. The app and the
// tools use fromPlatform(); tests wrap it to make single steps fail.
class LedgerPreferences
{
public:
    virtual ~LedgerPreferences() = default;

    // Absent keys give nothing; a value of another type throws the preference
    // store's type error.
    [[nodiscard]] virtual std::optional<QString> getString(const QString &key) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    // setString for a value already in UTF-8; stores the same text. The
    // default converts, the platform store takes the bytes as they are.
    virtual void setStringUtf8(const QString &key, const QByteArray &utf8)
    {
        setString(key, QString::fromUtf8(utf8));
    }
    // How far a write of several keys got: the first `stored` of them are
    // stored; `error` is what stopped the rest (none when all are stored).
    struct BatchResult
    {
        qsizetype stored = 0;
        std::exception_ptr error;
    };
    // Stores several texts already in UTF-8, in their order. The platform
    // store replaces its file once for all of them, so either all are stored
    // or none. started, when given, runs once the write is under way (the
    // platform store: its file locked, checked and its replacement open;
    // the default: the first text stored); a throw from it stops the write
    // and is the result's error. The default writes the texts one at a time
    // and stops at the first failure.
    [[nodiscard]] virtual BatchResult
    setStringsUtf8(const QList<QPair<QString, QByteArray>> &values,
                   const std::function<void()> &started = {});
    // The first bytes (at most maxBytes) of a text's UTF-8 form, without
    // reading the rest where the store can avoid it; nothing when the key is
    // absent. The default reads the whole text.
    [[nodiscard]] virtual std::optional<std::string> stringHeadUtf8(const QString &key,
                                                                    std::size_t maxBytes);
    // Any stored type; nothing when the key is absent.
    [[nodiscard]] virtual std::optional<PreferenceValue> value(const QString &key) = 0;
    virtual void setValue(const QString &key, const PreferenceValue &value) = 0;
    [[nodiscard]] virtual bool containsKey(const QString &key) = 0;
    virtual void clear() = 0;
    // The long texts the store kept in memory from its first read of the
    // file are not wanted any more (the load has read what it reads): they
    // are read from the file when asked for from now on. The default has
    // nothing kept.
    virtual void dropKeptTexts() {}

    // The accounts store keeps one store object for its life; another process
    // writing the same file in between is not expected (the headless worker
    // never runs beside a live store). The store keeps the first-launch
    // markers through a replacement of its file.
    [[nodiscard]] static std::shared_ptr<LedgerPreferences>
    fromPlatform(std::shared_ptr<platform::PreferenceStore> store);
    // The same on the store `open` gives, asked for on first use (the file is
    // read then, on the thread that uses it first).
    [[nodiscard]] static std::shared_ptr<LedgerPreferences>
    fromPlatform(std::function<std::shared_ptr<platform::PreferenceStore>()> open);
};

} // namespace ledger
