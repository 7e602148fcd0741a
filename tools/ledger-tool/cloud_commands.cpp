// cloud sign-in | sign-out | sync | show: the cloud copy of the accounts in the
// data folder named by LEDGERWICK_DATA_DIR. With the emulator variables set
// to a local server, two data folders act as two devices of one user:
//
//   export FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:PORT FIRESTORE_EMULATOR_HOST=127.0.0.1:PORT
//   LEDGERWICK_DATA_DIR=A ledger-tool cloud sign-in --project demo-ledgerwick --google-id-token
//   pat@example.com LEDGERWICK_DATA_DIR=A ledger-tool store create Savings LEDGERWICK_DATA_DIR=A
//   ledger-tool cloud sync --project demo-ledgerwick
//
// The signed-in user is kept in the keyring under the auth plugin's service
// (without one, in the owner-only secrets/firebase_auth.json), never in a
// plain file.
#include "burrow/burrow.h"
#include "command.h"
#include "data_folder.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/storage/ledger_boxes.h"
#include "plugins/firebase_auth.h"
#include "plugins/firestore.h"
#include "ledger/util/errors.h"

#include <qcoro/qcorotimer.h>

namespace ledger::tool {

namespace {

using namespace std::chrono_literals;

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

QCoro::Task<std::shared_ptr<plugins::FirebaseAuthRest>> openAuth(QString folder,
                                                                 plugins::FirebaseOptions options)
{
    auto auth = std::make_shared<plugins::FirebaseAuthRest>(
        options, plugins::FirebaseEndpoints::fromEnvironment(),
        plugins::keyringVault(folder + QStringLiteral(":firebase_auth"),
                              folder + QStringLiteral("/secrets/firebase_auth.json")));
    co_await auth->waitUntilRestored();
    co_return auth;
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

QCoro::Task<int> signIn(Arguments &args)
{
    const auto options = projectOptions(args);
    const QString idToken =
        args.takeOption(QStringLiteral("--google-id-token")).value_or(QString());
    const QString accessToken =
        args.takeOption(QStringLiteral("--google-access-token")).value_or(QString());
    args.expectEnd();
    auto auth = co_await openAuth(dataFolder(), options);
    const plugins::FirebaseUser user =
        co_await auth->signInWithGoogleCredential(idToken, accessToken);
    writeOut(user.uid + u'\n');
    co_return 0;
}

QCoro::Task<int> signOut(Arguments &args)
{
    const auto options = projectOptions(args);
    args.expectEnd();
    auto auth = co_await openAuth(dataFolder(), options);
    co_await auth->signOut();
    co_return 0;
}

// Opens the store signed in, as the app starts it: the start-up sync merges
// the cloud copy and uploads the merged list.
QCoro::Task<int> sync(Arguments &args)
{
    const auto options = projectOptions(args);
    args.expectEnd();
    DataFolder data = openDataFolder();
    auto auth = co_await openAuth(data.path, options);
    if (!auth->currentUser()) {
        throw Error(QStringLiteral("nobody is signed in for %1").arg(data.path));
    }
    data.boxes->openBox(LedgerBoxes::appBox);
    auto cloud = std::make_shared<CloudClients>();
    cloud->auth = auth;
    cloud->firestore = std::make_shared<plugins::FirestoreRest>(
        options, plugins::FirebaseEndpoints::fromEnvironment(),
        [auth](bool force) { return auth->idToken(force); });
    AccountsStoreServices services;
    services.protectedStorage = data.protectedStorage;
    services.preferences = data.preferences;
    services.boxes = data.boxes;
    services.diagnostics = [](const QString &line) { writeErr(line + u'\n'); };
    services.cloud = cloud;
    auto store = std::make_unique<AccountsStore>(std::move(services));
    co_await store->whenStarted();
    if (store->loadStatus() != AccountsStore::LoadStatus::Loaded) {
        throw Error(QStringLiteral("the stored accounts could not be read; nothing was synced"));
    }
    // The start-up sync read, merged and wrote the merged list; its failure
    // (server down, a damaged or unreadable document) is the command's.
    std::optional<QString> failure = store->lastCloudSyncFailure();
    co_await settle(*store);
    if (!failure && !auth->currentUser()) {
        // The service refused the saved sign-in during the run (the
        // client then signs out): nothing was synced.
        failure = store->lastCloudSyncFailure().value_or(
            QStringLiteral("the service refused the saved sign-in"));
    }
    store->dispose();
    if (failure) {
        store.reset();
        burrow::Burrow().close();
        throw Error(QStringLiteral("the cloud sync failed: %1").arg(*failure));
    }
    writeOut(QStringLiteral("%1 accounts\n").arg(store->accounts().size()));
    store.reset();
    burrow::Burrow().close();
    co_return 0;
}

QCoro::Task<int> show(Arguments &args)
{
    const auto options = projectOptions(args);
    args.expectEnd();
    const QString folder = dataFolder();
    auto auth = co_await openAuth(folder, options);
    const auto user = auth->currentUser();
    if (!user) {
        throw Error(QStringLiteral("nobody is signed in for %1").arg(folder));
    }
    plugins::FirestoreRest firestore(options, plugins::FirebaseEndpoints::fromEnvironment(),
                                     [auth](bool force) { return auth->idToken(force); });
    const plugins::DocumentSnapshot snapshot =
        co_await firestore.get(QStringLiteral("users/") + user->uid);
    writeOut(snapshot.exists ? json::dump(snapshot.data) + u'\n' : QStringLiteral("null\n"));
    co_return 0;
}

QCoro::Task<int> cloud(Arguments args)
{
    const Subcommand sub = takeSubcommand(
        args, QStringLiteral("a cloud command"), QStringLiteral("cloud"),
        {{u"sign-in", &signIn}, {u"sign-out", &signOut}, {u"sync", &sync}, {u"show", &show}});
    co_return co_await sub.run(args);
}

const CommandRegistration cloudCommand({
    QStringLiteral("cloud"),
    QStringLiteral("sign-in [--project ID] (--google-id-token T | --google-access-token T) "
                   "| sign-out [--project ID] | sync [--project ID] | show [--project ID]"),
    QStringLiteral("the cloud copy of the data folder named by LEDGERWICK_DATA_DIR"),
    &cloud,
});

} // namespace

} // namespace ledger::tool
