// The Firebase REST clients against the local fake services.
#include "fake_firebase.h"
#include "platform/json_nesting.h"
#include "plugins/cloud_functions.h"
#include "plugins/firebase_auth.h"
#include "plugins/firebase_rest.h"
#include "plugins/firestore.h"
#include "ledger/util/wait_for_task.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace plugins;
using fake_firebase::Endpoint;
using fake_firebase::FakeFirebase;

namespace {

// Blocks until the task has finished and returns its result. An exception from the task comes out
// here, which expectFailure() relies on.
template<typename T> T run(QCoro::Task<T> task)
{
    return ledger::waitForTask(std::move(task));
}

// Runs a call that has to fail and returns a copy of its exception, so the test can check both
// code and text. If the call succeeds a different exception is thrown, which ends the test as
// failed.
template<typename F> FirebaseException expectFailure(F &&call)
{
    try {
        call();
    } catch (const FirebaseException &e) {
        return e;
    }
    throw std::runtime_error("the call did not fail");
}

// The project id comes from the server, so the document paths that the client builds match those
// the fake serves. tokensStayOutOfErrors() searches for the API key by its text.
FirebaseOptions testOptions(const FakeFirebase &server)
{
    return {QStringLiteral("test-api-key"), QStringLiteral("1:42:web:abc"), QStringLiteral("42"),
            QString::fromStdString(server.projectId()), QString()};
}

// One signed-in device: auth plus the document store and functions on its tokens.
struct Device
{
    // The vault comes from outside, so a second Device on the same vault behaves like the next
    // start of the app. The token callbacks capture this, so a Device must stay where it was
    // built; it must not be copied or moved.
    Device(const FakeFirebase &server, std::shared_ptr<CredentialVault> vault)
        : auth(testOptions(server), FirebaseEndpoints::loopback(quint16(server.port())), vault)
        , store(testOptions(server), FirebaseEndpoints::loopback(quint16(server.port())),
                [this](bool force) { return auth.idToken(force); })
        , functions(testOptions(server), FirebaseEndpoints::loopback(quint16(server.port())),
                    [this]() -> QCoro::Task<QString> {
                        // Without a user the call goes out with an empty token and ends as
                        // "unauthenticated". The store's callback has no such case, so there the
                        // failure is "no-current-user".
                        if (!auth.currentUser()) {
                            co_return QString();
                        }
                        co_return co_await auth.idToken(false);
                    })
    {
        // Restoring from the vault is asynchronous. Waiting here lets a test read currentUser()
        // right after construction.
        run(auth.waitUntilRestored());
    }
    // Declared first, so it is built before the two clients that call it for tokens and destroyed
    // after them.
    FirebaseAuthRest auth;
    FirestoreRest store;
    CloudFunctionsRest functions;
};

// The JSON text with object members sorted, for order-free comparison.
QString unordered(const Json &value)
{
    // The second parse puts members into a map sorted by key: {"b":1,"a":2} comes out as
    // {"a":2,"b":1}.
    return QString::fromStdString(nlohmann::json::parse(value.dump()).dump());
}

// The one document per user that these tests write; the fake refuses a user access to another's.
QString docOf(const FirebaseUser &user)
{
    return QStringLiteral("users/") + user.uid;
}

} // namespace

// One fake server runs for the whole class, while vault and device are new for each test.
// Documents on the server are not cleared in between, so a test that needs a known start has to
// remove or put its document first.
class TestFirebaseClients : public QObject
{
    Q_OBJECT

    FakeFirebase m_server;
    // Held outside the Device, so it survives when a test destroys the device to play a restart.
    std::shared_ptr<CredentialVault> m_vault;
    std::unique_ptr<Device> m_device;

    // Signs in with an ID token alone. The same text leads to the same uid each time, so tests
    // using the default work on the same user document.
    FirebaseUser signIn(const char *credential = "alice@example.com")
    {
        return run(m_device->auth.signInWithGoogleCredential(QString::fromUtf8(credential), {}));
    }

private Q_SLOTS:
    // The server has to be listening before init() builds the first Device, which takes its port.
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        // A failure queued by a test that ended early would otherwise hit the next one.
        m_server.clearFailures();
        // Zero lifts the limit that oversizedDocumentIsRefused() sets.
        m_server.setDocumentSizeLimit(0);
        m_vault = CredentialVault::inMemory();
        m_device = std::make_unique<Device>(m_server, m_vault);
    }

    void cleanup()
    {
        // The client goes first, so none is left waiting when the held requests are let go.
        m_device.reset();
        m_server.releaseHanging();
    }

    // --- auth ---

    void signInGivesGoogleUser_data()
    {
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("ID token only") << "alice@example.com"
                                       << "";
        QTest::newRow("access token only") << ""
                                           << "access-token-of-bob";
        QTest::newRow("both") << "carol@example.com"
                              << "access-token-of-carol";
    }
    void signInGivesGoogleUser()
    {
        QFETCH(QString, idToken);
        QFETCH(QString, accessToken);
        const FirebaseUser user =
            run(m_device->auth.signInWithGoogleCredential(idToken, accessToken));
        const QString credential = idToken.isEmpty() ? accessToken : idToken;
        QCOMPARE(user.uid,
                 QString::fromStdString(FakeFirebase::uidForCredential(credential.toStdString())));
        QCOMPARE(m_device->auth.currentUser(), user);
        QVERIFY(!user.providerData.isEmpty());
        QCOMPARE(user.providerData.first().providerId, QStringLiteral("google.com"));
    }

    void signInWithoutCredentialFails()
    {
        // Both tokens are empty here, since signIn() passes no access token.
        const auto e = expectFailure([&] { signIn(""); });
        QCOMPARE(e.code(), QStringLiteral("invalid-credential"));
        QVERIFY(!m_device->auth.currentUser());
    }

    void signInFailureLeavesNobodySignedIn()
    {
        m_server.failNext(Endpoint::SignIn, 400, "INVALID_ARGUMENT");
        expectFailure([&] { signIn(); });
        QVERIFY(!m_device->auth.currentUser());
        // Nothing may be left in the vault either, or the next start would restore a user whose
        // sign-in failed.
        QVERIFY(!run(m_vault->read()));
    }

    void newListenerGetsCurrentStateThenChanges()
    {
        const FirebaseUser user = signIn();
        QList<std::optional<FirebaseUser>> events;
        auto handle = m_device->auth.onAuthStateChanged(
            [&](const std::optional<FirebaseUser> &u) { events.append(u); });
        QVERIFY(events.isEmpty()); // delivered on the next turn of the loop
        // Spins the event loop until the first event has arrived; the check before it shows that
        // subscribing does not call back at once.
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.at(0), std::optional<FirebaseUser>(user));

        run(m_device->auth.signOut());
        // A change is delivered by the time the sign-out task ends, so no waiting is needed here.
        QCOMPARE(events.size(), 2);
        QVERIFY(!events.at(1));

        handle.cancel();
        signIn();
        // Still two: after cancel() the new sign-in does not reach the listener.
        QCOMPARE(events.size(), 2);
    }

    void signedInUserSurvivesRestart()
    {
        const FirebaseUser user = signIn();
        // Stored so that the next device can prove more than a remembered name: it has to read
        // this with a token of its own.
        run(m_device->store.set(docOf(user), Json{{"n", 1}}, false));
        m_device.reset();

        // The next run: the same vault, a fresh client with no tokens in memory.
        m_server.expireIdTokens();
        // ID tokens issued so far have been expired, so the read below works only if the restored
        // refresh token can fetch a new one.
        Device next(m_server, m_vault);
        QCOMPARE(next.auth.currentUser(), std::optional<FirebaseUser>(user));
        const DocumentSnapshot snapshot = run(next.store.get(docOf(user)));
        QVERIFY(snapshot.exists);
        QCOMPARE(snapshot.data["n"].get<int>(), 1);

        run(next.auth.signOut());
        QVERIFY(!run(m_vault->read()));
        // A third start, after signing out, must find nothing to restore.
        Device afterSignOut(m_server, m_vault);
        QVERIFY(!afterSignOut.auth.currentUser());
    }

    void refusedRefreshTokenSignsOut()
    {
        const FirebaseUser user = signIn();
        m_server.expireIdTokens();
        // Expiry alone would lead to a quiet refresh, as in expiredIdTokenIsRefreshedOnce(). With
        // the refresh token refused as well, there is no way left to stay signed in.
        m_server.revokeRefreshTokens(user.uid.toStdString());
        // Starts with the user set, so the later check passes only if an event without a user
        // really arrived.
        std::optional<FirebaseUser> last = user;
        auto handle = m_device->auth.onAuthStateChanged(
            [&](const std::optional<FirebaseUser> &u) { last = u; });
        const auto e = expectFailure([&] { run(m_device->store.get(docOf(user))); });
        QCOMPARE(e.code(), QStringLiteral("user-token-expired"));
        QVERIFY(!m_device->auth.currentUser());
        QVERIFY(!last);
        // The vault may be cleared a little after the error is reported, hence the retrying check.
        QTRY_VERIFY(!run(m_vault->read()));
    }

    void tokensStayOutOfErrors()
    {
        const FirebaseUser user = signIn();
        m_server.failNext(Endpoint::WriteDocument, 500, "INTERNAL");
        const auto e = expectFailure([&] {
            run(m_device->store.set(docOf(user), Json{{"a", 1}}, true));
        });
        // The vault's JSON record holds the real refresh token, so the search below looks for the
        // actual value and not a sample.
        const QString vaulted = *run(m_vault->read());
        const Json record = Json::parse(vaulted.toStdString());
        const QString refresh = QString::fromStdString(record["refreshToken"].get<std::string>());
        const QString idToken = run(m_device->auth.idToken());
        QVERIFY(!QString::fromUtf8(e.what()).contains(refresh));
        QVERIFY(!QString::fromUtf8(e.what()).contains(idToken));
        QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("test-api-key")));
    }

    // --- document store ---

    void typedValuesRoundTrip()
    {
        const FirebaseUser user = signIn();
        // 4278228616 is above 2147483647 and would not fit a 32-bit int. 12.0 tests that a
        // whole-numbered double is not stored as an integer. The odd keys contain digits only, a
        // dot and a backtick.
        const Json data = Json::parse(R"({
            "seedColor": 4278228616, "amount": 12.0, "negative": -3, "ratio": 0.5,
            "flag": false, "none": null, "text": "Café ✓",
            "list": [1, 2.5, "x", {"inner": true}], "emptyList": [], "emptyMap": {},
            "1700000000000000": {"with.dot": 1, "back`tick": 2}})");
        run(m_device->store.set(docOf(user), data, false));

        // On the wire integers and doubles are told apart.
        const Json raw = *m_server.rawFields(docOf(user).toStdString());
        // The service's JSON carries 64-bit integers as text, which is why this reads a string.
        QCOMPARE(QString::fromStdString(raw["seedColor"]["integerValue"].get<std::string>()),
                 QStringLiteral("4278228616"));
        QVERIFY(raw["amount"].contains("doubleValue"));

        const DocumentSnapshot snapshot = run(m_device->store.get(docOf(user)));
        QVERIFY(snapshot.exists);
        // The type is checked before the value, because get() would quietly convert a double to an
        // integer.
        QVERIFY(snapshot.data["seedColor"].is_number_integer());
        QCOMPARE(snapshot.data["seedColor"].get<std::int64_t>(), 4278228616LL);
        QVERIFY(snapshot.data["amount"].is_number_float());
        QCOMPARE(QString::fromStdString(snapshot.data["amount"].dump()), QStringLiteral("12.0"));
        // Field order is not kept by the store: compare as unordered JSON.
        QCOMPARE(unordered(snapshot.data), unordered(data));
    }

    // Each row gives the document before, the write, the merge flag and the document after. An
    // empty "existing" means that there is no document at all.
    void mergeRules_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unnamed fields stay") << R"({"a": 1, "b": 2})"
                                             << R"({"b": 3})" << true << R"({"a": 1, "b": 3})";
        // Merging goes down through the maps: m.x and m.y.p are not named in the write and stay,
        // m.y.q and m.z are added.
        QTest::newRow("nested maps merge") << R"({"m": {"x": 1, "y": {"p": 1}}})"
                                           << R"({"m": {"y": {"q": 2}, "z": 3}})" << true
                                           << R"({"m": {"x": 1, "y": {"p": 1, "q": 2}, "z": 3}})";
        // A list counts as one value, so [4] replaces all of [1, 2, 3] and not just its first
        // item.
        QTest::newRow("lists are replaced") << R"({"l": [1, 2, 3]})"
                                            << R"({"l": [4]})" << true << R"({"l": [4]})";
        // Such names need quoting in a field path. Unquoted, "17000.5" would mean the field "5"
        // inside "17000".
        QTest::newRow("odd keys")
            << R"({"d": {"1700000000000000": "t1"}})"
            << R"({"d": {"17000.5": "t2", "a`b\\c": "t3", "é": "t4"}})" << true
            << R"({"d": {"1700000000000000": "t1", "17000.5": "t2", "a`b\\c": "t3", "é": "t4"}})";
        // An empty map has no field inside it to merge, so the map itself is written: d.x
        // disappears, while k, which is not named, stays.
        QTest::newRow("empty map replaces") << R"({"d": {"x": 1}, "k": 1})"
                                            << R"({"d": {}})" << true << R"({"d": {}, "k": 1})";
        QTest::newRow("map over a scalar") << R"({"m": 5})"
                                           << R"({"m": {"x": 1}})" << true << R"({"m": {"x": 1}})";
        // With merge off, a and m.x both go although the write does not mention them.
        QTest::newRow("without merge the write is the document")
            << R"({"a": 1, "m": {"x": 1}})"
            << R"({"m": {"y": 2}})" << false << R"({"m": {"y": 2}})";
        QTest::newRow("merge into a missing document")
            << ""
            << R"({"a": {"b": 1}})" << true << R"({"a": {"b": 1}})";
    }
    void mergeRules()
    {
        QFETCH(QString, existing);
        QFETCH(QString, write);
        QFETCH(bool, merge);
        QFETCH(QString, expected);
        const FirebaseUser user = signIn();
        const std::string path = docOf(user).toStdString();
        // The rows share one user document, so what the previous row left has to go before this
        // one's start is set up.
        m_server.removeDocument(path);
        if (!existing.isEmpty()) {
            m_server.putDocument(path, nlohmann::json::parse(existing.toStdString()));
        }
        run(m_device->store.set(docOf(user), Json::parse(write.toStdString()), merge));
        // The expected text is parsed and dumped again, so its spacing and member order do not
        // matter.
        QCOMPARE(QString::fromStdString(m_server.document(path)->dump()),
                 QString::fromStdString(nlohmann::json::parse(expected.toStdString()).dump()));
    }

    // Every answer (a fetched document included) goes through one reader,
    // which refuses nesting past the shared limit instead of overflowing.
    void deeplyNestedAnswersAreRefused_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("refused");
        // The three rows around the limit pin it to the exact level: the limit itself is still
        // accepted, one more is refused.
        QTest::newRow("just under") << platform::json::kMaxNestingDepth - 1 << false;
        QTest::newRow("at the limit") << platform::json::kMaxNestingDepth << false;
        QTest::newRow("one past") << platform::json::kMaxNestingDepth + 1 << true;
        QTest::newRow("50,000 deep") << 50'000 << true;
    }

    void deeplyNestedAnswersAreRefused()
    {
        QFETCH(int, depth);
        QFETCH(bool, refused);
        RestResponse response;
        response.status = 200;
        // The outer object is one level, so the arrays supply depth - 1: a depth of 3 gives
        // {"fields":[[]]}.
        response.body =
            "{\"fields\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
        try {
            const Json body = parseBody(response, QStringLiteral("firestore"));
            QVERIFY(!refused);
            // The whole text has to come back, so accepted nesting was not cut short.
            QCOMPARE(QByteArray::fromStdString(body.dump()), response.body);
        } catch (const FirebaseException &e) {
            QVERIFY(refused);
            QCOMPARE(e.code(), QStringLiteral("internal"));
        }
    }

    void missingAndDeletedDocuments()
    {
        const FirebaseUser user = signIn();
        // Earlier tests sign in as the same user and may have left a document.
        m_server.removeDocument(docOf(user).toStdString());
        // An absent document is an ordinary answer with exists set to false, not an error.
        QVERIFY(!run(m_device->store.get(docOf(user))).exists);
        run(m_device->store.set(docOf(user), Json{{"a", 1}}, true));
        QVERIFY(run(m_device->store.get(docOf(user))).exists);
        run(m_device->store.remove(docOf(user)));
        QVERIFY(!m_server.document(docOf(user).toStdString()));
        run(m_device->store.remove(docOf(user))); // deleting nothing is fine
    }

    void serviceFailures_data()
    {
        // The endpoint travels through the data table as a plain int and is cast back in the test.
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("code");
        QTest::newRow("write unavailable") << int(Endpoint::WriteDocument) << 503 << "UNAVAILABLE"
                                           << "unavailable";
        QTest::newRow("read internal") << int(Endpoint::GetDocument) << 500 << "INTERNAL"
                                       << "internal";
        QTest::newRow("delete denied")
            << int(Endpoint::DeleteDocument) << 403 << "PERMISSION_DENIED"
            << "permission-denied";
    }
    void serviceFailures()
    {
        QFETCH(int, endpoint);
        QFETCH(int, status);
        QFETCH(QString, statusText);
        QFETCH(QString, code);
        const FirebaseUser user = signIn();
        // A known value on the server, so the test can show that the failed request changed
        // nothing.
        m_server.putDocument(docOf(user).toStdString(), {{"keep", 1}});
        m_server.failNext(Endpoint(endpoint), status, statusText.toStdString());
        const auto e = expectFailure([&] {
            switch (Endpoint(endpoint)) {
            case Endpoint::WriteDocument:
                run(m_device->store.set(docOf(user), Json{{"keep", 2}}, true));
                break;
            case Endpoint::GetDocument:
                run(m_device->store.get(docOf(user)));
                break;
            // Takes the delete row, the one endpoint in the table without a case of its own.
            default:
                run(m_device->store.remove(docOf(user)));
            }
        });
        QCOMPARE(e.code(), code);
        // Still 1 in each row: the refused write did not store its 2, and the refused delete left
        // the document in place.
        QCOMPARE((*m_server.document(docOf(user).toStdString()))["keep"].get<int>(), 1);
    }

    void anotherUsersDocumentIsRefused()
    {
        signIn();
        // Signed in with a valid token, so the refusal is about whose document it is and not about
        // a failed sign-in.
        const auto e =
            expectFailure([&] { run(m_device->store.get(QStringLiteral("users/someone-else"))); });
        QCOMPARE(e.code(), QStringLiteral("permission-denied"));
    }

    void oversizedDocumentIsRefused()
    {
        const FirebaseUser user = signIn();
        m_server.setDocumentSizeLimit(200);
        const auto e = expectFailure([&] {
            // The 500 characters of the blob exceed the limit of 200 by themselves.
            run(m_device->store.set(docOf(user), Json{{"blob", std::string(500, 'x')}}, true));
        });
        QCOMPARE(e.code(), QStringLiteral("invalid-argument"));
        // Other bad requests could share the code, so the text has to say that the size was the
        // reason.
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("size")));
        // The document may exist from an earlier test, so either its absence or one without the
        // blob will do.
        QVERIFY(!m_server.document(docOf(user).toStdString()) ||
                !m_server.document(docOf(user).toStdString())->contains("blob"));
    }

    void hangingServiceTimesOut()
    {
        const FirebaseUser user = signIn();
        // A short limit keeps the test quick. It is set on the store alone and has to be in place
        // before the call.
        m_device->store.setTimeout(std::chrono::milliseconds(150));
        // The server takes the request and leaves it unanswered; cleanup() releases it.
        m_server.hangNext(Endpoint::GetDocument);
        const auto e = expectFailure([&] { run(m_device->store.get(docOf(user))); });
        QCOMPARE(e.code(), QStringLiteral("deadline-exceeded"));
    }

    void expiredIdTokenIsRefreshedOnce()
    {
        const FirebaseUser user = signIn();
        m_server.expireIdTokens();
        // Clears the counts after signing in, so just the traffic of the write below is counted.
        m_server.resetCounts();
        run(m_device->store.set(docOf(user), Json{{"a", 1}}, true));
        QCOMPARE(m_server.requestCount(Endpoint::Token), 1);
        // The first write is refused for its expired token, one refresh follows, and the write is
        // sent again: one token request, two writes.
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 2);
    }

    void signedOutStoreFails()
    {
        // Nobody has signed in, so the store's token callback fails and its error comes out
        // unchanged.
        const auto e = expectFailure([&] { run(m_device->store.get(QStringLiteral("users/x"))); });
        QCOMPARE(e.code(), QStringLiteral("no-current-user"));
    }

    // --- functions ---

    void deleteMyAccountFunction()
    {
        const FirebaseUser user = signIn();
        m_server.putDocument(docOf(user).toStdString(), {{"a", 1}});
        // The function takes no arguments, so its data is null. It acts on the user whose token
        // goes with the call.
        const Json result = run(m_device->functions.call(QStringLiteral("deleteMyAccount"),
                                                         QStringLiteral("us-central1"), nullptr,
                                                         std::chrono::seconds(60)));
        QCOMPARE(result["success"].get<bool>(), true);
        QVERIFY(!m_server.document(docOf(user).toStdString()));
    }

    void functionFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("code");
        // The token callback in Device returns an empty token when nobody is signed in, which
        // leads to this code.
        QTest::newRow("not signed in") << "deleteMyAccount" << false << false << "unauthenticated";
        QTest::newRow("unknown function") << "noSuchFunction" << true << false << "not-found";
        QTest::newRow("time-out") << "deleteMyAccount" << true << true << "deadline-exceeded";
    }
    void functionFailures()
    {
        QFETCH(QString, name);
        QFETCH(bool, signedIn);
        QFETCH(bool, hang);
        QFETCH(QString, code);
        if (signedIn) {
            signIn();
        }
        if (hang) {
            m_server.hangNext(Endpoint::Function);
        }
        const auto e = expectFailure([&] {
            // 150 ms ends the hanging row quickly. The others get ten seconds, so a slow machine
            // is not mistaken for a time-out.
            run(m_device->functions.call(name, QStringLiteral("us-central1"), Json::object(),
                                         std::chrono::milliseconds(hang ? 150 : 10000)));
        });
        QCOMPARE(e.code(), code);
    }

    // --- endpoints ---

    void emulatorHostsMustBeLoopback_data()
    {
        QTest::addColumn<QString>("hostPort");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost:9099" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1:8080" << true;
        QTest::newRow("127.8.9.10") << "127.8.9.10:8080" << true;
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        QTest::newRow("::1") << "[::1]:8080" << true;
        QTest::newRow("LAN address") << "192.168.1.5:8080" << false;
        QTest::newRow("name") << "emulator.example.com:8080" << false;
        // Begins with "localhost" but is an ordinary domain name, so comparing the beginning is
        // not enough.
        QTest::newRow("localhost lookalike") << "localhost.example.com:8080" << false;
        // In a URL the part before "@" is user info, so the host here would be evil.example.
        QTest::newRow("user info trick") << "127.0.0.1@evil.example:80" << false;
    }
    void emulatorHostsMustBeLoopback()
    {
        QFETCH(QString, hostPort);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackHostPort(hostPort), loopback);
        qputenv("FIRESTORE_EMULATOR_HOST", hostPort.toUtf8());
        const FirebaseEndpoints e = FirebaseEndpoints::fromEnvironment();
        // Unset straight after use, so the value does not reach later rows or tests.
        qunsetenv("FIRESTORE_EMULATOR_HOST");
        // A host that is not loopback is ignored and the endpoint stays on https, so tokens do not
        // go to it over plain http.
        QCOMPARE(e.firestore.scheme(), loopback ? QStringLiteral("http") : QStringLiteral("https"));
    }

    void buildWithoutOptionsHasNoApp()
    {
        auto core = FirebaseCore::local();
        FirebaseOptions incomplete;
        // An API key alone is not enough; the other options are left empty.
        incomplete.apiKey = QStringLiteral("k");
        const auto e = expectFailure([&] { run(core->initializeApp(incomplete)); });
        QCOMPARE(e.code(), QStringLiteral("no-options"));
        QVERIFY(core->apps().isEmpty());
        run(core->initializeApp(testOptions(m_server)));
        // The refused attempt left no trace, so the same core can still be set up with complete
        // options.
        QCOMPARE(core->apps(), QStringList{QStringLiteral("[DEFAULT]")});
    }
};

QTEST_GUILESS_MAIN(TestFirebaseClients)
#include "tst_firebase_clients.moc"
