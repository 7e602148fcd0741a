// The provider container and the account-state proxy, over a store on a
// temporary preference file and boxes in memory.
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "kit/services/auth_service.h"
#include "ledger/theme/color_scheme.h"
#include "kit/screen/providers.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ledger::AccountState;
using ledger::TransactionCategory;

// The tests share one temporary directory but get a new container and account each time: init()
// builds them and cleanup() drops them. The proxy from accountState() and the state held by the
// store are separate objects, and most checks compare the two.
class TestProviders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // References to the store and pointers to proxies taken from the container must not be used
    // after this is reset.
    std::unique_ptr<app::ProviderContainer> m_providers;
    // Id that the store gave the account made in init(), so it is set anew for each test.
    QString m_accountId;

    app::ProviderContainer::Factories factories()
    {
        app::ProviderContainer::Factories f;
        const QString prefs = m_dir.filePath("prefs.json");
        // The path is captured by value because the container calls this after factories() has
        // returned and its local is gone.
        f.accountsStore = [prefs] {
            ledger::AccountsStoreServices services;
            services.protectedStorage = plugins::ProtectedStorage::inMemory();
            services.preferences =
                ledger::LedgerPreferences::fromPlatform(platform::PreferenceStore::openFile(prefs));
            services.boxes = std::make_shared<ledger::MemoryLedgerBoxes>();
            return std::make_unique<ledger::AccountsStore>(std::move(services));
        };
        // A null service is enough, as no test here asks for authentication.
        f.authService = [] { return std::unique_ptr<app::AuthService>(); };
        return f;
    }

private slots:
    void init()
    {
        // The directory outlives each test, so preferences written by the previous one would
        // otherwise be read by the new store. Before the first test there is no file, and the
        // failed removal is ignored.
        QFile::remove(m_dir.filePath("prefs.json"));
        m_providers = std::make_unique<app::ProviderContainer>(factories());
        auto &store = m_providers->accountsStore();
        ledger::waitForTask(store.whenStarted());
        m_accountId = ledger::waitForTask(store.createAccount("Main", "USD")).id();
        // Saves caused by the setup must be finished here, or they could raise saveCount() later
        // and pass for a save made by the test's own change.
        ledger::waitForTask(store.waitForSaves());
    }
    // A test may already have reset the container itself; resetting an empty pointer again does
    // nothing.
    void cleanup() { m_providers.reset(); }

    void addingThroughTheProxyReachesTheStore()
    {
        auto &store = m_providers->accountsStore();
        AccountState &proxy = m_providers->accountState(m_accountId);
        QCOMPARE(&m_providers->accountState(m_accountId), &proxy); // one member per id
        AccountState *real = store.byId(m_accountId)->state().get();
        QVERIFY(&proxy != real);

        // The spy listens to the proxy, not to the real state, so it counts what a page holding
        // the proxy would see.
        QSignalSpy notices(&proxy, &AccountState::changed);
        const int savesBefore = store.saveCount();
        // The savings withdrawal's call.
        proxy.addTransaction(TransactionCategory::Spend, 25, "Savings Withdrawal", "withdraw: trip",
                             std::nullopt, false, 30);
        // Exactly one: a proxy that emitted for its own call and also relayed the real state's
        // notice would give two.
        QCOMPARE(notices.count(), 1);
        const auto entries = real->transactions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.front().title(), QStringLiteral("Savings Withdrawal"));
        QCOMPARE(proxy.transactions().size(), 1);
        // Equal ids show that the proxy reads the real state's entry and does not keep a second
        // one of its own.
        QCOMPARE(proxy.transactions().front().id(), entries.front().id());
        ledger::waitForTask(store.waitForSaves());
        QVERIFY(store.saveCount() > savesBefore);

        // Edits through the proxy reach the real state too.
        proxy.deleteTransaction(entries.front().id());
        // The count runs on from the addition: one notice for that, one for the deletion.
        QCOMPARE(notices.count(), 2);
        QVERIFY(real->transactions().isEmpty());
    }

    void appearanceReadsTheRealState()
    {
        AccountState &proxy = m_providers->accountState(m_accountId);
        QSignalSpy replaced(m_providers.get(), &app::ProviderContainer::accountStateReplaced);
        proxy.setSeedColor(0xFF3F51B5);
        QCOMPARE(proxy.seedColor(), 0xFF3F51B5u);
        // The expected theme is built by hand: the scheme generated from the same seed, with its
        // background then overwritten. theme() has to match it in full.
        ledger::ColorScheme expected = ledger::ColorScheme::fromSeed(0xFF3F51B5, false);
        expected.background = 0xFFFFFFFF;
        QVERIFY(proxy.theme() == expected);
        proxy.setDarkMode(true);
        QVERIFY(proxy.isDarkMode());
        // Comparing the whole JSON form also covers the fields that have no check of their own
        // here.
        QVERIFY(proxy.toJson() ==
                m_providers->accountsStore().byId(m_accountId)->state()->toJson());
        QCOMPARE(replaced.count(), 0); // no store notice needed
    }

    void transactionCopiesAreTheCallersOwn()
    {
        AccountState &proxy = m_providers->accountState(m_accountId);
        proxy.addTransaction(TransactionCategory::Income, 100, "Pay", "", std::nullopt, false, 30);
        auto copy = proxy.transactions();
        copy.clear();
        QCOMPARE(proxy.transactions().size(), 1);
        // This list is taken before the second addition and must stay at one entry, so a caller
        // can go through it while the account changes.
        const auto taken = proxy.transactions();
        proxy.addTransaction(TransactionCategory::Spend, 5, "Tea", "", std::nullopt, false, 30);
        QCOMPARE(taken.size(), 1);
    }

    void storeNoticeReplacesTheProxy()
    {
        auto &store = m_providers->accountsStore();
        AccountState *old = &m_providers->accountState(m_accountId);
        // The guard turns null once the proxy is deleted, while the plain pointer serves only to
        // compare addresses.
        QPointer<AccountState> oldGuard(old);
        QSignalSpy oldNotices(old, &AccountState::changed);
        QSignalSpy replaced(m_providers.get(), &app::ProviderContainer::accountStateReplaced);

        ledger::AccountsStore::AccountChanges rename;
        rename.name = QStringLiteral("Renamed");
        ledger::waitForTask(store.updateAccount(m_accountId, rename));
        // At least one, since the number of notices the store sends for one update is not what
        // this test fixes.
        QVERIFY(replaced.count() >= 1);
        QCOMPARE(replaced.first().first().toString(), m_accountId);

        AccountState &fresh = m_providers->accountState(m_accountId);
        QVERIFY(&fresh != old);
        QSignalSpy freshNotices(&fresh, &AccountState::changed);
        fresh.addTransaction(TransactionCategory::Savings, 10, "Jar", "", std::nullopt, false, 30);
        QCOMPARE(freshNotices.count(), 1);
        QCOMPARE(oldNotices.count(), 0); // the old proxy relays nothing
        // The old proxy may outlive its replacement for a while, so this runs the event loop until
        // the guard is null.
        QTRY_VERIFY(!oldGuard);          // and goes away
    }

    void vanishedAccount()
    {
        auto &store = m_providers->accountsStore();
        // Creating the proxy first means that the deletion has to drop an existing one, not just
        // that an unknown id is refused.
        m_providers->accountState(m_accountId);
        ledger::waitForTask(store.deleteAccount(m_accountId));
        try {
            m_providers->accountState(m_accountId);
            QFAIL("no error");
        } catch (const ledger::StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("Account not found: ") + m_accountId);
        }
        // For a missing account accountState() throws, while this lookup answers with an empty
        // result and accountStateError() with the text alone.
        QVERIFY(!m_providers->accountStateFor(m_accountId));
        QCOMPARE(m_providers->accountStateError("nope"), QStringLiteral("Account not found: nope"));
    }

    void disposingTheContainerLeavesTheRealStateAlone()
    {
        auto &store = m_providers->accountsStore();
        const auto account = *store.byId(m_accountId);
        // This shared pointer keeps the real state alive after the container, and the store with
        // it, has been destroyed.
        std::shared_ptr<AccountState> real = account.state();
        // The proxy must exist before the reset, or there would be no relay to cut.
        m_providers->accountState(m_accountId);
        m_providers.reset();
        // The real state still works and no relay points at a dead proxy.
        real->addTransaction(TransactionCategory::Income, 1, "After", "", std::nullopt, false, 30);
        QCOMPARE(real->transactions().size(), 1);
    }
};

QTEST_MAIN(TestProviders)
#include "tst_providers.moc"
