// The accounts store's cloud copy against the local fake services: two
// "devices" (stores with their own data) signed in as one user.
#include "fake_firebase.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/util/wait_for_task.h"
#include "manual_upload_timer.h"
#include "plugins/protected_storage.h"

#include <QTest>
#include <cmath>

using namespace ledger;
using fake_firebase::Endpoint;
using fake_firebase::FakeFirebase;
using ledger::waitForTask;

namespace {

// Drives real accounts stores over HTTP clients aimed at a fake Firebase server and checks three
// things: the store's list, the server's document and the number of requests. Each device keeps
// its preferences, protected storage and sign-in outside the store, so building a new store on
// them acts as an app restart. Saves arm a manual timer in place of a real delay, so a delayed
// upload runs when a test fires it. The usual order is sign in, start, change, settle, fire.
// Settling before counting matters, because saves, merges and auth events finish through the event
// loop.
class MemoryPreferences final : public LedgerPreferences
{
public:
    std::optional<QString> getString(const QString &key) override
    {
        // A key that holds another type reads as absent here, the same as a missing key, so the
        // caller never meets a bad variant access.
        const auto v = value(key);
        if (v && std::holds_alternative<QString>(*v)) {
            return std::get<QString>(*v);
        }
        return std::nullopt;
    }
    void setString(const QString &key, const QString &value) override { values[key] = value; }
    std::optional<PreferenceValue> value(const QString &key) override
    {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setValue(const QString &key, const PreferenceValue &value) override
    {
        values[key] = value;
    }
    bool containsKey(const QString &key) override { return values.count(key) > 0; }
    void clear() override { values.clear(); }
    std::map<QString, PreferenceValue> values;
};

// The project id is the server's own, so the auth and document clients built from these options
// both address the project that the fake serves.
plugins::FirebaseOptions optionsFor(const FakeFirebase &server)
{
    return {QStringLiteral("key"), QStringLiteral("app"), QStringLiteral("1"),
            QString::fromStdString(server.projectId()), QString()};
}

// The document store of a device, with a hook that runs once just before its
// next conditional write: another device writes between this one's read and
// its write.
class RacingStore final : public plugins::DocumentStore
{
public:
    explicit RacingStore(std::shared_ptr<plugins::DocumentStore> inner)
        : m_inner(std::move(inner))
    {
    }
    QCoro::Task<plugins::DocumentSnapshot> get(QString path) override
    {
        return m_inner->get(std::move(path));
    }
    QCoro::Task<void> set(QString path, Json data, bool merge) override
    {
        return m_inner->set(std::move(path), std::move(data), merge);
    }
    QCoro::Task<void> setIfUnchanged(QString path, Json data, bool merge,
                                     QString updateTime) override
    {
        // The exchange empties the hook before running it. A writer that is refused and tries
        // again therefore reaches the inner store directly the second time, instead of racing once
        // more. The caller already holds its updateTime at this point, so a write made by the hook
        // makes that time stale.
        if (auto hook = std::exchange(beforeNextWrite, {})) {
            hook();
        }
        return m_inner->setIfUnchanged(std::move(path), std::move(data), merge,
                                       std::move(updateTime));
    }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(std::move(path)); }

    // Set by a test and used up by the next conditional write. Plain set and remove calls do not
    // trigger it.
    std::function<void()> beforeNextWrite;

private:
    std::shared_ptr<plugins::DocumentStore> m_inner;
};

// One device: its own data, its own Firebase clients, a store made on demand.
struct Device
{
    // Wires the clients but makes no store, so a test can sign in or plant stored data before
    // start(). The timer factory captures this device's address, so the device has to stay where
    // it was built while its store lives.
    explicit Device(const FakeFirebase &server)
        : auth(std::make_shared<plugins::FirebaseAuthRest>(
              optionsFor(server), plugins::FirebaseEndpoints::loopback(quint16(server.port())),
              plugins::CredentialVault::inMemory()))
    {
        // The token callback holds its own shared pointer to the auth client rather than the
        // device, so the document client can ask for a token for as long as it exists.
        auto a = auth;
        cloud->auth = auth;
        racing = std::make_shared<RacingStore>(std::make_shared<plugins::FirestoreRest>(
            optionsFor(server), plugins::FirebaseEndpoints::loopback(quint16(server.port())),
            [a](bool force) { return a->idToken(force); }));
        cloud->firestore = racing;
        cloud->makeTimer = [this] {
            auto t = std::make_unique<testsupport::ManualUploadTimer>();
            t->onStart = [this](int ms) {
                // Checks that the store asks for an 800 ms delay at every start. On a mismatch
                // QCOMPARE returns from the lambda, so a start with a wrong delay is not counted.
                QCOMPARE(ms, 800);
                ++timerStarts;
            };
            // Ownership goes to the caller with the returned pointer. The device keeps only a raw
            // pointer for firing and cancelling, valid as long as the new owner keeps the timer.
            timer = t.get();
            return t;
        };
    }

    // Starts or restarts the device: a new store is built over the same storage, preferences and
    // cloud clients, so it loads what the previous one saved. It returns after start-up and its
    // follow-up work have settled, which includes a sync when the device is signed in.
    AccountsStore &start()
    {
        // The old store goes first, so two stores never work on the same preferences at once. The
        // raw timer pointer is cleared with it, since it referred to a timer made for that old
        // store.
        store.reset();
        timer = nullptr;
        AccountsStoreServices services;
        services.protectedStorage = storage;
        services.preferences = prefs;
        services.diagnostics = [this](const QString &line) { lines << line; };
        services.cloud = cloud;
        store = std::make_unique<AccountsStore>(services);
        waitForTask(store->whenStarted());
        settle();
        return *store;
    }
    // The address is passed as the credential itself, and the fake derives the user id from it.
    // Two devices signing in with the same text thus share one document. A store that is already
    // running learns of the sign-in through the event loop, so call settle() before checking its
    // effect.
    void signIn(const char *who = "pat@example.com")
    {
        waitForTask(auth->signInWithGoogleCredential(QString::fromUtf8(who), {}));
    }
    // Lets queued auth events, saves and merges run.
    void settle()
    {
        // One pass is not enough: an event can start a save, and the finished save can queue
        // further events. Twenty rounds of events and saves let such chains run out. A device
        // without a store just has its events processed.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            if (store) {
                waitForTask(store->waitForSaves());
            }
        }
        if (store) {
            // Waits for cloud calls still in flight, then runs a few more rounds for what their
            // completion queued. The upload timer is manual, so settling leaves a pending upload
            // pending.
            QTRY_COMPARE(store->cloudCallsRunning(), 0);
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
            }
        }
    }
    // Stands for the upload delay running out. It needs a timer that a save has armed, and it
    // settles afterwards, so the upload has finished when it returns. A failed check leaves only
    // this helper, not the calling test.
    void fireUpload()
    {
        QVERIFY(timer && timer->isActive());
        timer->fire();
        settle();
    }
    // Lists the ids in the store's own order. Comparing it directly suits a list of one; with more
    // accounts, compare sizes or membership, or sort first.
    QStringList ids() const
    {
        QStringList out;
        for (const auto &a : store->accounts()) {
            out << a.id();
        }
        return out;
    }

    std::shared_ptr<plugins::ProtectedStorage> storage = plugins::ProtectedStorage::inMemory();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<plugins::FirebaseAuthRest> auth;
    std::shared_ptr<RacingStore> racing;
    std::shared_ptr<CloudClients> cloud = std::make_shared<CloudClients>();
    std::unique_ptr<AccountsStore> store;
    testsupport::ManualUploadTimer *timer = nullptr;
    int timerStarts = 0;
    QStringList lines;
};

QString uidOf(const char *who)
{
    return QString::fromStdString(FakeFirebase::uidForCredential(who));
}

// Path of the user's single document on the server. Accounts and deletion marks of all the user's
// devices meet in it.
std::string docFor(const char *who = "pat@example.com")
{
    return "users/" + FakeFirebase::uidForCredential(who);
}

} // namespace

// The slots share one server, which is started once. Failures, the size limit, the default user's
// document and the counts are reset before each test and before each data row. A test that signs
// in as another user would have to remove that user's document itself.
class TestCloudCopy : public QObject
{
    Q_OBJECT
    FakeFirebase m_server;

    // Waits until the store has finished the sync an auth event started.
    void syncNow(Device &d)
    {
        // Pulls before pushing, so the upload starts from a list that has already taken in the
        // cloud's changes. Each direction runs once, which the failing-server test relies on when
        // it expects exactly one log line for each.
        waitForTask(d.store->syncFromCloud());
        d.settle();
        waitForTask(d.store->syncToCloud());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearFailures();
        m_server.setDocumentSizeLimit(0);
        m_server.removeDocument(docFor());
        m_server.resetCounts();
    }

    void signedInStartMergesIntoLoadedList()
    {
        Device d(m_server);
        d.start();
        // Made while signed out, so this account exists only in the device's own data. The later
        // merge has to add to the loaded list, not replace it.
        const QString localId =
            waitForTask(d.store->createAccount(QStringLiteral("Local"), QStringLiteral("USD")))
                .id();
        d.settle();
        // Another device put an account in the cloud meanwhile.
        Device other(m_server);
        other.start();
        const QString cloudId =
            waitForTask(other.store->createAccount(QStringLiteral("Cloud"), QStringLiteral("EUR")))
                .id();
        other.signIn();
        other.settle();
        waitForTask(other.store->syncToCloud());
        QVERIFY(m_server.document(docFor()));

        d.signIn();
        d.start(); // a restart, signed in
        QTRY_COMPARE(d.ids().size(), 2);
        QVERIFY(d.ids().contains(localId));
        // Both ids must be present: a count of two alone would not show that one account came from
        // each side.
        QVERIFY(d.ids().contains(cloudId));
        // The start also uploaded the merged list.
        QTRY_COMPARE(m_server.document(docFor())->at("accounts").size(), std::size_t(2));
        const auto doc = *m_server.document(docFor());
        QCOMPARE(doc.at("schemaVersion").get<int>(), 2);
        QVERIFY(doc.at("lastSync").is_string());
        QVERIFY(doc.at("deletedAccounts").is_object());
    }

    void twoDevicesConverge()
    {
        // Walks one account through its life: created on A, changed on B, deleted on B. Each step
        // is uploaded by firing the timer on the device that made it and then pulled by the other,
        // so every check covers a full trip through the document.
        Device a(m_server), b(m_server);
        a.signIn();
        b.signIn();
        a.start();
        b.start();

        const Account made =
            waitForTask(a.store->createAccount(QStringLiteral("Shared"), QStringLiteral("USD")));
        waitForTask(a.store->addTransaction(
            made.id(),
            {TransactionCategory::Income, 12.0, QStringLiteral("Pay"), {}, DateTime::now()}));
        a.settle();
        a.fireUpload();
        syncNow(b);
        QCOMPARE(b.ids(), QStringList{made.id()});
        QCOMPARE(b.store->byId(made.id())->state()->transactions().size(), 1);

        // An entry deleted on B disappears from A with its tombstone.
        const QString entryId = b.store->byId(made.id())->state()->transactions().first().id();
        // A merge cannot tell an entry that was deleted from one that the other side has not seen
        // yet. The deletion therefore travels as a mark with the entry's id, and the check on A
        // looks for both the missing entry and the mark.
        b.store->byId(made.id())->state()->deleteTransaction(entryId);
        b.settle();
        b.fireUpload();
        syncNow(a);
        QVERIFY(a.store->byId(made.id())->state()->transactions().isEmpty());
        QVERIFY(a.store->byId(made.id())->state()->deletedTransactions().contains(entryId));

        // The account deleted on B goes from A; the document keeps the tombstone.
        waitForTask(b.store->deleteAccount(made.id()));
        b.settle();
        b.fireUpload();
        syncNow(a);
        QVERIFY(a.ids().isEmpty());
        const auto doc = *m_server.document(docFor());
        // The accounts array is empty but the mark stays, keyed by account id. A device that still
        // holds the account can learn from it that the account was deleted.
        QVERIFY(doc.at("deletedAccounts").contains(made.id().toStdString()));
        QVERIFY(doc.at("accounts").empty());
    }

    void lastUpdateWinsPerEntry_data()
    {
        QTest::addColumn<qint64>("cloudOffsetUs");
        QTest::addColumn<QString>("expectedTitle");
        // The offset is cast to qint64 because the row's value types must match the declared
        // column types exactly; a plain int would be refused when the row is built.
        QTest::newRow("equal times keep the local entry") << qint64(0) << "local";
        QTest::newRow("cloud 1 us later wins") << qint64(1) << "cloud";
        QTest::newRow("cloud 1 us earlier loses") << qint64(-1) << "local";
    }
    void lastUpdateWinsPerEntry()
    {
        QFETCH(qint64, cloudOffsetUs);
        QFETCH(QString, expectedTitle);
        Device d(m_server);
        d.signIn();
        d.start();
        const Account made =
            waitForTask(d.store->createAccount(QStringLiteral("A"), QStringLiteral("USD")));
        waitForTask(d.store->addTransaction(
            made.id(),
            {TransactionCategory::Spend, 5.0, QStringLiteral("local"), {}, DateTime::now()}));
        d.settle();
        // The cloud copy is the local account with one entry's title and time changed, so nothing
        // but that entry's updatedAt can decide the result. With offset 1 the cloud entry is one
        // microsecond newer and its title wins; with 0 or -1 the local title stays. The time
        // passes through text, so the ISO form has to keep microseconds.
        Json cloudAccount = d.store->byId(made.id())->toJson();
        Json &entry = cloudAccount["state"]["transactions"][0];
        const DateTime updated =
            DateTime::parseOrEpoch(QString::fromStdString(entry["updatedAt"].get<std::string>()));
        entry["title"] = "cloud";
        entry["updatedAt"] = updated.addMicroseconds(cloudOffsetUs).toIsoString().toStdString();
        waitForTask(d.store->mergeFromCloud(Json::array({cloudAccount}), {}));
        QCOMPARE(d.store->byId(made.id())->state()->transactions().first().title(), expectedTitle);
    }

    void hashAndSaltTravelAsPairs_data()
    {
        QTest::addColumn<QString>("cloudHash");
        QTest::addColumn<QString>("cloudSalt");
        QTest::addColumn<QString>("expectedHash");
        QTest::addColumn<QString>("expectedSalt");
        // A hash is of use only with the salt it was made with. A cloud copy that has just one
        // half must not be mixed with the local other half: h2 with an empty salt gives h1 and s1,
        // never h2 with s1. An empty string in these rows means that the field is absent.
        QTest::newRow("both present: the cloud pair") << "h2"
                                                      << "s2"
                                                      << "h2"
                                                      << "s2";
        QTest::newRow("hash only: the local pair") << "h2"
                                                   << ""
                                                   << "h1"
                                                   << "s1";
        QTest::newRow("salt only: the local pair") << ""
                                                   << "s2"
                                                   << "h1"
                                                   << "s1";
        QTest::newRow("neither: the local pair") << ""
                                                 << ""
                                                 << "h1"
                                                 << "s1";
    }
    void hashAndSaltTravelAsPairs()
    {
        QFETCH(QString, cloudHash);
        QFETCH(QString, cloudSalt);
        QFETCH(QString, expectedHash);
        QFETCH(QString, expectedSalt);
        Device d(m_server);
        d.start();
        const Account made =
            waitForTask(d.store->createAccount(QStringLiteral("A"), QStringLiteral("USD")));
        AccountsStore::AccountChanges changes;
        changes.passwordHash = QStringLiteral("h1");
        changes.passwordSalt = QStringLiteral("s1");
        changes.pinHash = QStringLiteral("h1");
        changes.pinSalt = QStringLiteral("s1");
        waitForTask(d.store->updateAccount(made.id(), changes));
        d.settle();
        Json cloud = d.store->byId(made.id())->toJson();
        // One microsecond newer makes the cloud account the one whose fields would win. The local
        // pair can then survive only through the pair rule, not because the local account is
        // newer.
        cloud["updatedAt"] =
            d.store->byId(made.id())->updatedAt().addMicroseconds(1).toIsoString().toStdString();
        auto put = [&](const char *key, const QString &v) {
            // Absent values are written as JSON null rather than as an empty string, so the merge
            // meets a missing field.
            cloud[key] = v.isEmpty() ? Json(nullptr) : Json(v.toStdString());
        };
        put("passwordHash", cloudHash);
        put("passwordSalt", cloudSalt);
        // The PIN gets the same values as the password, so each row checks the rule for both
        // pairs.
        put("pinHash", cloudHash);
        put("pinSalt", cloudSalt);
        waitForTask(d.store->mergeFromCloud(Json::array({cloud}), {}));
        const Account merged = *d.store->byId(made.id());
        QCOMPARE(merged.passwordHash().value_or(QString()), expectedHash);
        QCOMPARE(merged.passwordSalt().value_or(QString()), expectedSalt);
        QCOMPARE(merged.pinHash().value_or(QString()), expectedHash);
        QCOMPARE(merged.pinSalt().value_or(QString()), expectedSalt);
    }

    void tenSavesMakeOneUpload()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        // Signing in and starting may already have made requests and armed the timer, so the
        // counts and the number of timer starts are taken from here.
        m_server.resetCounts();
        const int startsBefore = d.timerStarts;
        for (int i = 0; i < 10; ++i) {
            waitForTask(
                d.store->createAccount(QStringLiteral("A%1").arg(i), QStringLiteral("USD")));
        }
        d.settle();
        // Checks only that saves arm the timer, not how often. What matters is that no write
        // reaches the server before the timer fires, and that a single write then carries all ten
        // accounts.
        QVERIFY(d.timerStarts > startsBefore);
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
        d.fireUpload();
        QTRY_COMPARE(m_server.requestCount(Endpoint::WriteDocument), 1);
        QCOMPARE(m_server.document(docFor())->at("accounts").size(), std::size_t(10));
    }

    void noUploadDuringMergeOrWhenSignedOut()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        m_server.resetCounts();
        // The task is deliberately not awaited. A QCoro task runs at once up to its first
        // suspension, so the merge is under way when the next line looks, and the upload requested
        // during it must send nothing.
        auto merging = d.store->mergeFromCloud(Json::array(), {});
        QVERIFY(d.store->isMerging()); // waiting for its save
        waitForTask(d.store->syncToCloud());
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
        // A second merge meanwhile is dropped.
        waitForTask(d.store->mergeFromCloud(Json::array({Json::object()}), {}));
        waitForTask(std::move(merging));
        QVERIFY(!d.store->isMerging());

        waitForTask(d.auth->signOut());
        d.settle();
        // Stops a timer that earlier work may have left armed. The count is read afterwards, so an
        // unchanged value shows that a save made while signed out starts no timer.
        d.timer->cancel();
        const int starts = d.timerStarts;
        waitForTask(d.store->createAccount(QStringLiteral("Offline"), QStringLiteral("USD")));
        d.settle();
        QCOMPARE(d.timerStarts, starts);
        waitForTask(d.store->syncToCloud());
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
    }

    void failingServerChangesNothingLocal()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        const Account made =
            waitForTask(d.store->createAccount(QStringLiteral("Keep"), QStringLiteral("USD")));
        d.settle();
        // Reads and writes keep failing until init() clears them for the next test, so both halves
        // of syncNow() meet the error. One log line for each direction is expected, and the local
        // account must still be there.
        m_server.failAlways(Endpoint::GetDocument, 503);
        m_server.failAlways(Endpoint::WriteDocument, 503);
        syncNow(d);
        QCOMPARE(d.ids(), QStringList{made.id()});
        QVERIFY(d.lines.filter(QStringLiteral("Failed to sync from cloud: ")).size() == 1);
        QVERIFY(d.lines.filter(QStringLiteral("Failed to sync to cloud: ")).size() == 1);
    }

    // A damaged document is refused whole: nothing changes here, and nothing
    // is uploaded over it. A mark whose time does not read deletes nothing.
    void damagedDocumentChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("change");
        // Empty: the merge goes through (and uploads), keeping the account.
        QTest::addColumn<QString>("failure");
        QTest::newRow("an account that is not an object")
            << QByteArray("not-object") << QStringLiteral("A cloud account is not an object");
        QTest::newRow("an account id too long to store")
            << QByteArray("long-id") << QStringLiteral("is too long: 300 bytes, at most 231");
        QTest::newRow("only the unreadable deletion time") << QByteArray() << QString();
        // Read leniently, these would be 0 and, being newer, replace the
        // amount held here.
        const QString amount = QStringLiteral("A cloud entry's amount is not a number: ");
        QTest::newRow("an amount that is text") << QByteArray("amount:abc") << amount + "abc";
        QTest::newRow("an amount that is NaN") << QByteArray("amount:nan") << amount + "nan";
        QTest::newRow("an amount that is Infinity") << QByteArray("amount:inf") << amount + "inf";
    }

    void damagedDocumentChangesNothing()
    {
        QFETCH(QByteArray, change);
        QFETCH(QString, failure);
        Device d(m_server);
        d.signIn();
        d.start();
        const QString id =
            waitForTask(d.store->createAccount(QStringLiteral("Keep"), QStringLiteral("USD"))).id();
        waitForTask(d.store->addTransaction(
            id, {TransactionCategory::Spend, 5.0, QStringLiteral("Lunch"), {}, DateTime::now()}));
        d.settle();
        waitForTask(d.store->syncToCloud());
        nlohmann::json doc = *m_server.document(docFor());
        // The mark names the account held here. If its unreadable time were taken as a valid
        // deletion, the account would vanish on restart, so the id check below covers every row.
        doc["deletedAccounts"] = {{id.toStdString(), "not-a-time"}};
        if (change.startsWith("amount:")) {
            nlohmann::json &entry = doc["accounts"][0]["state"]["transactions"][0];
            // Skips the seven characters of "amount:", so "amount:nan" leaves "nan". Any kind
            // other than abc or nan becomes infinity.
            const QByteArray kind = change.mid(7);
            entry["amount"] = kind == "abc"   ? nlohmann::json("abc")
                              : kind == "nan" ? nlohmann::json(std::nan(""))
                                              : nlohmann::json(INFINITY);
            // Sixty seconds ahead makes the damaged entry newer than the local one, so it would
            // win the merge. The amount of 5.0 can then survive only because the document was
            // refused.
            entry["updatedAt"] =
                DateTime::now().addMicroseconds(60'000'000).toIsoString().toStdString();
        } else if (change == "not-object") {
            doc["accounts"].push_back(5);
        } else if (change == "long-id") {
            // A copy of the valid account that differs only in its 300-byte id. The first account
            // in the document is still good, which shows that one bad account is enough to refuse
            // the whole document.
            nlohmann::json other = doc["accounts"][0];
            other["id"] = std::string(300, 'x');
            doc["accounts"].push_back(other);
        }
        m_server.putDocument(docFor(), doc);
        // Kept to show later that the restart did not save the list again: the stored text must be
        // the same, character for character.
        const QString sealed = *d.prefs->getString(AccountsStore::accountsKey);
        m_server.resetCounts();

        d.start(); // a restart, signed in: the start-up sync meets the document
        QCOMPARE(d.ids(), QStringList{id});
        QVERIFY(d.store->deletedAccounts().isEmpty());
        // Here the merge succeeds and the unreadable mark is dropped, so the merged list differs
        // from the document. That difference causes an upload, and the new document no longer has
        // the mark.
        if (failure.isEmpty()) {
            QVERIFY(!d.store->lastCloudSyncFailure());
            QTRY_VERIFY(m_server.requestCount(Endpoint::WriteDocument) > 0);
            QVERIFY(m_server.document(docFor())->at("deletedAccounts").empty());
            return;
        }
        QVERIFY(d.store->lastCloudSyncFailure());
        QVERIFY2(d.store->lastCloudSyncFailure()->contains(failure),
                 qPrintable(*d.store->lastCloudSyncFailure()));
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
        // The dumps are compared, not the values: NaN never equals itself, while the JSON library
        // writes NaN and infinity as null in both texts.
        QCOMPARE(m_server.document(docFor())->dump(), doc.dump());
        QCOMPARE(*d.prefs->getString(AccountsStore::accountsKey), sealed);
        QCOMPARE(d.store->byId(id)->state()->transactions().first().amount(), 5.0);
    }

    void oversizedDocumentNamesItsSize()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        // The 400-character name alone takes the document past the limit of 300, whatever else the
        // document contains. The limit is set after settling, so it applies to the upload
        // requested next.
        waitForTask(d.store->createAccount(QString(400, QLatin1Char('x')), QStringLiteral("USD")));
        d.settle();
        m_server.setDocumentSizeLimit(300);
        waitForTask(d.store->syncToCloud());
        const QStringList failures = d.lines.filter(QStringLiteral("Failed to sync to cloud: "));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral("document size: ")),
                 qPrintable(failures.first()));
    }

    void failedLoadNeitherUploadsNorMerges()
    {
        Device d(m_server);
        // Planted before the first start, so the store meets a value it cannot open. The list it
        // then holds says nothing about the user's real accounts, so it must be neither uploaded
        // nor merged, and the stored text has to stay as it is.
        d.prefs->setString(AccountsStore::accountsKey, QStringLiteral("not a sealed list"));
        m_server.putDocument(docFor(), {{"accounts", Json::array()}});
        d.signIn();
        d.start();
        QCOMPARE(d.store->loadStatus(), AccountsStore::LoadStatus::Failed);
        m_server.resetCounts();
        waitForTask(d.store->syncToCloud());
        waitForTask(d.store->syncFromCloud());
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
        QCOMPARE(m_server.requestCount(Endpoint::GetDocument), 0);
        QCOMPARE(d.prefs->getString(AccountsStore::accountsKey),
                 std::optional<QString>(QStringLiteral("not a sealed list")));
    }

    void wipeStopsThePendingUpload()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        waitForTask(d.store->createAccount(QStringLiteral("Gone"), QStringLiteral("USD")));
        d.settle();
        waitForTask(d.store->syncToCloud());
        QVERIFY(m_server.document(docFor()));
        // A change after the upload waits for the next one.
        waitForTask(d.store->createAccount(QStringLiteral("Gone too"), QStringLiteral("USD")));
        d.settle();
        QVERIFY(d.store->uploadPending());
        // The wipe must cancel the waiting upload as well as remove the document. An upload that
        // ran afterwards could write the document again.
        waitForTask(d.store->wipeEverythingLocal());
        QVERIFY(!d.store->uploadPending());
        QVERIFY(!m_server.document(docFor()));
        QVERIFY(d.lines.contains(QStringLiteral("Successfully deleted cloud data for user: ") +
                                 uidOf("pat@example.com")));
    }

    // An upload reads and merges first: what another device uploaded since
    // this one last read stays in the cloud, and comes here too.
    void uploadKeepsWhatItHasNotMerged()
    {
        Device a(m_server), b(m_server);
        a.signIn();
        b.signIn();
        a.start();
        b.start();
        const QString fromB =
            waitForTask(b.store->createAccount(QStringLiteral("B's"), QStringLiteral("USD"))).id();
        b.settle();
        b.fireUpload(); // acknowledged: it is in the cloud
        QCOMPARE(m_server.document(docFor())->at("accounts").size(), std::size_t(1));

        const QString fromA =
            waitForTask(a.store->createAccount(QStringLiteral("A's"), QStringLiteral("USD"))).id();
        a.settle();
        a.fireUpload();
        QStringList cloudIds;
        // Held in a local because the loop walks a reference into it; a temporary document could
        // be gone before the first pass.
        const nlohmann::json doc = *m_server.document(docFor());
        for (const auto &account : doc.at("accounts")) {
            cloudIds << QString::fromStdString(account.at("id").get<std::string>());
        }
        cloudIds.sort();
        QStringList both{fromA, fromB};
        both.sort();
        QCOMPARE(cloudIds, both);
        QVERIFY(a.store->byId(fromB));

        // B writes between A's read and A's write: A's write is refused, and
        // A reads, merges and writes again.
        const QString late =
            waitForTask(b.store->createAccount(QStringLiteral("Late"), QStringLiteral("USD"))).id();
        b.settle();
        waitForTask(a.store->createAccount(QStringLiteral("A's too"), QStringLiteral("USD")));
        a.settle();
        // The order is: A reads, B reads and writes, A's write is refused because its update time
        // is stale, A reads again and writes. That makes three reads and three writes, the refused
        // one included. The four accounts are the two from before, B's late one and A's new one.
        a.racing->beforeNextWrite = [&] { waitForTask(b.store->syncToCloud()); };
        m_server.resetCounts();
        a.fireUpload();
        QCOMPARE(m_server.document(docFor())->at("accounts").size(), std::size_t(4));
        QVERIFY(a.store->byId(late));
        QCOMPARE(a.store->accounts().size(), 4);
        // B's read and write, then A's two reads and one refused write.
        QCOMPARE(m_server.requestCount(Endpoint::GetDocument), 3);
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 3);
        // A refused conditional write that succeeds on the second try does not count as a sync
        // failure.
        QVERIFY(!a.store->lastCloudSyncFailure());
    }

    // A cloud write that fails leaves the document as it was, says so, and
    // the next upload writes the newest list.
    void failedCloudWriteIsReportedAndWrittenNextTime()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        const QString first =
            waitForTask(d.store->createAccount(QStringLiteral("First"), QStringLiteral("USD")))
                .id();
        d.settle();
        d.fireUpload();
        const nlohmann::json before = *m_server.document(docFor());

        waitForTask(d.store->createAccount(QStringLiteral("Second"), QStringLiteral("USD")));
        d.settle();
        // Fails one write only, so the upload after it reaches a working server again.
        m_server.failNext(Endpoint::WriteDocument, 503, "UNAVAILABLE");
        d.fireUpload();
        QVERIFY(d.store->lastCloudSyncFailure());
        QVERIFY(*m_server.document(docFor()) == before);

        // This save arms the timer for the next upload. That upload carries three accounts, so the
        // second one, whose own upload failed, is not lost.
        waitForTask(d.store->createAccount(QStringLiteral("Third"), QStringLiteral("USD")));
        d.settle();
        d.fireUpload();
        QVERIFY(!d.store->lastCloudSyncFailure());
        QCOMPARE(m_server.document(docFor())->at("accounts").size(), std::size_t(3));
        QVERIFY(d.store->byId(first));
    }

    // One sync makes one read and at most one write: none when the cloud
    // holds the merged list already.
    void oneReadAtMostOneWrite()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        waitForTask(d.store->createAccount(QStringLiteral("A"), QStringLiteral("USD")));
        d.settle();
        m_server.resetCounts();
        waitForTask(d.store->syncToCloud());
        QCOMPARE(m_server.requestCount(Endpoint::GetDocument), 1);
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 1);
        QVERIFY(!d.store->uploadPending()); // the save's upload was this one

        m_server.resetCounts();
        // The start-up sync still reads once, but the merged list equals what the cloud holds, so
        // it neither writes nor leaves an upload pending.
        d.start(); // a restart with nothing new
        QCOMPARE(m_server.requestCount(Endpoint::GetDocument), 1);
        QCOMPARE(m_server.requestCount(Endpoint::WriteDocument), 0);
        QVERIFY(!d.store->uploadPending());
    }

    // Two devices that hold one recurring template and start on a day its
    // occurrence is due each make it; after both sync there is one.
    void twoDevicesMakeOneOccurrence()
    {
        Device a(m_server), b(m_server);
        a.signIn();
        a.start();
        const QString id =
            waitForTask(a.store->createAccount(QStringLiteral("Rent"), QStringLiteral("USD"))).id();
        // Thirty days back with an interval of 30 puts the first occurrence on today and the next
        // one 30 days ahead, so exactly one is due.
        const QDate start = QDate::currentDate().addDays(-30);
        // Adding the template makes its due occurrence here at once.
        waitForTask(a.store->addTransaction(id, {TransactionCategory::Spend,
                                                 700.0,
                                                 QStringLiteral("Rent"),
                                                 {},
                                                 DateTime::startOfLocalDay(start),
                                                 true,
                                                 30}));
        a.settle();
        const auto occurrences = [&id](Device &d) {
            int n = 0;
            for (const TransactionEntry &e : d.store->byId(id)->state()->transactions()) {
                // Adds one for each entry that has the title but is not itself the recurring
                // template.
                n += !e.recurring() && e.title() == QStringLiteral("Rent");
            }
            return n;
        };
        QCOMPARE(occurrences(a), 1);

        // B got the template before the occurrence was due (here: the account
        // without it), signed out; it starts signed in on the due day.
        Json templateOnly = a.store->byId(id)->toJson();
        Json &entries = templateOnly["state"]["transactions"];
        for (auto it = entries.begin(); it != entries.end();) {
            // Erasing returns the iterator to the following entry, so the loop advances on both
            // branches. Only the template is left.
            it = it->at("recurring").get<bool>() ? std::next(it) : entries.erase(it);
        }
        b.start();
        // B is signed out here, so it takes the template directly through the merge and has not
        // seen A's occurrence.
        waitForTask(b.store->mergeFromCloud(Json::array({templateOnly}), {}));
        b.settle();
        a.fireUpload();
        b.signIn();
        b.start(); // makes the occurrence, then syncs
        // B has made its own occurrence and also received A's from the cloud. The two have to be
        // recognised as the same entry, or the count would be 2 here, on A and in the document.
        QCOMPARE(occurrences(b), 1);
        syncNow(a);
        QCOMPARE(occurrences(a), 1);
        int inCloud = 0;
        const nlohmann::json doc = *m_server.document(docFor());
        for (const auto &entry : doc.at("accounts").at(0).at("state").at("transactions")) {
            inCloud += !entry.at("recurring").get<bool>();
        }
        QCOMPARE(inCloud, 1);
    }

    void sameUserEventSyncsOnceUntilSignOut()
    {
        Device d(m_server);
        d.signIn();
        d.start();
        m_server.resetCounts();
        // Called directly, as the auth client's event would. The user was already handled at
        // start, so a repeated event for the same id makes no read.
        d.store->authStateChanged(uidOf("pat@example.com")); // already handled at start
        d.settle();
        QCOMPARE(m_server.requestCount(Endpoint::GetDocument), 0);
        // Signing out makes the store forget the handled user, so the same id counts as new and
        // one sync runs. That sync is not awaited, hence the retrying comparison.
        d.store->authStateChanged(std::nullopt);
        d.store->authStateChanged(uidOf("pat@example.com"));
        QTRY_COMPARE(m_server.requestCount(Endpoint::GetDocument), 1);
    }
};

// Runs the tests with a core application only, which supplies the event loop that the tasks need.
// The moc output is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestCloudCopy)
#include "tst_cloud_copy.moc"
