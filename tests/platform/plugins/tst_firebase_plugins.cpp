// The Firebase plugins end to end: host halves registered on a standalone
// messenger, the app's clients talking to them over the channels, the
// services faked locally.
#include "fake_firebase.h"
#include "plugins/cloud_functions.h"
#include "plugins/firebase_auth.h"
#include "plugins/firebase_auth_host.h"
#include "plugins/firebase_host.h"
#include "plugins/firestore.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/messenger.h"

#include <QTest>

using namespace plugins;
using fake_firebase::FakeFirebase;
using ledger::waitForTask;

namespace {

// Runs the call and returns the exception by value, so a test can go on to check its code. Only a
// FirebaseException is caught; one of another type passes through to the test. A call that returns
// normally ends in the runtime_error below, so an expected failure that never comes can't go
// unnoticed.
template<typename F> FirebaseException expectFailure(F &&call)
{
    try {
        call();
    } catch (const FirebaseException &e) {
        return e;
    }
    throw std::runtime_error("the call did not fail");
}

} // namespace

// Each test calls registerHost first and then makes its clients on the same messenger. The server
// is started once and lives through all tests, the vault is new for each test, and the messenger
// is new for each registerHost.
class TestFirebasePlugins : public QObject
{
    Q_OBJECT
    FakeFirebase m_server;
    // Carries host halves and clients alike. registerHost replaces it, so a client made earlier
    // must not be used after a second registerHost.
    std::unique_ptr<vellum::LocalMessenger> m_messenger;
    // Held here as well as handed to the host, so it outlives a replaced messenger: what one host
    // keeps, the next one in the same test can read.
    std::shared_ptr<CredentialVault> m_vault;

    // The values are positional and must follow the order of the fields in FirebaseOptions. The
    // project id is asked of the running server, not fixed here.
    FirebaseOptions options() const
    {
        return {QStringLiteral("key"), QStringLiteral("app"), QStringLiteral("1"),
                QString::fromStdString(m_server.projectId()), QString()};
    }

    // Sets the endpoints and the vault before any plugin is registered, so no client call can come
    // before them. With withFunctions false, nothing answers calls to Cloud Functions.
    void registerHost(bool withFunctions)
    {
        m_messenger = std::make_unique<vellum::LocalMessenger>();
        // The port is read from the server, so initTestCase must have started it. Port numbers end
        // at 65535, which is why quint16 is wide enough.
        FirebaseHost::of(*m_messenger)
            .setEndpointsForTesting(FirebaseEndpoints::loopback(quint16(m_server.port())));
        setHostVaultForTesting(*m_messenger, m_vault);
        registerFirestoreHost(*m_messenger);
        registerFirebaseAuthHost(*m_messenger);
        registerFirebaseCoreHost(*m_messenger);
        if (withFunctions) {
            registerCloudFunctionsHost(*m_messenger);
        }
    }

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_server.start()); }
    // Runs before each test, so a user kept by one test isn't found signed in by the next.
    void init() { m_vault = CredentialVault::inMemory(); }

    void beforeInitializationThereIsNoApp()
    {
        registerHost(true);
        auto store = DocumentStore::overChannel(*m_messenger);
        const auto e = expectFailure([&] { waitForTask(store->get(QStringLiteral("users/x"))); });
        QCOMPARE(e.code(), QStringLiteral("no-app"));
        auto core = FirebaseCore::overChannel(*m_messenger);
        FirebaseOptions incomplete;
        // The options are left as constructed. The refusal must also leave nothing behind, hence
        // the check that the list of apps is still empty.
        const auto e2 = expectFailure([&] { waitForTask(core->initializeApp(incomplete)); });
        QCOMPARE(e2.code(), QStringLiteral("no-options"));
        QVERIFY(core->apps().isEmpty());
    }

    // The app makes one auth client for the store and one for the sign-in
    // service, each listening on the auth-state channel: both hear every
    // change, and one going away leaves the other listening.
    void everyAuthClientHearsEveryChange()
    {
        registerHost(false);
        auto core = FirebaseCore::overChannel(*m_messenger);
        waitForTask(core->initializeApp(options()));
        auto store = FirebaseAuth::overChannel(*m_messenger);
        auto signIn = FirebaseAuth::overChannel(*m_messenger);
        // The listeners hold these lists by reference, so the lists are declared before the
        // handles and outlive them.
        QList<std::optional<FirebaseUser>> heardByStore, heardBySignIn;
        auto storeHandle = store->onAuthStateChanged(
            [&](const std::optional<FirebaseUser> &u) { heardByStore.append(u); });
        auto signInHandle = signIn->onAuthStateChanged(
            [&](const std::optional<FirebaseUser> &u) { heardBySignIn.append(u); });
        // Both clients must have heard the starting state before the sign-in. It also guarantees
        // that the calls to last() below don't meet an empty list.
        QTRY_VERIFY(!heardByStore.isEmpty() && !heardBySignIn.isEmpty());

        const FirebaseUser user = waitForTask(
            signIn->signInWithGoogleCredential(QStringLiteral("pat@example.com"), QString()));
        // This client didn't sign in itself; it learns of the user only through the channel.
        // Comparing the last entry, not the count, tolerates a repeated event.
        QTRY_VERIFY(heardByStore.last() == std::optional<FirebaseUser>(user));
        QTRY_VERIFY(heardBySignIn.last() == std::optional<FirebaseUser>(user));
        QCOMPARE(store->currentUser(), std::optional<FirebaseUser>(user));

        signInHandle.cancel();
        signIn.reset(); // its channel subscription goes with it
        // A third client signs out, so the change comes from neither listener and store can only
        // hear it if its own subscription outlived the other.
        auto other = FirebaseAuth::overChannel(*m_messenger);
        waitForTask(other->signOut());
        QTRY_VERIFY(!heardByStore.last());
        QVERIFY(!store->currentUser());
    }

    // Over the channel too: a read answered 200 without a document fails,
    // and a write onto a version that changed since is refused.
    void unreadableAnswerAndChangedVersionOverTheChannel()
    {
        registerHost(false);
        auto core = FirebaseCore::overChannel(*m_messenger);
        waitForTask(core->initializeApp(options()));
        auto auth = FirebaseAuth::overChannel(*m_messenger);
        const FirebaseUser user = waitForTask(
            auth->signInWithGoogleCredential(QStringLiteral("pat@example.com"), QString()));
        auto store = DocumentStore::overChannel(*m_messenger);
        const QString path = QStringLiteral("users/") + user.uid;
        // An empty update time means that no document is expected. It holds for this first write;
        // the same call below meets the document with n = 1 and is refused.
        waitForTask(store->setIfUnchanged(path, Json{{"n", 1}}, true, QString()));
        const DocumentSnapshot read = waitForTask(store->get(path));
        QVERIFY(!read.updateTime.isEmpty());
        // Created meanwhile: a write that expects no document is refused.
        const auto created = expectFailure([&] {
            waitForTask(store->setIfUnchanged(path, Json{{"n", 2}}, true, QString()));
        });
        QVERIFY(DocumentStore::isChangedSinceRead(created));

        // A plain set names no expected version, so it goes through and makes read.updateTime
        // stale.
        waitForTask(store->set(path, Json{{"n", 3}}, true)); // another device
        const auto changed = expectFailure([&] {
            waitForTask(store->setIfUnchanged(path, Json{{"n", 4}}, true, read.updateTime));
        });
        QVERIFY(DocumentStore::isChangedSinceRead(changed));
        // Asks the server directly: 3 is the value of the plain set, so the refused write of 4
        // changed nothing.
        QCOMPARE(m_server.document(path.toStdString())->at("n").get<int>(), 3);

        // Armed right before the read, as it applies to the next GetDocument request. The failure
        // must not look like a version conflict, which is a different case for the caller.
        m_server.damageNext(fake_firebase::Endpoint::GetDocument, fake_firebase::Damage::EmptyBody);
        const auto unreadable = expectFailure([&] { waitForTask(store->get(path)); });
        QCOMPARE(unreadable.code(), QStringLiteral("unavailable"));
        QVERIFY(!DocumentStore::isChangedSinceRead(unreadable));
    }

    void signInStoreAndDeleteOverTheChannels()
    {
        registerHost(true);
        auto core = FirebaseCore::overChannel(*m_messenger);
        waitForTask(core->initializeApp(options()));
        QCOMPARE(core->apps(), QStringList{QStringLiteral("[DEFAULT]")});

        auto auth = FirebaseAuth::overChannel(*m_messenger);
        QList<std::optional<FirebaseUser>> events;
        auto handle = auth->onAuthStateChanged(
            [&](const std::optional<FirebaseUser> &u) { events.append(u); });
        // The events are counted in this test: one for the starting state, two after the sign-in,
        // three after the sign-out. Waiting for the first keeps it apart from the sign-in's.
        QTRY_COMPARE(events.size(), 1); // the current state: nobody
        QVERIFY(!events.first());

        const FirebaseUser user = waitForTask(
            auth->signInWithGoogleCredential(QStringLiteral("pat@example.com"), QString()));
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.last(), std::optional<FirebaseUser>(user));
        QCOMPARE(auth->currentUser(), std::optional<FirebaseUser>(user));
        QCOMPARE(user.providerData.first().providerId, QStringLiteral("google.com"));

        // Typed values survive both the channel and the service.
        auto store = DocumentStore::overChannel(*m_messenger);
        const QString path = QStringLiteral("users/") + user.uid;
        // seedColor is larger than a signed 32-bit integer can hold, and amount is a whole number
        // written as a float, which would come back as an integer if its fraction were dropped on
        // the way.
        waitForTask(store->set(path, Json::parse(R"({"seedColor": 4278228616, "amount": 12.0,
                                                     "m": {"a": 1}})"),
                               false));
        // With true the write is merged, down into nested objects: m keeps a and gains b, while
        // seedColor and amount, not named here, stay.
        waitForTask(store->set(path, Json::parse(R"({"m": {"b": [1, 2]}})"), true));
        const DocumentSnapshot snapshot = waitForTask(store->get(path));
        QVERIFY(snapshot.exists);
        QVERIFY(snapshot.data["seedColor"].is_number_integer());
        QVERIFY(snapshot.data["amount"].is_number_float());
        QCOMPARE(QString::fromStdString(snapshot.data["m"].dump()),
                 QStringLiteral(R"({"a":1,"b":[1,2]})"));

        auto functions = CloudFunctions::overChannel(*m_messenger);
        const Json result = waitForTask(functions->call(QStringLiteral("deleteMyAccount"),
                                                        QStringLiteral("us-central1"), nullptr,
                                                        std::chrono::seconds(60)));
        QCOMPARE(result["success"].get<bool>(), true);
        // Looks in the server itself, so the answer doesn't depend on the client's read path.
        QVERIFY(!m_server.document(path.toStdString()));

        waitForTask(auth->signOut());
        QTRY_COMPARE(events.size(), 3);
        QVERIFY(!events.last());
        // Signing out must empty the vault too, or the next start would find the user again.
        QVERIFY(!waitForTask(m_vault->read()));
    }

    void keptUserIsSignedInAtTheNextStart()
    {
        registerHost(false);
        waitForTask(FirebaseCore::overChannel(*m_messenger)->initializeApp(options()));
        const FirebaseUser user =
            waitForTask(FirebaseAuth::overChannel(*m_messenger)
                            ->signInWithGoogleCredential(QStringLiteral("kim@example.com"), {}));
        // A new engine: the same kept user, nothing in memory.
        registerHost(false);
        waitForTask(FirebaseCore::overChannel(*m_messenger)->initializeApp(options()));
        auto auth = FirebaseAuth::overChannel(*m_messenger);
        std::optional<FirebaseUser> first;
        bool got = false;
        auto handle = auth->onAuthStateChanged([&](const std::optional<FirebaseUser> &u) {
            // Only the first event counts: the kept user must be in it, not follow an event that
            // says nobody. The flag is needed because an empty first could mean either nobody or
            // nothing heard yet.
            if (!got) {
                first = u;
                got = true;
            }
        });
        QTRY_VERIFY(got);
        QCOMPARE(first, std::optional<FirebaseUser>(user));
    }

    void withoutTheFunctionsPluginTheCallFails()
    {
        // No app is initialized either, yet the expected code is unimplemented and not no-app: the
        // call finds no handler that could look for an app.
        registerHost(false);
        auto functions = CloudFunctions::overChannel(*m_messenger);
        const auto e = expectFailure([&] {
            waitForTask(functions->call(QStringLiteral("deleteMyAccount"),
                                        QStringLiteral("us-central1"), nullptr,
                                        std::chrono::seconds(60)));
        });
        QCOMPARE(e.code(), QStringLiteral("unimplemented"));
    }
};

QTEST_GUILESS_MAIN(TestFirebasePlugins)
#include "tst_firebase_plugins.moc"
