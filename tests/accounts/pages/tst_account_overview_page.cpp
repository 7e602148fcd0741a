// The overview page as drawn: counts, tiles, the empty state, colours in
// both brightnesses, and the create dialog's checks.
#include "app/app.h"
#include "app_root_support.h"
#include "ledger/store/accounts_store.h"
#include "fixture/screen_fixture.h"
#include "quick_test_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/navigator.h"
#include "kit/screen/platform_brightness.h"
#include "ledger/util/wait_for_task.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using testsupport::findItem;

namespace {

// Walks the tree depth first, taking an item before its children and the children in childItems()
// order, so the result keeps that order. root may match itself, and a match does not stop the
// descent. root must not be null, and without a match the list is empty, so a loop over it checks
// nothing.
QList<QQuickItem *> findAll(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name) {
        found.append(root);
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        found += findAll(child, name);
    }
    return found;
}

QString textOf(QQuickItem *root, const QString &name)
{
    QQuickItem *item = findItem(root, name);
    // A missing item gives "<missing name>" instead of a null dereference, so the failing
    // comparison names the item that was not there. It also keeps a missing field apart from an
    // empty one.
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

} // namespace

// The tests share one fixture, one app and one window, and Qt Test runs the slots in declaration
// order. The create test leaves a fourth account behind and the last test deletes them all, so a
// test that needs the demo accounts has to stand before both.
class TestAccountOverviewPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<screens::ScreenFixture> m_fixture;
    app::CoinvaleApp *m_app = nullptr;

    // Looked up again on each call, so no test relies on an item pointer kept from an earlier one.
    QQuickItem *content() { return vellum::AppBinding::instance()->window()->contentItem(); }
    QQuickItem *page() { return findItem(content(), QStringLiteral("homePage")); }
    app::FixedBrightness *brightness()
    {
        // The cast gives null unless the fixture's services hold a FixedBrightness, and the
        // callers use the result unchecked.
        return qobject_cast<app::FixedBrightness *>(m_fixture->services().brightness());
    }

private slots:
    void initTestCase()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        m_fixture = std::make_unique<screens::ScreenFixture>(QStringLiteral("demo"));
        m_app = testsupport::buildApp(binding, *m_fixture);
        QVERIFY(m_app);
        // A fixed size keeps the layout from depending on the platform's default window size.
        binding.window()->resize(450, 975);
        binding.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(binding.window()));
        QVERIFY(page());
    }

    void cleanupTestCase()
    {
        // The fixture owns the store and the services.
        m_app->setProviders(nullptr);
        // The app outlives this slot while m_fixture goes with the test object, so both pointers
        // are cleared before what they point to is destroyed.
        m_app->setServices(nullptr);
    }

    void showsTheDemoAccounts()
    {
        QQuickItem *p = page();
        QCOMPARE(textOf(p, "overviewTitle"), QStringLiteral("Account Overview"));
        QCOMPARE(textOf(p, "accountsTitle"), QStringLiteral("Your Accounts"));
        // Two unlocked accounts and one locked make the total of 3, and the subtitles below have
        // to show the same split.
        QCOMPARE(textOf(p, "stat_total"), QStringLiteral("3"));
        QCOMPARE(textOf(p, "stat_unlocked"), QStringLiteral("2"));
        QCOMPARE(textOf(p, "stat_locked"), QStringLiteral("1"));
        QStringList names, subtitles;
        for (QQuickItem *t : findAll(p, "accountName")) {
            names.append(t->property("text").toString());
        }
        for (QQuickItem *t : findAll(p, "accountSubtitle")) {
            subtitles.append(t->property("text").toString());
        }
        // Both lists follow the order of the tiles, so the third name and the third subtitle
        // belong together: "Private" is the locked one.
        QCOMPARE(names, (QStringList{"Everyday", "Holiday fund", "Private"}));
        QCOMPARE(subtitles, (QStringList{"Unlocked - Tap to open", "Unlocked - Tap to open",
                                         "Locked - Tap to unlock"}));
        // The empty state exists even when accounts are shown and is only hidden, so the check is
        // on visibility and not on presence.
        QVERIFY(!findItem(p, "emptyState")->isVisible());
        QVERIFY(findItem(p, "createAccountButton")->isVisible());
        QCOMPARE(textOf(p, "createAccountLabel"), QStringLiteral("Create Account"));
    }

    void foregroundFollowsTheBrightness()
    {
        // The same title item is read before and after each switch, so its colour has to change on
        // the live page, not through a page built anew.
        QQuickItem *title = findItem(page(), "overviewTitle");
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::black));
        brightness()->set(true);
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));
        for (QQuickItem *t : findAll(page(), "accountSubtitle")) {
            QCOMPARE(t->property("color").value<QColor>(), QColor(Qt::white));
        }
        // Goes back to the light scheme, both to check the way back and to leave the shared page
        // as the later tests found it.
        brightness()->set(false);
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::black));
    }

    void createDialogChecksThenCreatesAndOpens()
    {
        QQuickItem *button = findItem(page(), "createAccountButton");
        // findChild searches the QObject tree, which also reaches a controller that is not a
        // visual item and so would not be among childItems().
        QObject *controller = button->findChild<QObject *>("createAccountController");
        QVERIFY(controller);
        auto *host = qobject_cast<app::QmlDialogHost *>(m_fixture->services().dialogs());
        QVERIFY(QMetaObject::invokeMethod(controller, "showCreateAccountDialog"));
        QQuickItem *dialog = host->topDialog();
        QVERIFY(dialog);
        QCOMPARE(textOf(dialog, "createAccountTitle"), QStringLiteral("Create New Account"));

        // Both checks run when "Create" is pressed; the currency field starts empty.
        findItem(dialog, "accountNameField")->setProperty("text", QStringLiteral("   "));
        // A name of three blanks counts as empty. Both errors show after one press, and the dialog
        // stays open, hence the open count of 1.
        QVERIFY(QMetaObject::invokeMethod(dialog, "submit"));
        QCOMPARE(textOf(dialog, "accountNameError"),
                 QStringLiteral("Please enter an account name"));
        QCOMPARE(textOf(dialog, "currencyError"), QStringLiteral("Please select a currency"));
        QCOMPARE(host->openCount(), 1);

        findItem(dialog, "accountNameField")->setProperty("text", QStringLiteral("  Trip "));
        QQuickItem *picker = findItem(dialog, "currencyPicker");
        // The argument is passed as a QVariant because untyped parameters of QML functions have
        // that type; invokeMethod finds no match for another one.
        QVERIFY(QMetaObject::invokeMethod(picker, "pick", Q_ARG(QVariant, QStringLiteral("EUR"))));
        QVERIFY(QMetaObject::invokeMethod(dialog, "submit"));
        // The account is created after submit returns, so the size is polled: three demo accounts
        // and the new one make 4. The new account is the last in the store, and its name has lost
        // the blanks around "  Trip ".
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->store().accounts().size(), 4, 5000);
        const auto created = m_fixture->store().accounts().last();
        QCOMPARE(created.name(), QStringLiteral("Trip"));
        QCOMPARE(created.currency(), QStringLiteral("EUR"));
        auto *navigator = m_fixture->services().navigator();
        // The overview page stays at the bottom of the stack and the new account's page lies on
        // top of it, which makes 2.
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->stack().last().component, QStringLiteral("AccountShell"));
        QCOMPARE(navigator->stack().last().properties.value("accountId").toString(), created.id());
        QCOMPARE(navigator->stack().last().properties.value("initialTab").toInt(), 0);
        QVERIFY(navigator->pop());
        QTRY_COMPARE_WITH_TIMEOUT(host->openCount(), 0, 5000);

        // The next opening starts with an empty name and the currency picked last.
        QVERIFY(QMetaObject::invokeMethod(controller, "showCreateAccountDialog"));
        // Fetched again, because the pointer from the first opening belongs to a dialog that has
        // been closed.
        dialog = host->topDialog();
        QVERIFY(dialog);
        QCOMPARE(textOf(dialog, "accountNameField"), QString());
        QCOMPARE(findItem(dialog, "currencyPicker")->property("selectedCurrency").toString(),
                 QStringLiteral("EUR"));
        // An invalid QVariant closes the dialog without a result, so the store must still hold 4
        // accounts afterwards.
        QVERIFY(QMetaObject::invokeMethod(dialog, "close", Q_ARG(QVariant, QVariant())));
        QTRY_COMPARE_WITH_TIMEOUT(host->openCount(), 0, 5000);
        QCOMPARE(m_fixture->store().accounts().size(), 4);
    }

    void emptyLedgerShowsZerosAndTheCreateButton()
    {
        auto &store = m_fixture->store();
        for (const auto &a : store.accounts()) {
            // Each deletion is finished before the next starts, so the page is read below with the
            // store already empty. The locked account goes the same way, by its id and without
            // being unlocked.
            ledger::waitForTask(store.deleteAccount(a.id()));
        }
        QQuickItem *p = page();
        QCOMPARE(textOf(p, "stat_total"), QStringLiteral("0"));
        QCOMPARE(textOf(p, "stat_unlocked"), QStringLiteral("0"));
        QCOMPARE(textOf(p, "stat_locked"), QStringLiteral("0"));
        QQuickItem *empty = findItem(p, "emptyState");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->property("text").toString(), QStringLiteral("No accounts yet."));
        QVERIFY(!findItem(p, "overviewStatus")->isVisible());
        QVERIFY(findItem(p, "createAccountButton")->isVisible());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it,
// or the meta-object code is not linked.
QTEST_MAIN(TestAccountOverviewPage)
#include "tst_account_overview_page.moc"
