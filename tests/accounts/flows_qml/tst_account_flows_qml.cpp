// The account flows through their real dialogs: each dialog is opened by the
// app's own dialog host, its fields are filled with key events, its buttons
// are clicked with the mouse, and the store is checked afterwards.
#include "accounts/pages/account_page_model.h"
#include "accounts/pages/calendar_view_model.h"
#include "accounts/pages/recurring_log_model.h"
#include "accounts/pages/savings_ledger_view_model.h"
#include "accounts/pages/settings_page_model.h"
#include "accounts/view_model/account_theme.h"
#include "accounts/widgets/create_account_controller.h"
#include "app/app.h"
#include "app_root_support.h"
#include "counting_sponsored.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "qml_flow_support.h"
#include "vellum/app.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using ledger::TransactionCategory;
using ledger::TransactionEntry;
using testsupport::button;
using testsupport::click;
using testsupport::input;
using testsupport::typeInto;

// Runs the app's account flows as a user would and compares what reaches the store with what was
// typed. One shown app, m_app, serves the whole run, so changes made by one test are there for the
// next. A test builds a page model for an account, starts one of its flows, waits for the dialog
// by object name, fills and clicks it, and waits in ended() before it reads the entries or
// accounts back. After each test, cleanup() makes sure that no dialog stays open.
class TestAccountFlowsQml : public QObject
{
    Q_OBJECT

    testsupport::ShownRoot m_app;

    ledger::AccountsStore &store() { return m_app.fixture->store(); }
    QString id(const char *name) { return m_app.fixture->accountId(QString::fromUtf8(name)); }
    QStringList messages() { return m_app.fixture->services().messages()->history(); }

    // Waits for the dialog with this object name and gives null if it does not come in time, so
    // the tests check the result before using it.
    QQuickItem *dialog(const char *objectName)
    {
        return testsupport::waitForDialog(*m_app.host, QString::fromLatin1(objectName));
    }
    std::optional<TransactionEntry> entryTitled(const QString &accountId, const QString &title)
    {
        // Returns a copy of the first entry with the title, so a test has to look it up again
        // after an edit to see the new values.
        for (const TransactionEntry &e :
             m_app.fixture->providers().accountState(accountId).transactions()) {
            if (e.title() == title) {
                return e;
            }
        }
        return std::nullopt;
    }
    // A page's model on the account, drawing its dialogs in the account's
    // colours as the page does.
    template<typename Model> std::unique_ptr<Model> model(const QString &accountId)
    {
        auto m = std::make_unique<Model>();
        m->setServices(&m_app.fixture->services());
        m->setAccountId(accountId);
        // Decided at compile time: models without setColors() skip the block. The theme is a child
        // of the model and is deleted with it.
        if constexpr (requires { m->setColors(nullptr); }) {
            auto *theme = new app::AccountTheme(m.get());
            theme->setServices(&m_app.fixture->services());
            theme->setAccountId(accountId);
            m->setColors(theme->colors());
        }
        return m;
    }
    // The flow ran to its end and every dialog it opened has gone.
    bool ended(const std::shared_ptr<testsupport::RunningFlow> &flow)
    {
        // Both conditions are needed: a finished flow alone does not show that its dialogs have
        // gone, and one still open would be in the way of the next test.
        return testsupport::waitUntil([&] { return flow->done && m_app.host->openCount() == 0; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.show(std::make_unique<screens::ScreenFixture>(
            QStringLiteral("demo"), screens::ScreenFixture::defaultNow(), nullptr,
            std::make_shared<testsupport::CountingSponsored>())));
        // Cuts the display time of a message to 1 ms, so that a test waiting for one is not held
        // up by those before it.
        app::setDisplayMsForTesting(*m_app.fixture->services().messages(), 1);
    }
    // Qt Test calls this after each test function and data row, also a failed one, so a dialog
    // left behind is reported and does not block the next test.
    void cleanup() { QVERIFY2(m_app.closeLeftDialogs(), "a dialog was left open"); }
    void cleanupTestCase() { m_app.release(); }

    void createAccount()
    {
        app::CreateAccountController controller;
        controller.setServices(&m_app.fixture->services());
        auto flow = testsupport::startFlow(controller.run());
        QQuickItem *d = dialog("createAccountDialog");
        QVERIFY2(d, "the create dialog did not open within 3 s");
        // The outer blanks must be dropped on saving: the account is expected as "Travel".
        QVERIFY(typeInto(input(d, "accountNameField"), QStringLiteral("  Travel  ")));
        QQuickItem *currency = input(d, "currencyField");
        QVERIFY(typeInto(currency, QStringLiteral("EUR")));
        // Return takes the typed currency as the field's choice before the button is clicked.
        QTest::keyClick(currency->window(), Qt::Key_Return);
        QVERIFY(click(testsupport::findByAccessibleName(d, QStringLiteral("Create"))));
        QVERIFY2(ended(flow), "the create flow did not end within 3 s");
        const auto accounts = store().accounts();
        QCOMPARE(accounts.last().name(), QStringLiteral("Travel"));
        QCOMPARE(accounts.last().currency(), QStringLiteral("EUR"));
        // The tests share one running app, so this puts it back on the home page for those that
        // follow.
        m_app.fixture->services().navigator()->replaceWithHome();
    }

    // Rename and currency change, the answer the broken dialog never gave.
    void editAccount()
    {
        auto page = model<app::SettingsPageModel>(id("Holiday fund"));
        auto flow = testsupport::startFlow(page->editFlow());
        QQuickItem *d = dialog("editAccountDialog");
        QVERIFY2(d, "the edit dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "nameField"), QStringLiteral("Summer ")));
        QQuickItem *currency = input(d, "currencyField");
        QVERIFY(typeInto(currency, QStringLiteral("JPY")));
        QTest::keyClick(currency->window(), Qt::Key_Return);
        QVERIFY(click(button(d, "updateButton")));
        QVERIFY2(ended(flow), "the edit flow did not end within 3 s");
        const auto account = store().byId(id("Holiday fund"));
        QCOMPARE(account->name(), QStringLiteral("Summer"));
        QCOMPARE(account->currency(), QStringLiteral("JPY"));
        QCOMPARE(messages().last(), QStringLiteral("Account updated successfully"));
    }

    void deleteAccount()
    {
        // A separate account is created here, so that the deletion takes none of the demo accounts
        // the other tests look up by name.
        const QString travel =
            ledger::waitForTask(store().createAccount(QStringLiteral("Old"), QStringLiteral("USD")))
                .id();
        auto page = model<app::SettingsPageModel>(travel);
        auto flow = testsupport::startFlow(page->deleteFlow());
        QQuickItem *d = dialog("confirmDeleteDialog");
        QVERIFY2(d, "the confirmation did not open within 3 s");
        // The red button lines up with the message's right edge (24 in from
        // the card's), not 8 from the card's edge.
        QQuickItem *red = button(d, "deleteButton");
        QQuickItem *text = testsupport::findByName(d, QStringLiteral("confirmDeleteMessage"));
        QVERIFY(red && text);
        // Compares the right edges in scene coordinates, rounded to whole pixels because a layout
        // can place items at fractions of one.
        QCOMPARE(qRound(red->mapToScene(QPointF(red->width(), 0)).x()),
                 qRound(text->mapToScene(QPointF(text->width(), 0)).x()));
        QVERIFY(click(red));
        QVERIFY2(testsupport::waitUntil([&] { return !store().byId(travel); }),
                 "the account was not deleted within 3 s");
        QVERIFY(ended(flow));
        QVERIFY(testsupport::waitUntil(
            [&] { return messages().last() == QLatin1String("Account deleted successfully"); }));
    }

    // Adding with an interval and an amount with decimals, then editing the
    // entry: each number reaches the store as typed.
    void entryEditorAddAndEdit()
    {
        const QString everyday = id("Everyday");
        auto page = model<app::AccountPageModel>(everyday);
        auto adding = testsupport::startFlow(page->addFlow());
        QQuickItem *d = dialog("transactionDialog");
        QVERIFY2(d, "the entry editor did not open within 3 s");
        QVERIFY(click(testsupport::findByAccessibleName(d, QStringLiteral("Spend"))));
        QVERIFY(typeInto(input(d, "amountField"), QStringLiteral("1234.56")));
        // The comma is put in while typing, so the field's text has to be read without it to give
        // the 1234.56 expected in the store.
        QCOMPARE(input(d, "amountField")->property("text").toString(), QStringLiteral("1,234.56"));
        QVERIFY(typeInto(input(d, "titleField"), QStringLiteral("Gym")));
        QVERIFY(click(button(d, "recurringBox")));
        QVERIFY(typeInto(input(d, "intervalField"), QStringLiteral("14")));
        QVERIFY(click(button(d, "saveButton")));
        QVERIFY2(ended(adding), "the editor did not close within 3 s");
        auto gym = entryTitled(everyday, QStringLiteral("Gym"));
        QVERIFY(gym);
        QCOMPARE(gym->category(), TransactionCategory::Spend);
        QCOMPARE(gym->amount(), 1234.56);
        QVERIFY(gym->recurring());
        QCOMPARE(gym->recurrenceDays(), qint64(14));

        // The second dialog has the same object name as the first, so the first must have gone
        // before this point, or dialog() could return the old one.
        auto editing = testsupport::startFlow(page->editFlow(gym->id()));
        d = dialog("transactionDialog");
        QVERIFY2(d, "the entry editor did not open within 3 s");
        QCOMPARE(input(d, "intervalField")->property("text").toString(), QStringLiteral("14"));
        QVERIFY(typeInto(input(d, "amountField"), QStringLiteral("99.5")));
        QVERIFY(typeInto(input(d, "intervalField"), QStringLiteral("7")));
        QVERIFY(click(button(d, "saveButton")));
        QVERIFY2(ended(editing), "the editor did not close within 3 s");
        // The copy in gym dates from before the edit and would still hold 1234.56 and 14 days.
        gym = entryTitled(everyday, QStringLiteral("Gym"));
        QCOMPARE(gym->amount(), 99.5);
        QCOMPARE(gym->recurrenceDays(), qint64(7));
        QVERIFY(gym->recurring());
    }

    // The field shows the amount rounded to two decimals; a save that leaves
    // it as shown keeps the stored amount.
    void titleOnlyEditKeepsTheAmount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        // 7.499 rounds to 7.50 and is shown without the last zero; 999999.999 carries over into a
        // seventh digit. Saving the text shown would store 7.5 and 1,000,000.
        QTest::newRow("7.499") << 7.499 << "7.5";
        QTest::newRow("just under a million") << 999999.999 << "1,000,000";
    }
    void titleOnlyEditKeepsTheAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        const QString everyday = id("Everyday");
        // The entry goes straight into the store, with a third decimal that the field does not
        // show.
        ledger::AccountsStore::EntryValues values;
        values.category = TransactionCategory::Spend;
        values.amount = amount;
        values.title = QStringLiteral("Odd amount");
        values.date = m_app.fixture->services().clock().now();
        const QString entryId = ledger::waitForTask(store().addTransaction(everyday, values));
        auto page = model<app::AccountPageModel>(everyday);
        auto editing = testsupport::startFlow(page->editFlow(entryId));
        QQuickItem *d = dialog("transactionDialog");
        QVERIFY2(d, "the entry editor did not open within 3 s");
        QCOMPARE(input(d, "amountField")->property("text").toString(), shown);
        QVERIFY(typeInto(input(d, "titleField"), QStringLiteral("Odd amount, renamed")));
        QVERIFY(click(button(d, "saveButton")));
        QVERIFY2(ended(editing), "the editor did not close within 3 s");
        const auto edited = entryTitled(everyday, QStringLiteral("Odd amount, renamed"));
        QVERIFY(edited);
        QCOMPARE(edited->id(), entryId);
        // QCOMPARE allows doubles a relative difference of about 1e-12. In the second row the
        // stored and the shown amount are 0.001 apart in a million, or 1e-9, so a rounded save is
        // still caught.
        QCOMPARE(edited->amount(), amount);
        // Both rows use the same titles, so the entry is removed; left in place, it could be found
        // by entryTitled() in the next row.
        m_app.fixture->providers().accountState(everyday).deleteTransaction(entryId);
    }

    void recurringLogEdit()
    {
        const QString everyday = id("Everyday");
        const auto rent = entryTitled(everyday, QStringLiteral("Rent"));
        QVERIFY(rent && rent->recurring());
        auto log = model<app::RecurringLogModel>(everyday);
        auto flow = testsupport::startFlow(log->editFlow(rent->id()));
        QQuickItem *d = dialog("transactionDialog");
        QVERIFY2(d, "the entry editor did not open within 3 s");
        QCOMPARE(input(d, "intervalField")->property("text").toString(), QStringLiteral("30"));
        // Changes nothing but the interval, from the demo's 30 days to 14; the amount and creation
        // time checked at the end must come through the editor untouched.
        QVERIFY(typeInto(input(d, "intervalField"), QStringLiteral("14")));
        QVERIFY(click(button(d, "saveButton")));
        QVERIFY2(ended(flow), "the editor did not close within 3 s");
        const auto after = entryTitled(everyday, QStringLiteral("Rent"));
        QCOMPARE(after->recurrenceDays(), qint64(14));
        QCOMPARE(after->amount(), rent->amount());
        QCOMPARE(after->createdAt(), rent->createdAt());
    }

    void withdrawAndEditWithdrawal()
    {
        const QString everyday = id("Everyday");
        auto savings = model<app::SavingsLedgerViewModel>(everyday);
        auto withdrawing = testsupport::startFlow(savings->showWithdrawDialog());
        QQuickItem *d = dialog("withdrawDialog");
        QVERIFY2(d, "the withdraw dialog did not open within 3 s");
        QVERIFY(typeInto(input(d, "amountField"), QStringLiteral("40")));
        // Stored as "withdraw: bike": the note is trimmed and gets the prefix. The edit dialog
        // shows "bike" without it, and saving puts it back once, so an edit must not double it.
        QVERIFY(typeInto(input(d, "noteField"), QStringLiteral(" bike ")));
        QVERIFY(click(button(d, "confirmButton")));
        QVERIFY2(ended(withdrawing), "the withdraw dialog did not close within 3 s");
        const auto entries = m_app.fixture->providers().accountState(everyday).transactions();
        const TransactionEntry added = entries.first();
        QCOMPARE(added.title(), QStringLiteral("Savings Withdrawal"));
        QCOMPARE(added.amount(), 40.0);
        QCOMPARE(added.note(), QStringLiteral("withdraw: bike"));

        // One flow runs through both dialogs, the options first and then, after the edit button,
        // the editor, so ended() is awaited once at the end.
        auto editing = testsupport::startFlow(savings->showWithdrawalOptions(added.id()));
        d = dialog("withdrawalOptionsDialog");
        QVERIFY2(d, "the withdrawal's options did not open within 3 s");
        QVERIFY(click(button(d, "editButton")));
        d = dialog("editWithdrawalDialog");
        QVERIFY2(d, "the edit dialog did not open within 3 s");
        QCOMPARE(input(d, "noteField")->property("text").toString(), QStringLiteral("bike"));
        QVERIFY(typeInto(input(d, "amountField"), QStringLiteral("65")));
        QVERIFY(typeInto(input(d, "noteField"), QStringLiteral("bike repair")));
        QVERIFY(click(button(d, "confirmButton")));
        QVERIFY2(ended(editing), "the edit flow did not end within 3 s");
        const auto edited = entryTitled(everyday, QStringLiteral("Savings Withdrawal"));
        // The id must be the same, which shows that the entry was changed in place and not
        // replaced by a new one.
        QCOMPARE(edited->id(), added.id());
        QCOMPARE(edited->amount(), 65.0);
        QCOMPARE(edited->note(), QStringLiteral("withdraw: bike repair"));
    }

    void calendarDayDialog()
    {
        const QString everyday = id("Everyday");
        const auto salary = entryTitled(everyday, QStringLiteral("Salary"));
        QVERIFY(salary);
        auto calendar = model<app::CalendarViewModel>(everyday);
        // Opens the day taken from the salary entry itself, so the test does not depend on a fixed
        // date in the demo data.
        auto flow = testsupport::startFlow(
            calendar->showDayEntriesDialog(salary->createdAt().toQDateTime().date()));
        QQuickItem *d = dialog("calendarDayDialog");
        QVERIFY2(d, "the day's dialog did not open within 3 s");
        // The row is found by the start of its accessible name, title then category, and the
        // amount is checked at the end of that name, without decimals for a whole sum.
        QQuickItem *row = testsupport::findVisible(d, [](QQuickItem *i) {
            return testsupport::accessibleName(i).startsWith(QLatin1String("Salary, Income"));
        });
        QVERIFY2(row, "the day's dialog does not list the salary");
        QVERIFY(testsupport::accessibleName(row).endsWith(QLatin1String("$3,200")));
        QVERIFY(click(button(d, "closeButton")));
        QVERIFY2(ended(flow), "the day's dialog did not close within 3 s");
    }
};

QTEST_MAIN(TestAccountFlowsQml)
#include "tst_account_flows_qml.moc"
