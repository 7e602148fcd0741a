// The account shell: the page-snap rule, tabs and swipes (only a swipe asks
// for sponsored content), the settings tab keeping the page view's page,
// back handling, and the way out when the account has gone.
#include "counting_sponsored.h"
#include "accounts/pages/account_shell_model.h"
#include "accounts/pages/page_snap_policy.h"
#include "ledger/store/accounts_store.h"
#include "accounts/util/account_routes.h"
#include "fixture/screen_fixture.h"
#include "scripted_dialog_host.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/wait_for_task.h"

#include <QSignalSpy>
#include <QTest>

using app::AccountShellModel;
using app::PageSnapPolicy;

class TestAccountShell : public QObject
{
    Q_OBJECT

    struct Shell
    {
        std::shared_ptr<testsupport::CountingSponsored> sponsored =
            std::make_shared<testsupport::CountingSponsored>();
        testsupport::ScriptedDialogHost *dialogs = new testsupport::ScriptedDialogHost;
        screens::ScreenFixture fixture{QStringLiteral("demo"), screens::ScreenFixture::defaultNow(),
                                       dialogs, sponsored};
        AccountShellModel model;
        QString id = fixture.accountId(QStringLiteral("Everyday"));

        Shell()
        {
            // The overview below, the shell on top.
            fixture.services().navigator()->push(app::routes::accountShell(id));
            model.setServices(&fixture.services());
            model.setAccountId(id);
        }
    };

private slots:
    void snapRule_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<double>("fingerDx");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<int>("expected");
        // Page width 450; a negative finger movement shows the next page.
        QTest::newRow("no movement") << 0 << 0.0 << 0.0 << 0;
        QTest::newRow("24 px fast: below the start distance") << 0 << -24.0 << -3000.0 << 0;
        QTest::newRow("24 px slow") << 1 << 24.0 << 0.0 << 1;
        QTest::newRow("25 px fast: a fling") << 0 << -25.0 << -700.0 << 1;
        QTest::newRow("30 px at 699 px/s: no fling") << 0 << -30.0 << -699.0 << 0;
        QTest::newRow("30 px at 700 px/s: fling") << 0 << -30.0 << -700.0 << 1;
        QTest::newRow("fling back to the previous page") << 2 << 40.0 << 900.0 << 1;
        QTest::newRow("slow drag past half a page") << 0 << -(225.0 + 25.0) << 0.0 << 1;
        QTest::newRow("slow drag short of half a page") << 0 << -(224.0 + 25.0) << 0.0 << 0;
        QTest::newRow("drag left, fling right: stays") << 1 << -100.0 << 1500.0 << 1;
        QTest::newRow("no page before the first") << 0 << 300.0 << 2000.0 << 0;
        QTest::newRow("no page after the last") << 3 << -300.0 << -2000.0 << 3;
        QTest::newRow("never more than one page") << 1 << -2000.0 << -9000.0 << 2;
    }
    void snapRule()
    {
        QFETCH(int, current);
        QFETCH(double, fingerDx);
        QFETCH(double, velocity);
        QFETCH(int, expected);
        QCOMPARE(PageSnapPolicy::settle(current, fingerDx, velocity, 450, 4), expected);
    }

    void dragStartsAfterTheStartDistance()
    {
        QCOMPARE(PageSnapPolicy::contentOffset(24.9), 0.0);
        QCOMPARE(PageSnapPolicy::contentOffset(-25.0), 0.0);
        QCOMPARE(PageSnapPolicy::contentOffset(-40.0), -15.0);
        QCOMPARE(PageSnapPolicy::contentOffset(100.0), 75.0);
    }

    void startsOnTheAccountPageWithTheAccountShown()
    {
        Shell s;
        QVERIFY(s.model.found());
        QCOMPARE(s.model.index(), 0);
        QCOMPARE(s.model.page(), 0);
        QCOMPARE(s.model.accountName(), QStringLiteral("Everyday"));
        QCOMPARE(s.model.currency(), QStringLiteral("USD"));
        QVERIFY(!s.model.darkMode());
        s.fixture.providers().accountState(s.id).setDarkMode(true);
        QVERIFY(s.model.darkMode());
    }

    void onlyASwipeAsksForSponsoredContent()
    {
        Shell s;
        // A tab in the navigation bar: selected, the page view jumps, no ask.
        s.model.selectTab(1);
        QCOMPARE(s.model.index(), 1);
        QCOMPARE(s.model.page(), 1);
        s.fixture.clock().runFrame();
        QCOMPARE(s.sponsored->adAsks, 0);

        // A swipe to the next page: selected, and one ask after the frame.
        s.model.pageShown(s.model.settlePage(-200, -1200, 450));
        QCOMPARE(s.model.index(), 2);
        QCOMPARE(s.model.page(), 2);
        QCOMPARE(s.sponsored->adAsks, 0);
        s.fixture.clock().runFrame();
        QCOMPARE(s.sponsored->adAsks, 1);

        // A swipe that settles back on the same page asks nothing.
        s.model.pageShown(s.model.settlePage(-20, -3000, 450));
        s.fixture.clock().runFrame();
        QCOMPARE(s.model.index(), 2);
        QCOMPARE(s.sponsored->adAsks, 1);
    }

    void settingsKeepsThePageViewsPage()
    {
        Shell s;
        s.model.pageShown(3); // swiped along to the savings page
        s.model.selectTab(AccountShellModel::settingsTab);
        QCOMPARE(s.model.index(), 4);
        QCOMPARE(s.model.page(), 3);
        // Back to a page from the settings: the page view shows it.
        s.model.selectTab(2);
        QCOMPARE(s.model.index(), 2);
        QCOMPARE(s.model.page(), 2);
        // Tapping the selected tab again changes nothing.
        QSignalSpy indexSpy(&s.model, &AccountShellModel::indexChanged);
        s.model.selectTab(2);
        QCOMPARE(indexSpy.count(), 0);
        s.fixture.clock().runFrame();
        QCOMPARE(s.sponsored->adAsks, 1);
    }

    void backPopsOrReplacesWithTheOverview()
    {
        Shell s;
        app::Navigator *nav = s.fixture.services().navigator();
        QCOMPARE(nav->depth(), 2);
        s.model.back();
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->stack().first().component, QStringLiteral("AccountOverviewPage"));

        // The shell alone on the stack: a fresh overview replaces it.
        nav->replaceAllWithUrl(app::Navigator::urlOf(QStringLiteral("AccountShell")), {});
        QSignalSpy replaced(nav, &app::Navigator::replaceAllRequested);
        s.model.back();
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->stack().first().component, QStringLiteral("AccountOverviewPage"));
    }

    void aVanishedAccountLeadsToAFreshOverview()
    {
        Shell s;
        app::Navigator *nav = s.fixture.services().navigator();
        QSignalSpy replaced(nav, &app::Navigator::replaceAllRequested);
        ledger::waitForTask(s.fixture.store().deleteAccount(s.id));
        QVERIFY(!s.model.found());
        // "Account not found." shows for one frame, then the overview alone.
        QCOMPARE(replaced.count(), 0);
        s.fixture.clock().runFrame();
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->stack().first().component, QStringLiteral("AccountOverviewPage"));
        // Later store changes do not replace the stack again.
        ledger::waitForTask(
            s.fixture.store().createAccount(QStringLiteral("New"), QStringLiteral("EUR")));
        s.fixture.clock().runFrame();
        QCOMPARE(replaced.count(), 1);
    }

    void anUnknownAccountShowsNotFound()
    {
        Shell s;
        AccountShellModel other;
        other.setServices(&s.fixture.services());
        other.setAccountId(QStringLiteral("no-such-account"));
        QVERIFY(!other.found());
        QCOMPARE(other.accountName(), QString());
        QSignalSpy replaced(s.fixture.services().navigator(), &app::Navigator::replaceAllRequested);
        s.fixture.clock().runFrame();
        QCOMPARE(replaced.count(), 1);
    }
};

QTEST_MAIN(TestAccountShell)
#include "tst_account_shell.moc"
