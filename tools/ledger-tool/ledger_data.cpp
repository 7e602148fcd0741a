/*
 * Gives commands access to an existing ledger through options for the preference file, the box
 * folder and the device key. takeLedgerData removes its options from the arguments and checks the
 * box folder before it starts the box store; positionals and expectEnd are left to its caller. The
 * key is served through the general protected storage interface by a class that knows a single
 * entry name, reads its file on demand and refuses deletion.
 */
#include "ledger_data.h"

#include "burrow/burrow.h"
#include "features/accounts/models/transaction_entry_adapter.h"
#include "features/accounts/state/burrow_ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "platform/app_folders.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ledger::tool {

namespace {

const QString deviceKeyName = QStringLiteral("data_encryption_key");

// The device key in a file of its own, owner-only. Holds that one entry.
class KeyFileStorage final : public plugins::ProtectedStorage
{
public:
    explicit KeyFileStorage(QString path)
        : m_path(std::move(path))
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Another name or a missing file reads as absent, so a caller can tell that there is no
        // key yet. A file that exists but cannot be opened throws below, so it is not mistaken for
        // a missing key.
        if (key != deviceKeyName || !QFile::exists(m_path)) {
            co_return std::nullopt;
        }
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read the key file %1: %2")
                                         .arg(m_path, file.errorString())
                                         .toStdString());
        }
        // Trimmed so that a newline at the end of a hand-made key file does not become part of the
        // key.
        co_return QString::fromLatin1(file.readAll()).trimmed();
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        if (key != deviceKeyName) {
            throw std::runtime_error("the key file holds only the device key");
        }
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failure on the way leaves the old key in place. The order of the chain matters:
        // permissions are narrowed before the key is written.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(value.toLatin1()) < 0 || !file.commit()) {
            throw std::runtime_error(QStringLiteral("cannot write the key file %1: %2")
                                         .arg(m_path, file.errorString())
                                         .toStdString());
        }
        co_return;
    }

    QCoro::Task<void> remove(QString) override
    {
        throw std::runtime_error("ledger-tool does not delete the device key");
        // Not reached, but it makes the function a coroutine: the exception is then kept in the
        // task and appears when that is awaited, not at the call.
        co_return;
    }

    QCoro::Task<QMap<QString, QString>> readAll() override
    {
        QMap<QString, QString> all;
        // Goes through read, so a missing key file gives an empty map and an unreadable one
        // throws.
        if (auto value = co_await read(deviceKeyName)) {
            all.insert(deviceKeyName, *value);
        }
        co_return all;
    }

    QCoro::Task<void> removeAll() override
    {
        throw std::runtime_error("ledger-tool does not delete the device key");
        co_return;
    }

private:
    QString m_path;
};

} // namespace

LedgerData takeLedgerData(Arguments &args)
{
    const QString keyFile = args.requireOption(QStringLiteral("--key-file"));
    const QString prefs = args.takeOption(QStringLiteral("--prefs"))
                              .value_or(platform::PreferenceStore::defaultFilePath());
    const QString boxes = args.takeOption(QStringLiteral("--boxes"))
                              .value_or(platform::AppFolders::documentsFolder());
    // Unlike dataFolder, this does not create the folder: a mistyped path ends in a usage error,
    // not in a new and empty ledger.
    if (boxes.isEmpty() || !QFileInfo(boxes).isDir()) {
        throw UsageError(QStringLiteral("the box folder \"%1\" does not exist").arg(boxes));
    }

    burrow::BurrowInterface &store = burrow::Burrow();
    // Made absolute so that the store does not depend on the working directory later on.
    store.init(QDir(boxes).absolutePath().toStdString());
    if (!store.isAdapterRegistered(TransactionEntryAdapter::entryTypeId)) {
        store.registerAdapter(TransactionEntryAdapter());
    }

    LedgerData data;
    data.preferences = LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
    data.boxes = std::make_shared<BurrowLedgerBoxes>(store);
    data.protectedStorage = std::make_shared<KeyFileStorage>(keyFile);
    return data;
}

} // namespace ledger::tool
