// account-add / account-remove / account-list and cloud-sign-in /
// cloud-sign-out / cloud-sync / cloud-show: an accounts store on a data folder
// of its own, and its cloud copy. With the emulator variables set to a local
// server, two data folders act as two devices of one user:
//
//   export FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:PORT FIRESTORE_EMULATOR_HOST=127.0.0.1:PORT
//   ledger-tool cloud-sign-in --data A --project demo-ledgerwick --google-id-token pat@example.com
//   ledger-tool account-add --data A --name Savings
//   ledger-tool cloud-sync --data A --project demo-ledgerwick
//
// The device key and the signed-in user are kept in the keyring (or, without
// one, in owner-only files under the data folder), never in the plain files.
#include "command.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/cloud_clients.h"
#include "features/accounts/state/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/firebase_auth.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "shared/utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <qcoro/qcorotimer.h>

namespace ledger::tool {

namespace {

using namespace std::chrono_literals;

// Protected storage of one data folder: each entry in the keyring under the
// tool's own service, or in an owner-only file where no keyring is reachable.
class FolderProtectedStorage final : public plugins::ProtectedStorage
{
public:
    explicit FolderProtectedStorage(QString dir)
        : m_dir(std::move(dir))
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_return co_await vault(key)->read();
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        co_await vault(key)->write(value);
    }
    QCoro::Task<void> remove(QString key) override { co_await vault(key)->remove(); }
    QCoro::Task<QMap<QString, QString>> readAll() override
    {
        QMap<QString, QString> out;
        if (auto value = co_await read(AccountsStore::encryptionKeyName)) {
            out.insert(AccountsStore::encryptionKeyName, *value);
        }
        co_return out;
    }
    QCoro::Task<void> removeAll() override { co_await remove(AccountsStore::encryptionKeyName); }

private:
    std::shared_ptr<plugins::CredentialVault> vault(const QString &key) const
    {
        return plugins::keyringVault(m_dir + u':' + key,
                                     m_dir + QStringLiteral("/secrets/tool.json"),
                                     QStringLiteral("ledgerwick-tool"));
    }
    QString m_dir;
};

QString dataFolder(Arguments &args)
{
    const QString dir = QFileInfo(args.requireOption(QStringLiteral("--data"))).absoluteFilePath();
    if (!QDir().mkpath(dir)) {
        throw UsageError(QStringLiteral("cannot make the data folder %1").arg(dir));
    }
    return dir;
}

plugins::FirebaseOptions projectOptions(Arguments &args)
{
    plugins::FirebaseOptions options = plugins::FirebaseOptions::fromBuild();
    if (const auto project = args.takeOption(QStringLiteral("--project"))) {
        options.projectId = *project;
        if (options.apiKey.isEmpty()) {
            options.apiKey = QStringLiteral("local");
        }
        if (options.appId.isEmpty()) {
            options.appId = QStringLiteral("local");
        }
    }
    if (!options.isComplete()) {
        throw UsageError(QStringLiteral("no Firebase project: give --project (and point the "
                                        "emulator variables at a local server)"));
    }
    return options;
}

std::shared_ptr<plugins::FirebaseAuthRest> makeAuth(const QString &dir,
                                                    const plugins::FirebaseOptions &options)
{
    return std::make_shared<plugins::FirebaseAuthRest>(
        options, plugins::FirebaseEndpoints::fromEnvironment(),
        plugins::keyringVault(dir + QStringLiteral(":firebase_auth"),
                              dir + QStringLiteral("/secrets/firebase_auth.json")));
}

struct Device
{
    std::shared_ptr<CloudClients> cloud;
    std::unique_ptr<AccountsStore> store;
};

QCoro::Task<Device> openStore(QString dir, std::shared_ptr<plugins::FirebaseAuthRest> auth,
                              plugins::FirebaseOptions options)
{
    Device device;
    AccountsStoreServices services;
    services.protectedStorage = std::make_shared<FolderProtectedStorage>(dir);
    services.preferences = LedgerPreferences::fromPlatform(
        platform::PreferenceStore::openFile(dir + QStringLiteral("/preferences.json")));
    services.diagnostics = [](const QString &line) { writeErr(line + u'\n'); };
    if (auth) {
        co_await auth->waitUntilRestored();
        device.cloud = std::make_shared<CloudClients>();
        device.cloud->auth = auth;
        device.cloud->firestore = std::make_shared<plugins::FirestoreRest>(
            options, plugins::FirebaseEndpoints::fromEnvironment(),
            [auth](bool force) { return auth->idToken(force); });
        services.cloud = device.cloud;
    }
    device.store = std::make_unique<AccountsStore>(services);
    co_await device.store->whenStarted();
    co_return device;
}

// Until saves and cloud calls (the start-up and sign-in syncs) have ended.
QCoro::Task<void> settle(AccountsStore &store)
{
    for (int quiet = 0; quiet < 3;) {
        co_await store.waitForSaves();
        co_await QCoro::sleepFor(20ms);
        quiet = store.cloudCallsRunning() == 0 && !store.isMerging() ? quiet + 1 : 0;
    }
}

void requireLoaded(const AccountsStore &store)
{
    if (store.loadStatus() != AccountsStore::LoadStatus::Loaded) {
        throw Error(QStringLiteral("the stored accounts could not be read; nothing was changed"));
    }
}

QCoro::Task<int> accountAdd(Arguments args)
{
    const QString dir = dataFolder(args);
    const QString name = args.requireOption(QStringLiteral("--name"));
    const QString currency =
        args.takeOption(QStringLiteral("--currency")).value_or(Account::defaultCurrency);
    args.expectEnd();
    Device device = co_await openStore(dir, nullptr, {});
    requireLoaded(*device.store);
    const Account account = co_await device.store->createAccount(name, currency);
    co_await settle(*device.store);
    writeOut(account.id() + u'\n');
    co_return 0;
}

QCoro::Task<int> accountRemove(Arguments args)
{
    const QString dir = dataFolder(args);
    const QString id = args.requireOption(QStringLiteral("--id"));
    args.expectEnd();
    Device device = co_await openStore(dir, nullptr, {});
    requireLoaded(*device.store);
    co_await device.store->deleteAccount(id);
    co_await settle(*device.store);
    co_return 0;
}

QCoro::Task<int> accountList(Arguments args)
{
    const QString dir = dataFolder(args);
    args.expectEnd();
    Device device = co_await openStore(dir, nullptr, {});
    for (const Account &account : device.store->accounts()) {
        writeOut(account.id() + u'\t' + account.name() + u'\t' + account.currency() + u'\n');
    }
    co_return 0;
}

QCoro::Task<int> cloudSignIn(Arguments args)
{
    const QString dir = dataFolder(args);
    const auto options = projectOptions(args);
    const QString idToken =
        args.takeOption(QStringLiteral("--google-id-token")).value_or(QString());
    const QString accessToken =
        args.takeOption(QStringLiteral("--google-access-token")).value_or(QString());
    args.expectEnd();
    auto auth = makeAuth(dir, options);
    co_await auth->waitUntilRestored();
    const plugins::FirebaseUser user =
        co_await auth->signInWithGoogleCredential(idToken, accessToken);
    writeOut(user.uid + u'\n');
    co_return 0;
}

QCoro::Task<int> cloudSignOut(Arguments args)
{
    const QString dir = dataFolder(args);
    const auto options = projectOptions(args);
    args.expectEnd();
    auto auth = makeAuth(dir, options);
    co_await auth->waitUntilRestored();
    co_await auth->signOut();
    co_return 0;
}

// Opens the store signed in: the start-up sync merges the cloud copy and
// uploads the merged list.
QCoro::Task<int> cloudSync(Arguments args)
{
    const QString dir = dataFolder(args);
    const auto options = projectOptions(args);
    args.expectEnd();
    auto auth = makeAuth(dir, options);
    Device device = co_await openStore(dir, auth, options);
    if (!device.store->isSignedIn()) {
        throw Error(QStringLiteral("nobody is signed in for %1").arg(dir));
    }
    co_await settle(*device.store);
    // The sign-in sync may have found a merge running; one more round.
    co_await device.store->syncFromCloud();
    co_await device.store->syncToCloud();
    co_await settle(*device.store);
    device.store->dispose();
    writeOut(QStringLiteral("%1 accounts\n").arg(device.store->accounts().size()));
    co_return 0;
}

QCoro::Task<int> cloudShow(Arguments args)
{
    const QString dir = dataFolder(args);
    const auto options = projectOptions(args);
    args.expectEnd();
    auto auth = makeAuth(dir, options);
    co_await auth->waitUntilRestored();
    const auto user = auth->currentUser();
    if (!user) {
        throw Error(QStringLiteral("nobody is signed in for %1").arg(dir));
    }
    plugins::FirestoreRest firestore(options, plugins::FirebaseEndpoints::fromEnvironment(),
                                     [auth](bool force) { return auth->idToken(force); });
    const plugins::DocumentSnapshot snapshot =
        co_await firestore.get(QStringLiteral("users/") + user->uid);
    writeOut(snapshot.exists ? json::dump(snapshot.data) + u'\n' : QStringLiteral("null\n"));
    co_return 0;
}

const QString kData = QStringLiteral("--data DIR");
const QString kProject = QStringLiteral("--data DIR [--project ID]");

const CommandRegistration accountAddCommand({QStringLiteral("account-add"),
                                             kData + QStringLiteral(" --name N [--currency C]"),
                                             QStringLiteral("create an account, print its id"),
                                             accountAdd});
const CommandRegistration
    accountRemoveCommand({QStringLiteral("account-remove"), kData + QStringLiteral(" --id ID"),
                          QStringLiteral("delete an account (tombstoned)"), accountRemove});
const CommandRegistration accountListCommand({QStringLiteral("account-list"), kData,
                                              QStringLiteral("list id, name and currency"),
                                              accountList});
const CommandRegistration cloudSignInCommand(
    {QStringLiteral("cloud-sign-in"),
     kProject + QStringLiteral(" --google-id-token T | --google-access-token T"),
     QStringLiteral("sign in with a Google credential, print the uid"), cloudSignIn});
const CommandRegistration cloudSignOutCommand({QStringLiteral("cloud-sign-out"), kProject,
                                               QStringLiteral("sign out and forget the user"),
                                               cloudSignOut});
const CommandRegistration cloudSyncCommand({QStringLiteral("cloud-sync"), kProject,
                                            QStringLiteral("merge the cloud copy and upload"),
                                            cloudSync});
const CommandRegistration cloudShowCommand({QStringLiteral("cloud-show"), kProject,
                                            QStringLiteral("print the user's cloud document"),
                                            cloudShow});

} // namespace

} // namespace ledger::tool
