// The screens from the keyboard alone: where the focus is when a dialog
// opens, where Tab goes, what Escape closes, and that keys never reach what
// lies under a dialog. Everything runs on the app's real root view and QML.
#include "accounts/dialogs/dialog_kind.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "qml_flow_support.h"
#include "quick_test_support.h"
#include "vellum/app.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// Sponsored content that never shows: no page comes between a key and what
// it acts on.
class QuietSponsored final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

QCoro::Task<void> openDialog(app::DialogHost *host, app::DialogRequest request,
                             std::shared_ptr<QVariant> answer = nullptr)
{
    QVariant result = co_await host->open(std::move(request));
    if (answer) {
        *answer = std::move(result);
    }
}

bool inside(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem()) {
        if (item == root) {
            return true;
        }
    }
    return false;
}

// What a focused item is, for comparing tab orders: its object name, or
// that of the nearest named item around it.
QString nameOf(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->objectName().isEmpty()) {
            return item->objectName();
        }
    }
    return {};
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    // One root view for all: QML keeps the services it saw first.
    std::unique_ptr<screens::ScreenFixture> m_fixture;
    app::CoinvaleApp *m_root = nullptr;
    app::QmlDialogHost *m_host = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *focused() const { return m_window->activeFocusItem(); }
    // A pushed page takes the focus when its transition ends: keys sent
    // before that may land on it instead of where the test put the focus.
    void waitForPageSettled()
    {
        QQuickItem *stack = find(QStringLiteral("navigator"));
        QVERIFY(stack);
        QTRY_VERIFY2_WITH_TIMEOUT(!stack->property("busy").toBool(),
                                  "the page transition did not end", 3000);
        testsupport::spin();
    }
    QQuickItem *find(const QString &name) const
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }
    // The table names dialogs by their QML type, as a reader sees them.
    static app::DialogKind kindNamed(const char *typeName)
    {
        for (int k = 0; k <= int(app::DialogKind::WithdrawalOptions); ++k) {
            if (app::dialogTypeName(app::DialogKind(k)) == QLatin1String(typeName)) {
                return app::DialogKind(k);
            }
        }
        qFatal("no dialog of type %s", typeName);
    }
    // The dialog's answer lands in answer once it closes.
    void open(const char *typeName, QVariantMap properties, bool dismissible = true,
              std::shared_ptr<QVariant> answer = nullptr)
    {
        app::DialogRequest request;
        request.kind = kindNamed(typeName);
        request.properties = std::move(properties);
        request.barrierDismissible = dismissible;
        app::startFlow(openDialog(m_host, std::move(request), std::move(answer)));
    }
    void openShellTab(int tab)
    {
        m_fixture->services().navigator()->push(
            {QStringLiteral("AccountShell"),
             {{QStringLiteral("accountId"), m_fixture->accountId(QStringLiteral("Everyday"))}}});
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("accountShell")), 2000);
        waitForPageSettled();
        auto *model = find(QStringLiteral("accountShell"))->property("model").value<QObject *>();
        QVERIFY(model);
        QMetaObject::invokeMethod(model, "selectTab", Q_ARG(int, tab));
        QTRY_COMPARE_WITH_TIMEOUT(model->property("index").toInt(), tab, 2000);
    }
    // Presses Tab until the item of that name has the focus; false when it
    // never does.
    bool tabTo(const QString &name, int limit = 40)
    {
        for (int i = 0; i < limit; ++i) {
            press(Qt::Key_Tab);
            // (A list gives the focus to its current row.)
            QQuickItem *item = find(name);
            if (focusName() == name || (item && inside(focused(), item))) {
                return true;
            }
        }
        return false;
    }
    // The day of the date picker's grid that the keyboard is on.
    static QQuickItem *keyboardDay(QQuickItem *grid)
    {
        QQuickItem *found = nullptr;
        testsupport::findVisible(grid, [&](QQuickItem *item) {
            if (item->property("keyboardDay").toBool()) {
                found = item;
                return true;
            }
            return false;
        });
        return found;
    }
    QVariantMap forAccount(const char *name) const
    {
        return {{QStringLiteral("accountId"), m_fixture->accountId(QString::fromLatin1(name))}};
    }
    void typeText(const QString &text)
    {
        for (const QChar c : text) {
            QTest::keyClick(m_window, c.toLatin1());
        }
        testsupport::spin();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window, key, modifiers);
        testsupport::spin();
    }
    // The focused item's name; a tile by its account's name.
    QString focusName() const
    {
        const QQuickItem *item = focused();
        QString name = nameOf(item);
        if (name == QLatin1String("destinationPress")) {
            return nameOf(item->parentItem());
        }
        if (name == QLatin1String("accountTileButton")) {
            while (item && item->objectName() != QLatin1String("accountTile")) {
                item = item->parentItem();
            }
            name = item ? item->property("name").toString() : name;
        }
        return name;
    }
    // The names of what Tab (or Shift+Tab) reaches, count times.
    QStringList tabs(int count, bool forward = true)
    {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
            names.append(focusName());
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        m_fixture = std::make_unique<screens::ScreenFixture>(
            QStringLiteral("demo"), screens::ScreenFixture::defaultNow(), nullptr,
            std::make_shared<QuietSponsored>());
        m_root = testsupport::buildApp(binding, *m_fixture);
        QVERIFY(m_root);
        m_host = qobject_cast<app::QmlDialogHost *>(m_fixture->services().dialogs());
        QVERIFY(m_host);
        m_window = binding.window();
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("homePage")), 5000);
    }

    // Each test starts on the overview with no dialog and no focus.
    void init()
    {
        m_fixture->services().navigator()->replaceWithHome();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("homePage")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        m_window->contentItem()->forceActiveFocus();
    }
    void cleanup()
    {
        // Closes what a test left open (dismissible or not).
        for (int i = 0; i < 5 && m_host->topDialog(); ++i) {
            QMetaObject::invokeMethod(m_host->topDialog(), "close", Q_ARG(QVariant, QVariant()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        // The closed dialogs fade out before they leave the layer.
        QQuickItem *layer = find(QStringLiteral("overlayLayer"));
        QVERIFY(layer);
        QTRY_VERIFY2_WITH_TIMEOUT(layer->childItems().isEmpty(), "a closed dialog stayed on screen",
                                  3000);
    }

    // The first field has the keyboard once the dialog is on screen, and
    // what is typed lands in it.
    void focusOnOpen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::newRow("create account") << "CreateAccountDialog"
                                        << "accountNameField";
        QTest::newRow("import passphrase") << "PassphraseDialog"
                                           << "passphraseField";
        QTest::newRow("set password") << "ChangePasswordDialog"
                                      << "newPasswordField";
        QTest::newRow("change password") << "ChangePasswordDialog:Private"
                                         << "currentPasswordField";
        QTest::newRow("unlock") << "PasswordAuthDialog"
                                << "passwordField";
        QTest::newRow("recovery pin") << "RecoveryPinDialog"
                                      << "pinField";
        QTest::newRow("new password") << "SetNewPasswordDialog"
                                      << "newPasswordField";
        QTest::newRow("remove password") << "RemovePasswordDialog"
                                         << "currentPasswordField";
        QTest::newRow("edit account") << "EditAccountDialog"
                                      << "nameField";
    }
    void focusOnOpen()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        if (dialog == QLatin1String("CreateAccountDialog")) {
            // As the overview opens it.
            QQuickItem *button = find(QStringLiteral("createAccountButton"));
            QVERIFY(button);
            auto *controller =
                button->findChild<QObject *>(QStringLiteral("createAccountController"));
            QVERIFY(controller);
            QMetaObject::invokeMethod(controller, "showCreateAccountDialog");
        } else if (dialog == QLatin1String("PassphraseDialog")) {
            app::startFlow([](app::DialogHost *host) -> QCoro::Task<void> {
                co_await app::promptForPassphrase(*host, app::PassphrasePrompts::importMessage,
                                                  false, app::PassphrasePrompts::importTitle);
            }(m_host));
        } else if (dialog == QLatin1String("EditAccountDialog")) {
            QVariantMap properties = forAccount("Everyday");
            properties.insert(QStringLiteral("name"), QStringLiteral("Everyday"));
            properties.insert(QStringLiteral("currency"), QStringLiteral("USD"));
            open("EditAccountDialog", properties);
        } else {
            const QStringList parts = dialog.split(QLatin1Char(':'));
            const QByteArray component = parts.first().toLatin1();
            const QByteArray account = parts.value(1, QStringLiteral("Everyday")).toLatin1();
            open(component.constData(), forAccount(account.constData()),
                 dialog != QLatin1String("PasswordAuthDialog"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *expected = testsupport::findItem(m_host->topDialog(), field);
        QVERIFY(expected);
        QVERIFY2(inside(focused(), expected),
                 qPrintable(QStringLiteral("focus is on %1").arg(nameOf(focused()))));
        typeText(QStringLiteral("1234"));
        // (The edit dialog's name field starts filled.)
        QVERIFY2(focused()->property("text").toString().endsWith(QStringLiteral("1234")),
                 qPrintable(focused()->property("text").toString()));
    }

    // On the overview Tab goes from the gear through the tiles to "Create
    // Account", in reading order; Shift+Tab comes back the same way, and
    // the arrows move between the tiles.
    void overviewTabOrder()
    {
        const QStringList accounts = m_fixture->accountNames();
        QVERIFY(accounts.size() >= 3);
        find(QStringLiteral("overviewSettingsButton"))->forceActiveFocus(Qt::TabFocusReason);

        QStringList forward = tabs(int(accounts.size()) + 1);
        QCOMPARE(forward, accounts + QStringList{QStringLiteral("createAccountPress")});
        QStringList backward = tabs(int(accounts.size()) + 1, false);
        QStringList expected = accounts;
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(backward, expected + QStringList{QStringLiteral("overviewSettingsButton")});

        press(Qt::Key_Tab);
        // The tile reached by Tab shows its focus mark.
        auto *mark = focused()->property("background").value<QQuickItem *>();
        QVERIFY(mark);
        QCOMPARE(mark->objectName(), QStringLiteral("focusMark"));
        QVERIFY(mark->property("border").value<QObject *>()->property("width").toReal() > 0);
        press(Qt::Key_Down);
        QCOMPARE(focusName(), accounts.at(1));
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(focusName(), accounts.at(0));
    }

    // Enter on an unlocked tile opens its account; Space on "Create Account"
    // opens the dialog.
    void tilesAndButtonsPressFromTheKeyboard()
    {
        find(QStringLiteral("overviewSettingsButton"))->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("accountTileButton"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("accountShell")), 2000);

        init();
        QQuickItem *create = find(QStringLiteral("createAccountPress"));
        QVERIFY(create);
        create->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 1, 2000);
        QCOMPARE(m_host->topDialog()->objectName(), QStringLiteral("createAccountDialog"));
    }

    // The round add and withdraw buttons: Tab reaches them, they show their
    // ring, and Space and Enter press them.
    void smallButtonsFromTheKeyboard_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("add an entry") << 0 << "addTransactionButton"
                                      << "transactionDialog";
        QTest::newRow("withdraw from savings") << 3 << "withdrawButton"
                                               << "withdrawDialog";
    }
    void smallButtonsFromTheKeyboard()
    {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        openShellTab(tab);
        QTRY_VERIFY_WITH_TIMEOUT(find(button), 2000);
        QQuickItem *fab = find(button);
        QVERIFY2(tabTo(button), "Tab never reached the button");
        auto *mark = testsupport::findItem(fab, QStringLiteral("focusMark"));
        QVERIFY(mark);
        QVERIFY(mark->isVisible());
        QVERIFY(mark->property("border").value<QObject *>()->property("width").toReal() > 0);
        // Outside the button: the ring shows around it, not on its face.
        QVERIFY(mark->width() > fab->width());
        QCOMPARE(fab->width(), 40.0);

        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            press(key);
            QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 1, 2000);
            QCOMPARE(m_host->topDialog()->objectName(), dialog);
            press(Qt::Key_Escape);
            QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
            QCOMPARE(focused(), fab);
            // The keys came back from the keyboard's dialog: the ring with them.
            QVERIFY2(mark->isVisible(), "the focus ring is gone after the dialog closed");
        }
        // The ring is the keyboard's: focus taken by a click shows none.
        fab->setFocus(false);
        fab->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(fab->hasActiveFocus());
        QVERIFY(!mark->isVisible());
    }

    // In the date picker the arrows move the focused day, a day across and
    // a week up or down, into the months around it but never out of the
    // picker's range; Enter or Space picks it, and OK answers with it.
    void datePickerFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addColumn<QDate>("focusedDay");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("monthTitle");
        QTest::addColumn<Qt::Key>("pick");
        using K = QList<Qt::Key>;
        QTest::newRow("a day right") << "2024-02-20" << K{Qt::Key_Right} << QDate(2024, 2, 21)
                                     << "Wednesday, February 21, 2024"
                                     << "February 2024" << Qt::Key_Return;
        QTest::newRow("left into the month before")
            << "2024-03-01" << K{Qt::Key_Left} << QDate(2024, 2, 29)
            << "Thursday, February 29, 2024"
            << "February 2024" << Qt::Key_Space;
        QTest::newRow("down into the next month") << "2024-02-27" << K{Qt::Key_Down, Qt::Key_Down}
                                                  << QDate(2024, 3, 12) << "Tuesday, March 12, 2024"
                                                  << "March 2024" << Qt::Key_Enter;
        QTest::newRow("up into last year") << "2024-01-03" << K{Qt::Key_Up} << QDate(2023, 12, 27)
                                           << "Wednesday, December 27, 2023"
                                           << "December 2023" << Qt::Key_Return;
        QTest::newRow("right and back")
            << "2023-12-31" << K{Qt::Key_Right, Qt::Key_Left, Qt::Key_Right} << QDate(2024, 1, 1)
            << "Monday, January 1, 2024"
            << "January 2024" << Qt::Key_Space;
        QTest::newRow("a week before the first day stays")
            << "2000-01-03" << K{Qt::Key_Up, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}
            << QDate(2000, 1, 1) << "Saturday, January 1, 2000"
            << "January 2000" << Qt::Key_Return;
        QTest::newRow("past the last day stays")
            << "2099-12-31" << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Down} << QDate(2100, 1, 1)
            << "Friday, January 1, 2100"
            << "January 2100" << Qt::Key_Space;
    }
    void datePickerFromTheKeyboard()
    {
        QFETCH(QString, initial);
        QFETCH(QList<Qt::Key>, keys);
        QFETCH(QDate, focusedDay);
        QFETCH(QString, spoken);
        QFETCH(QString, monthTitle);
        QFETCH(Qt::Key, pick);
        auto answer = std::make_shared<QVariant>();
        open("DatePickerDialog",
             {{QStringLiteral("firstDate"), QStringLiteral("2000-01-01")},
              {QStringLiteral("lastDate"), QStringLiteral("2100-01-01")},
              {QStringLiteral("initialDate"), initial}},
             true, answer);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *picker = m_host->topDialog();
        QQuickItem *grid = testsupport::findItem(picker, QStringLiteral("monthGrid"));
        QVERIFY(grid);
        // The days have the keyboard as the picker opens, on the chosen day;
        // its ring waits for a key, as a mouse user needs none.
        QCOMPARE(focused(), grid);
        QQuickItem *start = keyboardDay(grid);
        QVERIFY(start);
        QVERIFY(start->property("selected").toBool());
        QVERIFY(!testsupport::findItem(start, QStringLiteral("focusMark"))->isVisible());
        const QString selectedBefore =
            testsupport::findItem(picker, QStringLiteral("selectedDateText"))
                ->property("text")
                .toString();

        for (const Qt::Key key : keys) {
            press(key);
        }
        QCOMPARE(focused(), grid);
        QCOMPARE(testsupport::findItem(picker, QStringLiteral("monthTitle"))
                     ->property("text")
                     .toString(),
                 monthTitle);
        QQuickItem *day = keyboardDay(grid);
        QVERIFY(day);
        QCOMPARE(testsupport::accessibleName(day), spoken);
        QCOMPARE(testsupport::accessibleName(grid), spoken);
        QVERIFY(testsupport::findItem(day, QStringLiteral("focusMark"))->isVisible());
        // Moving does not choose.
        QCOMPARE(testsupport::findItem(picker, QStringLiteral("selectedDateText"))
                     ->property("text")
                     .toString(),
                 selectedBefore);

        press(pick);
        QVERIFY(day->property("selected").toBool());
        QCOMPARE(m_host->openCount(), 1);
        QVERIFY2(tabTo(QStringLiteral("okButton"), 6), qPrintable(focusName()));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        QCOMPARE(answer->toString(), focusedDay.toString(Qt::ISODate));
    }

    // In an account, Tab reaches the back button and the five tabs in
    // order; Space on a tab shows it.
    void shellTabsFromTheKeyboard()
    {
        m_fixture->services().navigator()->push(
            {QStringLiteral("AccountShell"),
             {{QStringLiteral("accountId"), m_fixture->accountId(QStringLiteral("Everyday"))}}});
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("accountShell")), 2000);
        waitForPageSettled();

        // Round from the back button: the page, then the tabs.
        QStringList names = tabs(30);
        names = names.mid(names.indexOf(QStringLiteral("backButton")));
        QStringList reached;
        for (const QString &name : names) {
            if ((name == QLatin1String("backButton") ||
                 name.startsWith(QLatin1String("destination"))) &&
                !reached.contains(name)) {
                reached.append(name);
            }
        }
        const QStringList destinations{
            QStringLiteral("destinationAccount"), QStringLiteral("destinationAnalytics"),
            QStringLiteral("destinationCalendar"), QStringLiteral("destinationSavings"),
            QStringLiteral("destinationSettings")};
        QVERIFY2(reached == QStringList{QStringLiteral("backButton")} + destinations,
                 qPrintable(names.join(QLatin1Char(','))));

        QQuickItem *analytics = find(QStringLiteral("destinationAnalytics"));
        QQuickItem *press = testsupport::findItem(analytics, QStringLiteral("destinationPress"));
        QVERIFY(press);
        press->forceActiveFocus(Qt::TabFocusReason);
        this->press(Qt::Key_Space);
        auto *model = find(QStringLiteral("accountShell"))->property("model").value<QObject *>();
        QVERIFY(model);
        QTRY_COMPARE_WITH_TIMEOUT(model->property("index").toInt(), 1, 2000);
    }

    // Escape closes the top layer only: the open currency list, then the
    // dialog; what was typed stays until the dialog goes.
    void escapePeelsOneLayerAtATime()
    {
        find(QStringLiteral("createAccountPress"))->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        typeText(QStringLiteral("Trip"));
        press(Qt::Key_Tab);
        typeText(QStringLiteral("eur"));
        testsupport::spin();
        QQuickItem *picker =
            testsupport::findItem(m_host->topDialog(), QStringLiteral("currencyPicker"));
        QVERIFY(picker);
        QVERIFY(picker->property("listOpen").toBool());

        press(Qt::Key_Escape);
        QVERIFY(!picker->property("listOpen").toBool());
        QCOMPARE(m_host->openCount(), 1);
        QCOMPARE(testsupport::findItem(m_host->topDialog(), QStringLiteral("accountNameField"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Trip"));

        press(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        // The keyboard goes back to the button that opened it.
        QCOMPARE(nameOf(focused()), QStringLiteral("createAccountPress"));
    }

    // A page's drop-down list opens from the keyboard and holds it: the
    // arrows move in it, Escape closes the list alone and Enter picks; the
    // keyboard then goes back to the drop-down.
    void dropDownListsFromTheKeyboard_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("dropdown");
        QTest::newRow("analytics month") << 1 << "monthDropdown";
        QTest::newRow("entries category") << 0 << "categoryFilter";
    }
    void dropDownListsFromTheKeyboard()
    {
        QFETCH(int, tab);
        QFETCH(QString, dropdown);
        m_fixture->services().navigator()->push(
            {QStringLiteral("AccountShell"),
             {{QStringLiteral("accountId"), m_fixture->accountId(QStringLiteral("Everyday"))}}});
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("accountShell")), 2000);
        auto *model = find(QStringLiteral("accountShell"))->property("model").value<QObject *>();
        QVERIFY(model);
        QMetaObject::invokeMethod(model, "selectTab", Q_ARG(int, tab));
        QTRY_VERIFY_WITH_TIMEOUT(find(dropdown), 2000);
        waitForPageSettled();
        QQuickItem *opener =
            testsupport::findItem(find(dropdown), QStringLiteral("dropdownOpener"));
        QVERIFY(opener);
        QQuickItem *popupLayer = find(QStringLiteral("popupLayer"));
        QVERIFY(popupLayer);
        const QString before = find(dropdown)->property("currentText").toString() +
                               find(dropdown)->property("text").toString();

        opener->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY2_WITH_TIMEOUT(focused() == opener, qPrintable(nameOf(focused())), 2000);
        press(Qt::Key_Space);
        QVERIFY2(inside(focused(), popupLayer), qPrintable(nameOf(focused())));
        press(Qt::Key_Down);
        QVERIFY(inside(focused(), popupLayer));
        press(Qt::Key_Escape);
        QCOMPARE(focused(), opener);
        QVERIFY(find(QStringLiteral("accountShell")));
        QCOMPARE(find(dropdown)->property("currentText").toString() +
                     find(dropdown)->property("text").toString(),
                 before);

        press(Qt::Key_Return);
        QVERIFY(inside(focused(), popupLayer));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        testsupport::spin();
        QCOMPARE(focused(), opener);
        QTRY_VERIFY_WITH_TIMEOUT(find(dropdown)->property("currentText").toString() +
                                         find(dropdown)->property("text").toString() !=
                                     before,
                                 2000);
    }

    // Escape and Alt+Left leave the account and the Recurring Log as the
    // back arrow does.
    void escapeGoesBack_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("account, Escape") << "accountShell" << int(Qt::Key_Escape) << 0;
        QTest::newRow("account, Alt+Left")
            << "accountShell" << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("recurring log, Escape") << "recurringLogPage" << int(Qt::Key_Escape) << 0;
        QTest::newRow("recurring log, Alt+Left")
            << "recurringLogPage" << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void escapeGoesBack()
    {
        QFETCH(QString, page);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        openShellTab(0);
        if (page == QLatin1String("recurringLogPage")) {
            auto *model = find(QStringLiteral("accountPage"))->property("model").value<QObject *>();
            QVERIFY(model);
            QMetaObject::invokeMethod(model, "openRecurringLog");
            QTRY_VERIFY_WITH_TIMEOUT(find(page), 2000);
            waitForPageSettled();
        }
        auto *navigator = m_fixture->services().navigator();
        const int depth = navigator->depth();
        // Wherever the keys are on the page.
        QVERIFY2(tabTo(QStringLiteral("backButton")), qPrintable(focusName()));
        press(Qt::Key_Tab);
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE_WITH_TIMEOUT(navigator->depth(), depth - 1, 2000);
    }

    // Enter in the entry editor's one-line fields saves, as Save does.
    void enterSavesTheEntry_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("recurring");
        QTest::newRow("amount") << "amountField" << false;
        QTest::newRow("title") << "titleField" << false;
        QTest::newRow("interval") << "intervalField" << true;
    }
    void enterSavesTheEntry()
    {
        QFETCH(QString, field);
        QFETCH(bool, recurring);
        openShellTab(0);
        QVERIFY(tabTo(QStringLiteral("addTransactionButton")));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *dialog = m_host->topDialog();
        auto typeIn = [&](const char *name, const QString &text) {
            QQuickItem *input = testsupport::findItem(dialog, QString::fromLatin1(name));
            QVERIFY(input);
            input->forceActiveFocus(Qt::TabFocusReason);
            typeText(text);
        };
        // Income, by its box.
        QQuickItem *income = testsupport::findByType(
            testsupport::findItem(dialog, QStringLiteral("categoryTileIncome")), "QQuickCheckBox");
        QVERIFY(income);
        income->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        typeIn("amountField", QStringLiteral("12"));
        typeIn("titleField", QStringLiteral("Lunch"));
        if (recurring) {
            testsupport::findItem(dialog, QStringLiteral("recurringBox"))
                ->forceActiveFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
            typeIn("intervalField", QStringLiteral("7"));
        }
        auto &account =
            m_fixture->providers().accountState(m_fixture->accountId(QStringLiteral("Everyday")));
        const qsizetype entries = account.transactions().size();
        testsupport::findItem(dialog, field)->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(account.transactions().size(), entries + 1, 2000);
    }

    // Enter in the withdraw amount withdraws.
    void enterWithdraws()
    {
        openShellTab(3);
        QVERIFY(tabTo(QStringLiteral("withdrawButton")));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QCOMPARE(focusName(), QStringLiteral("amountField"));
        typeText(QStringLiteral("1"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
    }

    // The calendar's keys start on today, where the view is; the day opens
    // with its Close button under the keys.
    void calendarStartsOnToday()
    {
        openShellTab(2);
        // The frame after which the page scrolls to today.
        m_fixture->clock().runFrame();
        testsupport::spin();
        QVERIFY(tabTo(QStringLiteral("dayGrid")));
        QQuickItem *grid = find(QStringLiteral("dayGrid"));
        auto *current = grid->property("currentItem").value<QQuickItem *>();
        QVERIFY(current);
        QVERIFY(current->property("today").toBool());
        const QRectF shown =
            current->mapRectToItem(grid, QRectF(0, 0, current->width(), current->height()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= grid->height(), "today is off screen");
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QCOMPARE(m_host->topDialog()->objectName(), QStringLiteral("calendarDayDialog"));
        QCOMPARE(focusName(), QStringLiteral("closeButton"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
    }

    // Tab into the entries lands on the top row, the newest: also after an
    // entry came in above the row that was current.
    void entriesStartAtTheTop_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("as the page opens") << false;
        QTest::newRow("after a new entry") << true;
    }
    void entriesStartAtTheTop()
    {
        QFETCH(bool, added);
        openShellTab(0);
        QQuickItem *list = find(QStringLiteral("entryList"));
        QVERIFY(list);
        const int count = list->property("count").toInt();
        QVERIFY(count > 3);
        if (added) {
            ledger::AccountsStore::EntryValues values;
            values.category = ledger::TransactionCategory::Spend;
            values.amount = 3;
            values.title = QStringLiteral("Newest");
            values.date = m_fixture->clock().now();
            app::startFlow([](ledger::AccountsStore *store, QString id,
                              ledger::AccountsStore::EntryValues v) -> QCoro::Task<void> {
                co_await store->addTransaction(std::move(id), std::move(v));
            }(&m_fixture->store(), m_fixture->accountId(QStringLiteral("Everyday")), values));
            QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), count + 1, 2000);
            testsupport::spin();
        }
        QVERIFY(tabTo(QStringLiteral("entryList")));
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        auto *row = list->property("currentItem").value<QQuickItem *>();
        QVERIFY(row);
        QVERIFY(inside(focused(), list));
        if (added) {
            QCOMPARE(row->property("title").toString(), QStringLiteral("Newest"));
        }
        const QRectF shown = row->mapRectToItem(list, row->boundingRect());
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= list->height(), "the row is off screen");
    }

    // The month and year lists go to their ends with Home and End, a list's
    // height with Page Up and Down, and to a month by its first letter.
    void pageMenuKeys_data()
    {
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addColumn<QString>("expected");
        using K = QList<Qt::Key>;
        QTest::newRow("End") << K{Qt::Key_End} << "last";
        QTest::newRow("End, Home") << K{Qt::Key_End, Qt::Key_Home} << "first";
        QTest::newRow("Page Down") << K{Qt::Key_Home, Qt::Key_PageDown} << "page";
        QTest::newRow("Page Down, Page Up")
            << K{Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageUp} << "first";
        QTest::newRow("a letter") << K{Qt::Key_Home, Qt::Key_M} << "m";
        QTest::newRow("the letter again") << K{Qt::Key_Home, Qt::Key_M, Qt::Key_M} << "m twice";
    }
    void pageMenuKeys()
    {
        QFETCH(QList<Qt::Key>, keys);
        QFETCH(QString, expected);
        openShellTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("monthDropdown")), 2000);
        QQuickItem *dropdown = find(QStringLiteral("monthDropdown"));
        testsupport::findItem(dropdown, QStringLiteral("dropdownOpener"))
            ->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        QQuickItem *list =
            testsupport::findByType(find(QStringLiteral("popupLayer")), "QQuickListView");
        QVERIFY(list && inside(focused(), list));
        const QVariantList choices = dropdown->property("choices").toList();
        QVERIFY(choices.size() > 8);
        for (const Qt::Key key : keys) {
            press(key);
        }
        const int at = list->property("currentIndex").toInt();
        const QString text = choices.value(at).toMap().value(QStringLiteral("text")).toString();
        if (expected == QLatin1String("first")) {
            QCOMPARE(at, 0);
        } else if (expected == QLatin1String("last")) {
            QCOMPARE(at, choices.size() - 1);
        } else if (expected == QLatin1String("page")) {
            QVERIFY2(at > 1 && at < choices.size() - 1, qPrintable(QString::number(at)));
        } else {
            // The first and second choice after the top that start with M.
            QList<int> starting;
            for (int i = 1; i < choices.size(); ++i) {
                if (choices.at(i)
                        .toMap()
                        .value(QStringLiteral("text"))
                        .toString()
                        .startsWith(QLatin1Char('M'))) {
                    starting.append(i);
                }
            }
            QVERIFY2(starting.size() >= 2, "the fixture's months hold fewer than two M's");
            QVERIFY2(text.startsWith(QLatin1Char('M')), qPrintable(text));
            QCOMPARE(at, starting.at(expected == QLatin1String("m") ? 0 : 1));
        }
        press(Qt::Key_Escape);
    }

    // Down opens the currency list again after Escape closed it.
    void downReopensTheCurrencyList()
    {
        find(QStringLiteral("createAccountPress"))->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        press(Qt::Key_Tab);
        typeText(QStringLiteral("eur"));
        QQuickItem *picker =
            testsupport::findItem(m_host->topDialog(), QStringLiteral("currencyPicker"));
        QVERIFY(picker->property("listOpen").toBool());
        press(Qt::Key_Escape);
        QVERIFY(!picker->property("listOpen").toBool());
        press(Qt::Key_Down);
        QVERIFY(picker->property("listOpen").toBool());
        QCOMPARE(m_host->openCount(), 1);
    }

    // The recovery chooser: its first option has the keys, the arrows move
    // between the options and Enter chooses.
    void recoveryChooserFromTheKeyboard()
    {
        auto answer = std::make_shared<QVariant>();
        open("RecoverAccountDialog", forAccount("Private"), true, answer);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QCOMPARE(focusName(), QStringLiteral("pinOption"));
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("googleOption"));
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("pinOption"));
        press(Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("cancelOption"));
        press(Qt::Key_Up);
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 0, 2000);
        QCOMPARE(answer->toString(), QStringLiteral("google"));
    }

    // A policy text scrolls by the keys it has as it opens.
    void policyTextScrollsByKeys()
    {
        open("PolicyDialog",
             {{QStringLiteral("accountId"), m_fixture->accountId(QStringLiteral("Everyday"))},
              {QStringLiteral("title"), QStringLiteral("Terms of Service")},
              {QStringLiteral("text"), QStringLiteral("Line\n").repeated(200)}});
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *scroll =
            testsupport::findItem(m_host->topDialog(), QStringLiteral("policyScroll"));
        QVERIFY(scroll);
        QCOMPARE(focused(), scroll);
        const qreal top = scroll->property("contentY").toReal();
        press(Qt::Key_Down);
        const qreal down = scroll->property("contentY").toReal();
        QVERIFY(down > top);
        press(Qt::Key_PageDown);
        QVERIFY(scroll->property("contentY").toReal() > down + 100);
        press(Qt::Key_End);
        const qreal end = scroll->property("contentY").toReal();
        QCOMPARE(end, scroll->property("originY").toReal() +
                          scroll->property("contentHeight").toReal() - scroll->height());
        press(Qt::Key_Home);
        QCOMPARE(scroll->property("contentY").toReal(), top);
    }

    // A dialog that a tap outside cannot close ignores Escape too.
    void escapeLeavesANonDismissibleDialog()
    {
        open("PasswordAuthDialog", forAccount("Private"), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        press(Qt::Key_Escape);
        QVERIFY2(testsupport::nextFrameDrawn(m_window), "no frame was drawn after Escape");
        QCOMPARE(m_host->openCount(), 1);
    }

    // Under the PIN dialog the unlock dialog's "Forgot?" had the focus: no
    // key reaches it, and Tab goes round the PIN dialog only.
    void keysNeverReachUnderADialog()
    {
        open("PasswordAuthDialog", forAccount("Private"), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->topDialog(), 2000);
        QQuickItem *forgot =
            testsupport::findItem(m_host->topDialog(), QStringLiteral("forgotButton"));
        QVERIFY(forgot);
        forgot->forceActiveFocus(Qt::TabFocusReason);
        QSignalSpy opened(m_host, &app::DialogHost::opened);

        open("RecoveryPinDialog", forAccount("Private"));
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 2, 2000);
        QQuickItem *pin = m_host->topDialog();
        press(Qt::Key_Space);
        for (int i = 0; i < 6; ++i) {
            press(Qt::Key_Tab);
            QVERIFY2(inside(focused(), pin), qPrintable(nameOf(focused())));
        }
        for (int i = 0; i < 6; ++i) {
            press(Qt::Key_Backtab);
            QVERIFY2(inside(focused(), pin), qPrintable(nameOf(focused())));
        }
        // Even with the focus taken from it, the next key goes to the dialog.
        forgot->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        QVERIFY(inside(focused(), pin));
        QCOMPARE(opened.count(), 1); // the PIN dialog alone
        QCOMPARE(m_host->openCount(), 2);

        // Closing the PIN dialog hands the keyboard back to "Forgot?".
        QMetaObject::invokeMethod(pin, "close", Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openCount(), 1, 2000);
        QCOMPARE(focused(), forgot);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
