// The account shell as drawn: a drag across the page view swipes to the next
// page (made on demand, the old one disposed) and asks for sponsored content
// after the frame; a tab in the navigation bar does not ask; the settings tab
// lives from the start; the account page lists the fixture's entries.
#include "app/app.h"
#include "app_root_support.h"
#include "counting_sponsored.h"
#include "ledger/store/accounts_store.h"
#include "accounts/util/account_routes.h"
#include "fixture/screen_fixture.h"
#include "quick_test_support.h"
#include "scripted_dialog_host.h"
#include "kit/screen/app_services.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/app.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

// Drives a complete app window with mouse events and reads the result back from the QML items and
// the shell's model. The cases share one window, one fixture and one sponsored counter, set up in
// initTestCase, and they depend on their declared order. The short drag expects no asks yet, the
// swipe raises the count to one, and the tab case expects that one unchanged. The tab case also
// ends on the account page, where the month case starts. Item lookups go by object name, and waits
// are polled because transitions and page loading finish after the event that starts them.
class TestAccountShellView : public QObject
{
    Q_OBJECT
    std::shared_ptr<testsupport::CountingSponsored> m_sponsored =
        std::make_shared<testsupport::CountingSponsored>();
    // Built in initTestCase rather than with the test object, and destroyed with it, so it is
    // still there when cleanupTestCase runs.
    std::unique_ptr<screens::ScreenFixture> m_fixture;
    app::CoinvaleApp *m_app = nullptr;
    QQuickWindow *m_window = nullptr;
    QPointer<QQuickItem> m_firstShell;

    // Searches from the window's root on each call instead of keeping pointers, because pages are
    // disposed and made again as tabs change. A null result is how the cases see that a menu or
    // list has closed.
    QQuickItem *item(const QString &name)
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }
    // False covers both a loader that is inactive and one that was not found.
    bool loaderActive(int page)
    {
        QQuickItem *loader = item(QStringLiteral("pageLoader%1").arg(page));
        return loader && loader->property("active").toBool();
    }
    // Null when no shell is found. shellIndex() does not check for that, so call it only while a
    // shell is in the window.
    QObject *shellModel()
    {
        QQuickItem *shell = item(QStringLiteral("accountShell"));
        return shell ? shell->property("model").value<QObject *>() : nullptr;
    }
    int shellIndex() { return shellModel()->property("index").toInt(); }
    // The shell on top of the stack for an account id.
    QQuickItem *topShell(const QString &id, QQuickItem *root = nullptr)
    {
        // The outer call passes no root and starts at the window; the recursive calls pass a real
        // child, so they never start over.
        root = root ? root : m_window->contentItem();
        // The first shell stays in the stack under a pushed one and can carry the same account id,
        // so it is ruled out by pointer. Requiring x to be exactly 0 rejects a shell still sliding
        // in, whose buttons would not yet be where a click is aimed.
        if (root->objectName() == QLatin1String("accountShell") && root != m_firstShell &&
            root->property("accountId").toString() == id && root->isVisible() &&
            root->mapToScene(QPointF(0, 0)).x() == 0.0) {
            return root;
        }
        // Depth first: the first match ends the search at every level.
        const auto children = root->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = topShell(id, child)) {
                return found;
            }
        }
        return nullptr;
    }
    // Scene coordinates, because the mouse events are sent to the window and not to the item.
    QPoint centreOf(QQuickItem *i)
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    // Ten even moves 16 ms apart, then a release at the end point. A dx of -300 moves 30 px a
    // step, close to 1900 px/s, so the speed of a drag grows with its length.
    void drag(QPoint from, int dx)
    {
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            // Multiplying before dividing keeps the integer steps from losing the remainder: for
            // -25 the first step is -2, yet the tenth is exactly -25.
            QTest::mouseMove(m_window, from + QPoint(dx * step / 10, 0), 16);
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, from + QPoint(dx, 0), 16);
    }

private slots:
    void initTestCase()
    {
        // The fixture gets the same counter the cases read, so adAsks shows what the running app
        // asked for.
        m_fixture = std::make_unique<screens::ScreenFixture>(
            QStringLiteral("demo"), screens::ScreenFixture::defaultNow(),
            new testsupport::ScriptedDialogHost, m_sponsored);
        auto &binding = vellum::AppBinding::ensureInitialized();
        m_app = testsupport::buildApp(binding, *m_fixture);
        QVERIFY(m_app);
        m_window = binding.window();
        // The width matters to the swipe case: with 450 px, half a page is 225 px.
        m_window->resize(450, 975);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_fixture->services().navigator()->push(
            app::routes::accountShell(m_fixture->accountId(QStringLiteral("Everyday"))));
        // Waiting for the page first also guarantees that the shell exists, since the next check
        // dereferences it.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("accountPage")), 5000);
        // The push transition has ended when the shell stands at the left edge.
        QTRY_COMPARE_WITH_TIMEOUT(
            item(QStringLiteral("accountShell"))->mapToScene(QPointF(0, 0)).x(), 0.0, 5000);
        // Kept so that topShell() can tell this shell from the ones theErrorScreen pushes over it.
        m_firstShell = item(QStringLiteral("accountShell"));
    }

    void opensOnTheAccountPageWithItsEntries()
    {
        QVERIFY(loaderActive(0));
        QVERIFY(!loaderActive(1));
        QCOMPARE(shellIndex(), 0);
        QQuickItem *list = item(QStringLiteral("entryList"));
        QVERIFY(list);
        // February 2024 of "Everyday": every entry but the withdrawal and
        // the two older ones.
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 7, 5000);
        QCOMPARE(item(QStringLiteral("totalsTitle"))->property("text").toString(),
                 QStringLiteral("Totals for February 2024"));
        // The settings tab was made with the shell.
        QQuickItem *settings = item(QStringLiteral("settingsLoader"));
        // A Loader's item is non-null only once its content exists, so this shows the tab is built
        // although it is hidden.
        QVERIFY(settings && settings->property("item").value<QObject *>());
        QVERIFY(!settings->isVisible());
    }

    // Scrolled to its end, the list's last row stands clear of the add button
    // that floats over the list's corner.
    void theLastRowClearsTheAddButton()
    {
        const QString id = m_fixture->accountId(QStringLiteral("Everyday"));
        // Twelve entries dated 1 to 12 February fall in the month being shown, so the list grows
        // from 7 rows to 19.
        for (int day = 1; day <= 12; ++day) {
            ledger::AccountsStore::EntryValues v;
            v.amount = 10.48;
            v.title = QStringLiteral("Coffee %1").arg(day);
            v.date = ledger::DateTime::fromQDateTime(QDateTime(QDate(2024, 2, day), QTime(8, 0)));
            ledger::waitForTask(m_fixture->store().addTransaction(id, v));
        }
        QQuickItem *list = item(QStringLiteral("entryList"));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 19, 5000);
        // Without overflow the last row would never come near the button and the check below would
        // prove nothing.
        QTRY_VERIFY2_WITH_TIMEOUT(list->property("contentHeight").toReal() > list->height(),
                                  "the list should scroll", 5000);
        // Scrolled as far as a flick or the wheel goes.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        // The largest scroll position, bottom margin included: with origin 0, content 1000, margin
        // 80 and height 700 it is 380. originY is added because a ListView does not always start
        // its content at 0.
        list->setProperty("contentY", list->property("originY").toReal() +
                                          list->property("contentHeight").toReal() +
                                          list->property("bottomMargin").toReal() - list->height());
        m_fixture->clock().runFrame();
        QQuickItem *last = nullptr;
        // Row 18 is the last of 19. The call succeeds even when that row has no delegate yet and
        // then yields null, so the pointer is tested too and the call repeated.
        QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(list, "itemAtIndex",
                                                           Q_RETURN_ARG(QQuickItem *, last),
                                                           Q_ARG(int, 18)) &&
                                     last,
                                 5000);
        QQuickItem *button = item(QStringLiteral("addTransactionButton"));
        QVERIFY(button);
        // Both rectangles are mapped to the scene because the row and the button have different
        // parents.
        const QRectF row = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        const QRectF fab = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QVERIFY2(!row.intersects(fab), qPrintable(QStringLiteral("row %1..%2, button from %3")
                                                      .arg(row.top())
                                                      .arg(row.bottom())
                                                      .arg(fab.top())));
        // And it is still inside the list's visible area.
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        // Half a pixel is allowed for fractional layout. Without this check, a row pushed below
        // the visible area would also count as clear of the button.
        QVERIFY(row.bottom() <= view.bottom() + 0.5);

        // The tip names the button.
        QCOMPARE(button->property("tip").toString(), QStringLiteral("Add Transaction"));
    }

    void aShortDragMovesNothing()
    {
        QQuickItem *view = item(QStringLiteral("pageView"));
        drag(centreOf(view), -20);
        // An ask is made only after a frame, so one has to run before a count of zero means
        // anything.
        m_fixture->clock().runFrame();
        // Below the start distance the pages never moved, so no neighbour was made.
        QCOMPARE(item(QStringLiteral("pageView"))->property("offset").toDouble(), 0.0);
        QCOMPARE(shellIndex(), 0);
        QVERIFY(!loaderActive(1));
        QCOMPARE(m_sponsored->adAsks, 0);
    }

    void aSwipeShowsTheNextPageAndAsks()
    {
        QQuickItem *view = item(QStringLiteral("pageView"));
        // Less the 25 px start distance, the pages move 275 px, past the 225 px half page, so the
        // swipe would settle on the next page even without its speed.
        drag(centreOf(view), -300);
        QTRY_COMPARE_WITH_TIMEOUT(shellIndex(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!loaderActive(0), 5000); // the account page is disposed
        QVERIFY(loaderActive(1));
        // Zero before the frame and one after it shows that the ask is deferred; running the frame
        // earlier would lose that distinction.
        QCOMPARE(m_sponsored->adAsks, 0);
        m_fixture->clock().runFrame();
        QCOMPARE(m_sponsored->adAsks, 1);
    }

    void aTabTapDoesNotAsk()
    {
        QQuickItem *calendar = item(QStringLiteral("destinationCalendar"));
        QVERIFY(calendar);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(calendar));
        QTRY_COMPARE_WITH_TIMEOUT(shellIndex(), 2, 5000);
        QVERIFY(loaderActive(2));
        QVERIFY(!loaderActive(1));
        m_fixture->clock().runFrame();
        // Still the one ask from the swipe case, not a new one.
        QCOMPARE(m_sponsored->adAsks, 1);

        // Settings: the page view keeps its page behind it.
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          centreOf(item(QStringLiteral("destinationSettings"))));
        QTRY_COMPARE_WITH_TIMEOUT(shellIndex(), 4, 5000);
        QVERIFY(item(QStringLiteral("settingsLoader"))->isVisible());
        QVERIFY(!item(QStringLiteral("pageView"))->isVisible());
        // Page 2 stays loaded while hidden: index 4 belongs to the settings and has no page in the
        // view.
        QVERIFY(loaderActive(2));
        // Leaves the shell on the account page, which the month case needs for its filter.
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          centreOf(item(QStringLiteral("destinationAccount"))));
        QTRY_COMPARE_WITH_TIMEOUT(shellIndex(), 0, 5000);
        QVERIFY(loaderActive(0));
        m_fixture->clock().runFrame();
        QCOMPARE(m_sponsored->adAsks, 1);
    }

    void theMonthListChangesTheFilter()
    {
        QQuickItem *month = item(QStringLiteral("monthFilter"));
        QVERIFY(month);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(month));
        QQuickItem *menu = nullptr;
        // The assignment sits inside the polled condition, so each retry looks the menu up again;
        // the extra parentheses mark it as intended.
        QTRY_VERIFY_WITH_TIMEOUT((menu = item(QStringLiteral("filterMenu"))), 5000);
        // The selected month first, then the others in calendar order:
        // "January" is the second row.
        // The menu: the barrier, then the card holding the list.
        QQuickItem *list = menu->childItems().value(1)->childItems().value(0);
        QVERIFY(list);
        // Rows are 48 px high, so 48 + 24 = 72 is the middle of the second one.
        const QPoint second = list->mapToScene(QPointF(list->width() / 2, 48 + 24)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, second);
        QObject *page = item(QStringLiteral("accountPage"))->property("model").value<QObject *>();
        QTRY_COMPARE_WITH_TIMEOUT(page->property("selectedMonth").toInt(), 1, 5000);
        QCOMPARE(item(QStringLiteral("totalsTitle"))->property("text").toString(),
                 QStringLiteral("Totals for January 2024"));
        QVERIFY(!item(QStringLiteral("filterMenu")));
    }

    // The analytics page's drop-downs: a click on an option picks it and
    // closes the list (the pick rebuilds the choices under the open list).
    void aDropDownClosesOnPick_data()
    {
        QTest::addColumn<QString>("dropdown");
        QTest::newRow("month") << QStringLiteral("monthDropdown");
        QTest::newRow("year") << QStringLiteral("yearDropdown");
    }
    void aDropDownClosesOnPick()
    {
        QFETCH(QString, dropdown);
        // The first data row arrives from another tab; the second finds the analytics page already
        // open, since both use the same window.
        if (shellIndex() != 1) {
            QTest::mouseClick(m_window, Qt::LeftButton, {},
                              centreOf(item(QStringLiteral("destinationAnalytics"))));
            QTRY_COMPARE_WITH_TIMEOUT(shellIndex(), 1, 5000);
        }
        QQuickItem *field = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((field = item(dropdown)), 5000);
        // Read before the click, because the pick rebuilds the choices. Entry 1 is the second row,
        // the one clicked below.
        const QVariantList choices = field->property("choices").toList();
        QVERIFY2(choices.size() >= 2, "the fixture offers fewer than two choices");
        const QString wanted = choices[1].toMap().value(QStringLiteral("text")).toString();
        // If the field already showed this text, the comparison after the click would pass without
        // a pick.
        QVERIFY(field->property("currentText").toString() != wanted);

        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(field));
        QQuickItem *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = item(QStringLiteral("dropdownList"))), 5000);
        // The list: the barrier, then the card holding the rows (44 px each).
        QQuickItem *rows = list->childItems().value(1)->childItems().value(0);
        QVERIFY(rows);
        // 44 + 22 = 66 is the middle of the second 44 px row.
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          rows->mapToScene(QPointF(rows->width() / 2, 44 + 22)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(field->property("currentText").toString(), wanted, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(!item(QStringLiteral("dropdownList")),
                                  "the list stayed open after the pick", 5000);
    }

    // A lookup that fails or a page that cannot be built shows the error
    // screen; "Go Back" leaves the shell.
    void theErrorScreen_data()
    {
        QTest::addColumn<bool>("brokenPage");
        QTest::addColumn<QString>("text");
        // The texts are compared as prefixes, so the second row needs only "Error: " and does not
        // depend on the QML engine's wording.
        QTest::newRow("no account id") << false << QStringLiteral("Error: No account to show");
        QTest::newRow("a page that cannot be built") << true << QStringLiteral("Error: ");
    }
    void theErrorScreen()
    {
        QFETCH(bool, brokenPage);
        QFETCH(QString, text);
        app::Navigator *nav = m_fixture->services().navigator();
        // Going back must return to this depth, which also leaves the stack as the next data row
        // expects it.
        const int depth = nav->depth();
        const QString id =
            brokenPage ? m_fixture->accountId(QStringLiteral("Everyday")) : QString();
        nav->push(app::routes::accountShell(id));
        QQuickItem *shell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shell = topShell(id)), 5000);
        if (brokenPage) {
            // The shell is healthy at first, so the error seen later comes from the swapped
            // components.
            QVERIFY(!testsupport::findItem(shell, QStringLiteral("shellError"))->isVisible());
            // Parented to the shell, so it is deleted along with it.
            auto *broken = new QQmlComponent(qmlEngine(shell), shell);
            // Item has no such property, so the component goes straight to its error state; the
            // URL only names the source in messages.
            broken->setData("import QtQuick\nItem { notAProperty: 1 }\n", QUrl("broken.qml"));
            QVERIFY(broken->isError());
            const auto page = QVariant::fromValue<QObject *>(broken);
            // All four pages are replaced, so whichever one is current fails to build.
            shell->setProperty("pageComponents", QVariantList{page, page, page, page});
        }
        QQuickItem *screen = testsupport::findItem(shell, QStringLiteral("shellError"));
        QTRY_VERIFY2_WITH_TIMEOUT(screen->isVisible(), "no error screen", 5000);
        QCOMPARE(testsupport::findItem(screen, QStringLiteral("errorTitle"))->property("text"),
                 QVariant(QStringLiteral("Error")));
        const QString shown =
            testsupport::findItem(screen, QStringLiteral("errorText"))->property("text").toString();
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        QVERIFY(!testsupport::findItem(shell, QStringLiteral("navigationBar"))->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          centreOf(testsupport::findItem(screen, QStringLiteral("goBackButton"))));
        QTRY_COMPARE_WITH_TIMEOUT(nav->depth(), depth, 5000);
    }

    void cleanupTestCase()
    {
        // The fixture's store and services outlive the view.
        m_app->setProviders(nullptr);
        // Cleared here while the fixture still exists; it is destroyed later, with the test
        // object.
        m_app->setServices(nullptr);
    }
};

QTEST_MAIN(TestAccountShellView)
#include "tst_account_shell_view.moc"
