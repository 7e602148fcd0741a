// The entry editor: its fields when adding and editing, the save checks in
// their order, the interval kept while hidden and the date picker's range.
#include "counting_sponsored.h"
#include "ledger/store/accounts_store.h"
#include "accounts/widgets/date_picker_model.h"
#include "accounts/widgets/entry_editor_flow.h"
#include "accounts/widgets/transaction_form.h"
#include "fixture/screen_fixture.h"
#include "scripted_dialog_host.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/wait_for_task.h"

#include <QTest>

using app::TransactionForm;
using ledger::DateTime;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

// Builds a spending entry whose fields are fixed except for those under test. The creation time
// fills both date arguments, and the interval defaults to 30 days.
TransactionEntry entry(double amount, DateTime createdAt, bool recurring = false, qint64 days = 30)
{
    return TransactionEntry(QStringLiteral("1700000000000000"), TransactionCategory::Spend, amount,
                            QStringLiteral("Rent"), QStringLiteral("Flat"), createdAt, createdAt,
                            recurring, days);
}

// Takes the parts as local time, so the expected values follow the time zone of the machine, like
// the local midnight a picked day stands for.
DateTime local(int y, int m, int d, int h = 0, int min = 0)
{
    return DateTime::fromQDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

using EntryValues = ledger::AccountsStore::EntryValues;

// What "Save" hands the flow; nothing when it refused.
std::optional<EntryValues> saved(TransactionForm &form)
{
    // An invalid variant is the form's refusal, which the callers see as an empty optional.
    const QVariant result = form.save();
    if (!result.isValid()) {
        return std::nullopt;
    }
    // On failure QCOMPARE expands to a bare return, which does not compile in a function that
    // returns a value. The lambda gives it a void function to leave; the failure is recorded all
    // the same and the code goes on to the conversion.
    [&] { QCOMPARE(result.metaType(), QMetaType::fromType<EntryValues>()); }();
    return result.value<EntryValues>();
}

} // namespace

class TestEntryEditor : public QObject
{
    Q_OBJECT

    struct Editor
    {
        // The dialog host is declared before the fixture that takes it. The form is last, so it
        // goes first on destruction, before the services it points to.
        testsupport::ScriptedDialogHost *dialogs = new testsupport::ScriptedDialogHost;
        screens::ScreenFixture fixture{QStringLiteral("empty"),
                                       screens::ScreenFixture::defaultNow(), dialogs,
                                       std::make_shared<testsupport::CountingSponsored>()};
        TransactionForm form;

        // Without an entry the form is in adding mode, with one in editing mode. The constructor
        // fills the form directly and takes the fixture's clock as the present, so the default
        // date is predictable.
        explicit Editor(const std::optional<TransactionEntry> &e = std::nullopt,
                        const QString &currency = QStringLiteral("USD"))
        {
            form.setServices(&fixture.services());
            form.fill(currency, e, fixture.services().clock().now());
        }
        QStringList messages() { return fixture.services().messages()->history(); }
    };

private slots:
    void saveChecks_data()
    {
        // A category of -1 means that none is picked. In rows with a message the form must refuse,
        // and the two saved columns are not looked at.
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("recurring");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("savedAmount");
        QTest::addColumn<qint64>("savedDays");

        const QString none;
        QTest::newRow("no category comes first") << -1 << "12" << false << "30"
                                                 << "Select a category" << 0.0 << qint64(0);
        // With both faults present just the category is reported, which fixes the order of the
        // checks.
        QTest::newRow("no category, no amount") << -1 << "" << false << "30"
                                                << "Select a category" << 0.0 << qint64(0);
        QTest::newRow("empty amount") << 0 << "" << false << "30"
                                      << "Enter a valid amount" << 0.0 << qint64(0);
        QTest::newRow("zero") << 1 << "0" << false << "30"
                              << "Enter a valid amount" << 0.0 << qint64(0);
        QTest::newRow("zero with decimals") << 1 << "0.00" << false << "30"
                                            << "Enter a valid amount" << 0.0 << qint64(0);
        QTest::newRow("a lone comma") << 1 << "," << false << "30"
                                      << "Enter a valid amount" << 0.0 << qint64(0);
        QTest::newRow("a lone point") << 1 << "." << false << "30"
                                      << "Enter a valid amount" << 0.0 << qint64(0);
        // The largest double is about 1.8e308, a number of 309 digits, so 400 nines overflow to
        // infinity and must be refused.
        QTest::newRow("400 digits: not a finite number")
            << 2 << QString(400, QLatin1Char('9')) << false << "30"
            << "Enter a valid amount" << 0.0 << qint64(0);
        // One digit and 133 groups of three make 400 digits again, this time with commas. Removing
        // the commas must not get round the limit.
        QTest::newRow("400 digits grouped")
            << 2 << ("1" + QString(",999").repeated(133)) << false << "30"
            << "Enter a valid amount" << 0.0 << qint64(0);
        QTest::newRow("grouped with decimals")
            << 0 << "1,234.5" << false << "30" << none << 1234.5 << qint64(30);
        // A point after digits is accepted, "12." being 12, while the lone point above is not a
        // number.
        QTest::newRow("a trailing point") << 0 << "12." << true << "7" << none << 12.0 << qint64(7);
        // An empty interval falls back to 30 days, whether or not the entry recurs, as the next
        // row shows.
        QTest::newRow("empty interval, recurring")
            << 2 << "5" << true << "" << none << 5.0 << qint64(30);
        QTest::newRow("empty interval, not recurring")
            << 2 << "5" << false << "" << none << 5.0 << qint64(30);
        // Zero is a number that can be read, so it is handed on unchanged; the fallback to 30 is
        // for text that gives no number.
        QTest::newRow("interval 0 passed on")
            << 2 << "5" << true << "0" << none << 5.0 << qint64(0);
        // A qint64 has at most 19 digits, so 30 nines cannot be read and the interval becomes 30.
        QTest::newRow("interval beyond 64 bits")
            << 2 << "5" << true << QString(30, QLatin1Char('9')) << none << 5.0 << qint64(30);
    }
    void saveChecks()
    {
        QFETCH(int, category);
        QFETCH(QString, amount);
        QFETCH(bool, recurring);
        QFETCH(QString, interval);
        QFETCH(QString, message);
        QFETCH(double, savedAmount);
        QFETCH(qint64, savedDays);

        Editor e;
        // For -1 nothing is toggled, which leaves the form without a category as it was when
        // opened.
        if (category >= 0) {
            e.form.toggleCategory(category);
        }
        e.form.setAmountText(amount);
        e.form.setRecurring(recurring);
        e.form.setRecurrenceText(interval);
        e.form.setTitle(QStringLiteral(" Lunch "));
        const auto values = saved(e.form);
        if (!message.isEmpty()) {
            QVERIFY(!values);
            // Comparing the whole history also proves that a refusal gives one message and not one
            // per fault.
            QCOMPARE(e.messages(), QStringList{message});
            return;
        }
        QVERIFY(e.messages().isEmpty());
        QVERIFY(values);
        QCOMPARE(values->amount, savedAmount);
        QCOMPARE(values->recurrenceDays, savedDays);
        QCOMPARE(values->recurring, recurring);
        QCOMPARE(values->title, QStringLiteral(" Lunch ")); // as typed
        QCOMPARE(values->category, TransactionCategory(category));
    }

    void addingStartsEmpty()
    {
        Editor e(std::nullopt, QStringLiteral("EUR"));
        QVERIFY(!e.form.editing());
        QCOMPARE(e.form.heading(), QStringLiteral("Add Transaction"));
        QCOMPARE(e.form.category(), -1);
        QCOMPARE(e.form.amountText(), QString());
        QCOMPARE(e.form.recurrenceText(), QStringLiteral("30"));
        QVERIFY(!e.form.recurring());
        QCOMPARE(e.form.amountPrefix(), QStringLiteral("€ "));
        // The date is the fixture's clock and not the real day, which lets the next check expect a
        // fixed text.
        QCOMPARE(e.form.selectedDate(), e.fixture.services().clock().now());
        QCOMPARE(e.form.dateText(), QStringLiteral("Date: Feb. 20, 2024"));
    }

    void categoryCanChangeButNotClear()
    {
        Editor e;
        e.form.toggleCategory(1);
        QCOMPARE(e.form.category(), 1);
        // Choosing the selected category again keeps it instead of clearing it, in spite of the
        // method's name.
        e.form.toggleCategory(1);
        QCOMPARE(e.form.category(), 1);
        e.form.toggleCategory(2);
        QCOMPARE(e.form.category(), 2);
    }

    void editingPrefills_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("saved");
        QTest::newRow("millions in full") << 2500000.0 << "2,500,000" << 2500000.0;
        // The field shows two decimals at most; left as filled, the stored
        // amount is kept, not the rounded text.
        QTest::newRow("two decimals at most") << 7.499 << "7.5" << 7.499;
        // Rounding to two decimals carries over into a seventh digit, so the text needs a second
        // comma, while saving must still give 999999.999.
        QTest::newRow("rounded up to a million") << 999999.999 << "1,000,000" << 999999.999;
        QTest::newRow("a tiny fraction dropped") << 12.0000000001 << "12" << 12.0000000001;
        QTest::newRow("cents") << 1234.56 << "1,234.56" << 1234.56;
    }
    void editingPrefills()
    {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        QFETCH(double, saved);
        const DateTime created = local(2023, 5, 6, 14, 30);
        Editor e(entry(amount, created, true, 14), QStringLiteral("USD"));
        QVERIFY(e.form.editing());
        QCOMPARE(e.form.heading(), QStringLiteral("Edit Transaction"));
        QCOMPARE(e.form.amountText(), shown);
        QCOMPARE(e.form.amountPrefix(), QStringLiteral("$ "));
        QCOMPARE(e.form.category(), int(TransactionCategory::Spend));
        QCOMPARE(e.form.title(), QStringLiteral("Rent"));
        QCOMPARE(e.form.note(), QStringLiteral("Flat"));
        QVERIFY(e.form.recurring());
        QCOMPARE(e.form.recurrenceText(), QStringLiteral("14"));
        // The abbreviated month always gets a point here, even "May", which is not shortened.
        QCOMPARE(e.form.dateText(), QStringLiteral("Date: May. 6, 2023"));

        // Only the title edited: the amount and the date stay as stored.
        e.form.setTitle(QStringLiteral("Rent, May"));
        // The fetched column named "saved" hides the helper function inside this test; the leading
        // colons reach the function.
        const auto values = ::saved(e.form);
        QVERIFY(values);
        QCOMPARE(values->amount, saved);
        QCOMPARE(values->title, QStringLiteral("Rent, May"));
        // The field shows the day alone, yet the time of 14:30 must survive a save that did not
        // touch the date.
        QCOMPARE(values->date, created);
        QCOMPARE(values->recurrenceDays, qint64(14));
    }

    // Any other text in the field is the amount, also "7.50" for 7.499.
    void aChangedAmountSavesAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("saved");
        QTest::newRow("fewer decimals") << "7.49" << 7.49;
        QTest::newRow("the shown value written otherwise") << "7.50" << 7.5;
    }
    void aChangedAmountSavesAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(double, saved);
        Editor e(entry(7.499, local(2023, 5, 6)));
        e.form.setAmountText(typed);
        const auto values = ::saved(e.form);
        QVERIFY(values);
        QCOMPARE(values->amount, saved);
    }

    void intervalKeptWhileHidden()
    {
        Editor e;
        e.form.toggleCategory(0);
        e.form.setAmountText(QStringLiteral("3"));
        e.form.setRecurring(true);
        e.form.setRecurrenceText(QStringLiteral("14"));
        // Switching recurrence off hides the interval but must not reset it: the typed 14 is there
        // when the switch comes back on.
        e.form.setRecurring(false);
        QCOMPARE(e.form.recurrenceText(), QStringLiteral("14"));
        e.form.setRecurring(true);
        QCOMPARE(e.form.recurrenceText(), QStringLiteral("14"));
        e.form.setRecurring(false);
        const auto values = saved(e.form);
        QVERIFY(values);
        QCOMPARE(values->recurring, false);
        // The hidden interval is saved too, so 14 and not the default 30 goes along with recurring
        // set to false.
        QCOMPARE(values->recurrenceDays, qint64(14));
    }

    void fillsOnce()
    {
        Editor e(entry(10, local(2024, 1, 1)));
        // The form is already filled from the constructor, so this call must change nothing:
        // neither the amount to 99 nor the currency to euros.
        e.form.fill(QStringLiteral("EUR"), entry(99, local(2020, 1, 1)), DateTime());
        QCOMPARE(e.form.amountText(), QStringLiteral("10"));
        QCOMPARE(e.form.amountPrefix(), QStringLiteral("$ "));
    }

    void readsItsEntryFromTheAccountOnce()
    {
        Editor e;
        ledger::AccountsStore &store = e.fixture.store();
        auto &services = e.fixture.services();
        const QString id = ledger::waitForTask(store.createAccount("A", "GBP")).id();
        ledger::AccountsStore::EntryValues v;
        v.category = TransactionCategory::Savings;
        v.amount = 42;
        v.title = QStringLiteral("Jar");
        v.date = local(2024, 2, 1, 9);
        ledger::waitForTask(store.addTransaction(id, v));
        // The account was created just above, so its first transaction is the one added here.
        const QString entryId = services.providers()->accountState(id).transactions().first().id();

        // A separate form is needed because the one in Editor was filled by its constructor and
        // will not fill again.
        TransactionForm form;
        form.setEntryId(entryId);
        form.setServices(&services);
        // The form fills itself once it has the services, the account and the entry; here the
        // account id is the last to arrive, and the form must be filled as soon as it is set.
        form.setAccountId(id);
        QVERIFY(form.isFilled());
        QCOMPARE(form.amountText(), QStringLiteral("42"));
        QCOMPARE(form.amountPrefix(), QStringLiteral("£ "));
        QCOMPARE(form.title(), QStringLiteral("Jar"));
        // A later change of the entry does not reach the open editor.
        services.providers()->accountState(id).updateTransaction(
            entryId, TransactionCategory::Savings, 43, QStringLiteral("Jar 2"), QString(), v.date,
            false, 30);
        QCOMPARE(form.title(), QStringLiteral("Jar"));
    }

    void datePickerRange_data()
    {
        // Empty: the epoch, which an unreadable date reads as.
        QTest::addColumn<QString>("createdText");
        QTest::addColumn<QDate>("firstShown");
        QTest::newRow("inside the range") << "2023-05-06T14:30:00" << QDate(2023, 5, 6);
        // 1970 lies before the range and is moved up to its first day; the next row is moved down
        // from 2150 to the last day.
        QTest::newRow("the epoch") << "" << QDate(2000, 1, 1);
        QTest::newRow("after 2100") << "2150-03-03T00:00:00" << QDate(2100, 1, 1);
    }
    void datePickerRange()
    {
        QFETCH(QString, createdText);
        QFETCH(QDate, firstShown);
        const DateTime created = DateTime::parseOrEpoch(createdText);
        Editor e(entry(5, created));
        QCOMPARE(e.form.pickerInitialDate(), firstShown);

        // Dismissed: the entry's own date stays as it was.
        e.form.changeDate();
        QCOMPARE(e.dialogs->components(), QStringList{"DatePickerDialog"});
        const QVariantMap props = e.dialogs->calls().first().properties;
        QCOMPARE(props.value("firstDate").toString(), QStringLiteral("2000-01-01"));
        QCOMPARE(props.value("lastDate").toString(), QStringLiteral("2100-01-01"));
        QCOMPARE(props.value("initialDate").toString(), firstShown.toString(Qt::ISODate));
        // The clamping concerns just what the picker shows. An entry dated 1970 or 2150 keeps its
        // own date, on screen and when saved, until a day is really picked.
        QCOMPARE(e.form.selectedDate(), created);
        QCOMPARE(saved(e.form)->date, created);

        // A picked day: that day at midnight.
        e.dialogs->answer(QStringLiteral("2024-03-05"));
        e.form.changeDate();
        // Picking replaces the time as well: an entry from 14:30 ends up at 00:00 of the new day.
        QCOMPARE(e.form.selectedDate(), local(2024, 3, 5));
        QCOMPARE(e.form.dateText(), QStringLiteral("Date: Mar. 5, 2024"));
        QCOMPARE(saved(e.form)->date, local(2024, 3, 5));
    }

    void datePickerPagesWithinItsRange()
    {
        app::DatePickerModel picker;
        // The arguments are the first day, the last day and the initial day. The initial
        // 1970-01-01 is before the range, so the selection begins at 2000-01-01.
        picker.setup(QStringLiteral("2000-01-01"), QStringLiteral("2100-01-01"),
                     QStringLiteral("1970-01-01"));
        QCOMPARE(picker.selectedDate(), QDate(2000, 1, 1));
        QCOMPARE(picker.monthTitle(), QStringLiteral("January 2000"));
        QVERIFY(!picker.canGoBack());
        // There is no earlier month in the range, so paging back does nothing and the month stays
        // January.
        picker.previousMonth();
        QCOMPARE(picker.month(), 1);
        // A day outside the range is refused with false.
        QVERIFY(!picker.select(QDate(1999, 12, 31)));
        QVERIFY(picker.selectDay(2000, 1, 15));
        QCOMPARE(picker.selectedIso(), QStringLiteral("2000-01-15"));
        QCOMPARE(picker.selectedText(), QStringLiteral("Sat, Jan 15, 2000"));

        picker.setInitialDate(QDate(2099, 12, 20));
        QVERIFY(picker.canGoForward());
        picker.nextMonth();
        QCOMPARE(picker.monthTitle(), QStringLiteral("January 2100"));
        QVERIFY(!picker.canGoForward());
        // The last day belongs to the range, so January 2100 offers its first day and no other
        // after it.
        QVERIFY(picker.isSelectableDay(2100, 1, 1));
        QVERIFY(!picker.isSelectableDay(2100, 1, 2));
        // Paging takes the keyboard's day along, inside the month and range.
        QCOMPARE(picker.focusedDate(), QDate(2100, 1, 1));
        picker.setInitialDate(QDate(2024, 1, 31));
        picker.nextMonth();
        // February 2024 has 29 days, so the focus on the 31st lands on the 29th. The selection is
        // a separate date and stays on January 31.
        QCOMPARE(picker.focusedDate(), QDate(2024, 2, 29));
        QCOMPARE(picker.selectedDate(), QDate(2024, 1, 31));
        // One day on from February 29 is March 1, and the month on show must turn with the focus.
        QVERIFY(picker.moveFocus(1));
        QCOMPARE(picker.monthTitle(), QStringLiteral("March 2024"));
    }
};

QTEST_MAIN(TestEntryEditor)
#include "tst_entry_editor.moc"
