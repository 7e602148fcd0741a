#include "data_folder.h"

#include "burrow/burrow.h"
#include "features/accounts/models/transaction_entry_adapter.h"
#include "features/accounts/state/holds_for_testing.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "platform/preference_store.h"
#include "platform/stored_file_writer.h"
#include "plugins/protected_storage.h"
#include "shared/utils/json.h"
#include "termination.h"

#include <QDir>
#include <QFile>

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
        if (it == values.end() || !it->is_string()) {
            co_return std::nullopt;
        }
        co_return json::qstring(it->get<std::string>());
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        Json values = load();
        values[json::utf8(key)] = json::utf8(value);
        save(values);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        Json values = load();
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
        save(Json::object());
        co_return;
    }

private:
    Json load() const
    {
        QFile file(m_path);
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
    static platform::PreferenceWriteError error()
    {
        return platform::PreferenceWriteError(
            "Cannot write the preference file: No space left on device");
    }
    [[noreturn]] static void fail() { throw error(); }

    std::shared_ptr<LedgerPreferences> m_inner;
};

} // namespace

std::shared_ptr<plugins::ProtectedStorage> fileProtectedStorage(const QString &path)
{
    return std::make_shared<FileProtectedStorage>(path);
}

QString dataFolder()
{
    const QString dir = qEnvironmentVariable(dataDirVariable);
    if (dir.isEmpty()) {
        throw UsageError(QStringLiteral("set %1 to the data folder").arg(dataDirVariable));
    }
    if (!QDir().mkpath(dir + QStringLiteral("/boxes"))) {
        throw std::runtime_error("cannot create the data folder");
    }
    return dir;
}

DataFolder openDataFolder()
{
    DataFolder data;
    data.path = dataFolder();
    // From the box store's start on, a signal closes what is open.
    closeOnSignalFromNowOn();
    burrow::BurrowInterface &store = burrow::Burrow();
    store.init((data.path + QStringLiteral("/boxes")).toStdString());
    if (!store.isAdapterRegistered(TransactionEntryAdapter::entryTypeId)) {
        store.registerAdapter(TransactionEntryAdapter());
    }
    data.boxes = LedgerBoxes::overBurrow(store);
    data.boxes = boxesHoldingTheLoadForTesting(std::move(data.boxes), "ledger-tool");
    data.preferences = LedgerPreferences::fromPlatform(
        platform::PreferenceStore::openFile(data.path + QStringLiteral("/preferences.json")));
    if (qEnvironmentVariableIsSet("LEDGERWICK_FULL_DISK_FOR_TESTING")) {
        data.preferences = std::make_shared<FullDiskPreferences>(data.preferences);
    }
    data.protectedStorage =
        fileProtectedStorage(data.path + QStringLiteral("/protected_storage.json"));
    return data;
}

} // namespace ledger::tool
