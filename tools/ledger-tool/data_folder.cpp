/*
 * Opens what a command works on from one folder: the box store, the preference file and a JSON
 * file used as protected storage. openDataFolder settles the folder first, turns on closing by
 * signal, starts the box store, and then opens the preferences, writing the first-launch markers
 * again if the old file was unreadable. Environment variables can swap in wrappers for tests; the
 * full-disk ones pass reads to the real store and answer writes with an error. The protected
 * storage caches nothing: its calls go to the file, and a change rewrites the file whole.
 */
#include "data_folder.h"

#include "burrow/burrow.h"
#include "burrow/file_error.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/holds_for_testing.h"
#include "ledger/util/app_version.h"
#include "ledger/util/json.h"
#include "ledger/util/stored_keys.h"
#include "platform/preference_store.h"
#include "platform/stored_file_writer.h"
#include "plugins/protected_storage.h"
#include "termination.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace ledger::tool {

namespace {

// Protected storage for the tool: an owner-only JSON file in the data folder
// (the tool runs without the host's keyring plugin). Values are never printed.
class FileProtectedStorage final : public plugins::ProtectedStorage
{
public:
    explicit FileProtectedStorage(QString path)
        : m_path(std::move(path))
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const Json values = load();
        const auto it = values.find(json::utf8(key));
        // A value that is not a string is treated like a missing key, not as an error.
        if (it == values.end() || !it->is_string()) {
            co_return std::nullopt;
        }
        co_return json::qstring(it->get<std::string>());
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        // The whole object is loaded and written back, so the other entries survive a change to
        // one key.
        Json values = load();
        values[json::utf8(key)] = json::utf8(value);
        save(values);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        Json values = load();
        // Erasing a key that is not there changes nothing, but the file is still written, and so
        // created if it was missing.
        values.erase(json::utf8(key));
        save(values);
        co_return;
    }
    QCoro::Task<QMap<QString, QString>> readAll() override
    {
        QMap<QString, QString> out;
        for (const auto &[key, value] : load().items()) {
            if (value.is_string()) {
                out.insert(json::qstring(key), json::qstring(value.get<std::string>()));
            }
        }
        co_return out;
    }
    QCoro::Task<void> removeAll() override
    {
        // Writes an empty object without loading first, so this works even when load would throw
        // on the present content.
        save(Json::object());
        co_return;
    }

private:
    Json load() const
    {
        QFile file(m_path);
        // A missing file is an empty store, which is the normal state before the first write. A
        // file that exists but cannot be opened, or whose top level is not an object, throws
        // instead. That stops write and remove before they reach save, so they do not replace the
        // old content with a nearly empty object.
        if (!file.exists()) {
            return Json::object();
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("cannot read the protected storage file");
        }
        const Json values = json::parse(QString::fromUtf8(file.readAll()));
        if (!values.is_object()) {
            throw std::runtime_error("the protected storage file is damaged");
        }
        return values;
    }
    void save(const Json &values) const
    {
        const QByteArray bytes = json::dump(values).toUtf8();
        // Rethrown with the kind of file in the message, because the reason alone would not tell
        // the user which of the folder's files failed.
        try {
            platform::StoredFileWriter::replace(
                m_path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
        } catch (const platform::StoredFileError &error) {
            throw std::runtime_error("cannot write the protected storage file: " +
                                     error.reason().toStdString());
        }
    }

    QString m_path;
};

// The preference file on a full disk: every write fails as the file's
// writer reports ENOSPC, reads answer as usual. Tests of the commands' exit
// codes set LEDGERWICK_FULL_DISK_FOR_TESTING.
class FullDiskPreferences final : public LedgerPreferences
{
public:
    explicit FullDiskPreferences(std::shared_ptr<LedgerPreferences> inner)
        : m_inner(std::move(inner))
    {
    }

    std::optional<QString> getString(const QString &key) override
    {
        return m_inner->getString(key);
    }
    void setString(const QString &, const QString &) override { fail(); }
    // Unlike the single setters this does not throw: a batch hands its error back inside the
    // result, so the caller has to look there. The callback is ignored and never runs.
    BatchResult setStringsUtf8(const QList<QPair<QString, QByteArray>> &,
                               const std::function<void()> &) override
    {
        BatchResult result;
        result.error = std::make_exception_ptr(error());
        return result;
    }
    std::optional<PreferenceValue> value(const QString &key) override
    {
        return m_inner->value(key);
    }
    void setValue(const QString &, const PreferenceValue &) override { fail(); }
    bool containsKey(const QString &key) override { return m_inner->containsKey(key); }
    void clear() override { fail(); }

private:
    // Shared by both ways of failing, the throw in fail() and the exception pointer in the batch
    // result, so callers meet the same type and text in either case.
    static platform::PreferenceWriteError error()
    {
        return platform::PreferenceWriteError(
            "Cannot write the preference file: No space left on device");
    }
    [[noreturn]] static void fail() { throw error(); }

    std::shared_ptr<LedgerPreferences> m_inner;
};

// The box files on a full disk: every write fails as the box store reports
// ENOSPC, reads answer as usual.
class FullDiskBoxes final : public LedgerBoxes
{
public:
    explicit FullDiskBoxes(std::shared_ptr<LedgerBoxes> inner)
        : m_inner(std::move(inner))
    {
    }

    bool isBoxOpen(const QString &box) const override { return m_inner->isBoxOpen(box); }
    void openBox(const QString &box) override { m_inner->openBox(box); }
    BoxRead get(const QString &box, const QString &key) const override
    {
        return m_inner->get(box, key);
    }
    BoxRead getUtf8(const QString &box, const QString &key) const override
    {
        return m_inner->getUtf8(box, key);
    }
    bool containsKey(const QString &box, const QString &key) const override
    {
        return m_inner->containsKey(box, key);
    }
    // The overrides that change a value inside a box all end in fail(), including copyValue and
    // remove. Opening, closing and deleting a whole box still reach the inner store.
    void put(const QString &box, const QString &, const QString &) override { fail(box); }
    void putUtf8(const QString &box, const QString &, const QByteArray &) override { fail(box); }
    void putBool(const QString &box, const QString &, bool) override { fail(box); }
    void putAll(const QString &box, const QList<QPair<QString, QString>> &) override { fail(box); }
    void putAllUtf8(const QString &box, const QList<QPair<QString, QByteArray>> &) override
    {
        fail(box);
    }
    void copyValue(const QString &box, const QString &, const QString &) override { fail(box); }
    void closeBox(const QString &box) override { m_inner->closeBox(box); }
    void deleteBoxFromDisk(const QString &box) override { m_inner->deleteBoxFromDisk(box); }
    QStringList keys(const QString &box) const override { return m_inner->keys(box); }
    void remove(const QString &box, const QString &) override { fail(box); }

private:
    [[noreturn]] static void fail(const QString &box)
    {
        // Carries the ENOSPC code as well as the text, for callers that check the number. The file
        // name is built from the box name in lower case: "appBox" is reported as "appbox.burrow".
        throw burrow::FileError("write", (box.toLower() + QStringLiteral(".burrow")).toStdString(),
                                ENOSPC, "No space left on device");
    }

    std::shared_ptr<LedgerBoxes> m_inner;
};

// The preference file could not be read and was moved aside, first-launch
// markers and all. When the app shares this folder, its next start must not
// take it for a new one and clear the boxes: the markers are written again.
// A failure leaves it to the app's start, which also counts the file moved
// aside; the command goes on.
void keepFirstLaunchMarkers(platform::PreferenceStore &store)
{
    // Both markers share one try block, so when the first write fails the second is not attempted
    // and a single message is printed.
    try {
        // A missing marker and a stored false are handled alike: both become true. A marker that
        // is already true is not written again.
        if (!store.getBool(storedKeys::firstLaunch).value_or(false)) {
            store.setBool(storedKeys::firstLaunch, true);
        }
        // Written only when absent, so a version already recorded in the store is kept.
        if (!store.containsKey(storedKeys::versionInstalled)) {
            store.setString(storedKeys::versionInstalled, app::runningAppVersion());
        }
    } catch (const std::exception &error) {
        writeErr(QStringLiteral("ledger-tool: cannot write the first-launch markers again: %1\n")
                     .arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

std::shared_ptr<plugins::ProtectedStorage> fileProtectedStorage(const QString &path)
{
    return std::make_shared<FileProtectedStorage>(path);
}

QString dataFolder()
{
    // A variable that is set but empty is refused like an unset one; otherwise the path below
    // would become "/boxes" at the root of the file system.
    const QString dir = qEnvironmentVariable(dataDirVariable);
    if (dir.isEmpty()) {
        throw UsageError(QStringLiteral("set %1 to the data folder").arg(dataDirVariable));
    }
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // repeated runs pass through here unchanged.
    if (!QDir().mkpath(dir + QStringLiteral("/boxes"))) {
        throw std::runtime_error("cannot create the data folder");
    }
    return dir;
}

bool holdRequestedForTesting(const char *point)
{
    // The environment is read once, on the first call; later changes to the variable have no
    // effect in this process. With the variable unset, no point matches.
    static const QByteArray requested = qgetenv("LEDGERWICK_HOLD_FOR_TESTING");
    return !requested.isEmpty() && requested == point;
}

DataFolder openDataFolder()
{
    DataFolder data;
    // Comes first because it throws when the variable is missing, before signal handling changes
    // or the box store is started.
    data.path = dataFolder();
    // From the box store's start on, a signal closes what is open.
    closeOnSignalFromNowOn();
    burrow::BurrowInterface &store = burrow::Burrow();
    store.init((data.path + QStringLiteral("/boxes")).toStdString());
    // The store is shared by the whole process and may already have the adapter from an earlier
    // call, so it is asked before registering.
    if (!store.isAdapterRegistered(TransactionEntryAdapter::entryTypeId)) {
        store.registerAdapter(TransactionEntryAdapter());
    }
    data.boxes = LedgerBoxes::overBurrow(store);
    if (holdRequestedForTesting("load")) {
        // Wraps the real boxes and takes their place, so the code that follows does not need to
        // know whether a hold was requested.
        data.boxes = boxesHoldingTheLoadForTesting(std::move(data.boxes), "ledger-tool");
    }
    const auto preferenceStore =
        platform::PreferenceStore::openFile(data.path + QStringLiteral("/preferences.json"));
    // Done on the platform store itself, before any full-disk wrapper is put around the
    // preferences, so a simulated full disk does not block these writes.
    if (preferenceStore->foundUnreadableFile()) {
        keepFirstLaunchMarkers(*preferenceStore);
    }
    data.preferences = LedgerPreferences::fromPlatform(preferenceStore);
    // "boxes": the box files' disk is full; anything else: the preference
    // file's.
    if (qEnvironmentVariableIsSet("LEDGERWICK_FULL_DISK_FOR_TESTING")) {
        if (qEnvironmentVariable("LEDGERWICK_FULL_DISK_FOR_TESTING") == QStringLiteral("boxes")) {
            // The wrapper keeps the present boxes as its inner store, including the "load" hold if
            // that was requested too, so both test settings can be combined.
            data.boxes = std::make_shared<FullDiskBoxes>(data.boxes);
        } else {
            data.preferences = std::make_shared<FullDiskPreferences>(data.preferences);
        }
    }
    // Only the path is stored here. The file is neither read nor created until a command uses the
    // storage, so a damaged one does not stop commands that have no need of it.
    data.protectedStorage =
        fileProtectedStorage(data.path + QStringLiteral("/protected_storage.json"));
    return data;
}

} // namespace ledger::tool
