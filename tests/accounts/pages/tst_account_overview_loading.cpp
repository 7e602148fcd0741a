// The overview while the store's load waits for the stored data (the app
// opens its files on a worker while the first screen is up): no counts, no
// "No accounts yet.", and an account made meanwhile is kept beside the
// stored ones once the load ends, and written at an exit before that.
#include "app_root_support.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_preferences.h"
#include "platform/preference_store.h"
#include "quick_test_support.h"
#include "ledger/util/wait_for_task.h"

#include <QTest>
#include <QTimer>

using testsupport::findItem;

namespace {

QString textOf(QQuickItem *root, const QString &name)
{
    QQuickItem *item = findItem(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

} // namespace

class TestAccountOverviewLoading : public QObject
{
    Q_OBJECT
    testsupport::ShownRoot m_shown;

    QQuickItem *page()
    {
        return findItem(vellum::AppBinding::instance()->window()->contentItem(),
                        QStringLiteral("homePage"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_shown.show(std::make_unique<screens::ScreenFixture>(QStringLiteral("loading"))));
        QVERIFY(page());
    }
    void cleanupTestCase() { m_shown.release(); }

    void countsStayBlankUntilTheLoadEnds()
    {
        screens::ScreenFixture &fixture = *m_shown.fixture;
        ledger::AccountsStore &store = fixture.store();
        // Turns of the event loop and frames change nothing while the stored
        // data is not open.
        QVERIFY2(testsupport::nextFrameDrawn(vellum::AppBinding::instance()->window()),
                 "no frame was drawn");
        QCOMPARE(store.loadStatus(), ledger::AccountsStore::LoadStatus::Pending);
        QQuickItem *p = page();
        for (const char *stat : {"stat_total", "stat_unlocked", "stat_locked"}) {
            QCOMPARE(textOf(p, stat), QString());
        }
        QVERIFY(!findItem(p, "emptyState")->isVisible());
        QVERIFY(!findItem(p, "overviewStatus")->isVisible());

        // An account made before the load ends: shown at once, yet the
        // counts wait for the stored accounts.
        ledger::waitForTask(
            store.createAccount(QStringLiteral("Made early"), QStringLiteral("USD")));
        QCOMPARE(textOf(p, "stat_total"), QString());
        QVERIFY(!findItem(p, "emptyState")->isVisible());
        QVERIFY2(testsupport::nextFrameDrawn(vellum::AppBinding::instance()->window()),
                 "no frame was drawn after the edit");
        QCOMPARE(store.saveCount(), 0); // nothing written over the unread list

        // Quitting now lets the load end and then writes the new account.
        QTimer::singleShot(100, &store, [&fixture] { fixture.finishLoading(); });
        QCOMPARE(store.flushForExit(), QString());
        QCOMPARE(store.loadStatus(), ledger::AccountsStore::LoadStatus::Loaded);
        QVERIFY2(store.saveCount() >= 1,
                 "the account made during the load was not written at exit");
        ledger::waitForTask(store.whenStarted());
        ledger::waitForTask(store.waitForSaves());
        QCOMPARE(store.loadStatus(), ledger::AccountsStore::LoadStatus::Loaded);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(p, "stat_total"), QStringLiteral("2"), 5000);
        QCOMPARE(textOf(p, "stat_unlocked"), QStringLiteral("2"));
        QCOMPARE(textOf(p, "stat_locked"), QStringLiteral("0"));
        QVERIFY(!findItem(p, "emptyState")->isVisible());
        QStringList names;
        for (const ledger::Account &a : store.accounts()) {
            names.append(a.name());
        }
        QCOMPARE(names, (QStringList{"Stored", "Made early"}));
    }
};

QTEST_MAIN(TestAccountOverviewLoading)
#include "tst_account_overview_loading.moc"
