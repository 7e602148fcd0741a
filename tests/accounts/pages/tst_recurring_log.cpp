// The recurring log: the templates newest first (generated occurrences and
// ordinary entries never show), edited through the editor and the store.
#include "counting_sponsored.h"
#include "entry_values.h"
#include "accounts/pages/recurring_log_model.h"
#include "ledger/store/accounts_store.h"
#include "accounts/widgets/entries_list_model.h"
#include "fixture/screen_fixture.h"
#include "flow_runner.h"
#include "scripted_dialog_host.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/wait_for_task.h"

#include <QTest>

using ledger::AccountsStore;
using ledger::DateTime;
using ledger::TransactionCategory;

// Checks which entries reach the recurring log and how edits to them flow back. Each case builds
// its own account in an empty fixture, so nothing carries over between cases. Entries go in
// through the store, the model's template list is read back, and the account's full transaction
// list shows what the log leaves out. Editor results are scripted on the dialog host before the
// tap that opens the editor.
class TestRecurringLog : public QObject
{
    Q_OBJECT

    struct Log
    {
        // This and the dialog host are declared ahead of the fixture because members are
        // initialized in declaration order and the fixture's initializer takes both.
        std::shared_ptr<testsupport::CountingSponsored> sponsored =
            std::make_shared<testsupport::CountingSponsored>();
        testsupport::ScriptedDialogHost *dialogs = new testsupport::ScriptedDialogHost;
        screens::ScreenFixture fixture{QStringLiteral("empty"),
                                       screens::ScreenFixture::defaultNow(), dialogs, sponsored};
        QString id;
        // Declared after the fixture, so it is destroyed first, while the services it points to
        // still exist.
        app::RecurringLogModel model;

        Log()
        {
            // The store works through tasks; waiting here gives the model a real account id before
            // it is set.
            id = ledger::waitForTask(fixture.store().createAccount("Bills", "USD")).id();
            model.setServices(&fixture.services());
            model.setAccountId(id);
        }
        // The default interval of 30 days means a template started 2 or 3 days ago has nothing
        // due. A later start than today would need a negative daysAgo.
        void add(const char *title, int daysAgo, bool recurring, qint64 interval = 30)
        {
            AccountsStore::EntryValues v;
            v.category = TransactionCategory::Spend;
            v.amount = 10;
            v.title = QString::fromUtf8(title);
            // Templates recently started, so no occurrence falls due.
            v.date = DateTime::fromQDateTime(fixture.clock().now().toQDateTime().addDays(-daysAgo));
            v.recurring = recurring;
            v.recurrenceDays = interval;
            ledger::waitForTask(fixture.store().addTransaction(id, v));
        }
        // Titles in the order of the model's rows, so a comparison checks both content and
        // sorting.
        QStringList titles()
        {
            QStringList list;
            for (const auto &e : model.templates()->entries()) {
                list.append(e.title());
            }
            return list;
        }
    };

private slots:
    void listsTemplatesNewestFirst()
    {
        Log log;
        QCOMPARE(log.model.templates()->rowCount(), 0);
        // Oldest first, as a user adds them.
        log.add("Rent", 40, true, 30); // its first occurrence is generated
        log.add("Gym", 3, true);
        log.add("Phone", 2, true);
        log.add("Coffee", 1, false);
        // Ordered by date, 2, 3 and 40 days back, the reverse of how they were added. Coffee is
        // the newest but does not recur.
        QCOMPARE(log.titles(), (QStringList{"Phone", "Gym", "Rent"}));
        QCOMPARE(log.model.templates()->currency(), QStringLiteral("USD"));
        // The generated occurrence is in the account, not in the log.
        int rents = 0;
        for (const auto &e : log.fixture.providers().accountState(log.id).transactions()) {
            rents += e.title() == QLatin1String("Rent") ? 1 : 0;
        }
        // The template itself plus at least one generated occurrence.
        QVERIFY(rents >= 2);
    }

    void editsATemplateThroughTheStore()
    {
        Log log;
        log.add("Gym", 3, true);
        log.add("Phone", 2, true);
        log.dialogs->answer(testsupport::entryValues(ledger::TransactionCategory::Spend, 12.0,
                                                     "Gym", "", "2024-02-17T10:00:00", true, 7));
        // Row 1 is Gym, because Phone is a day newer and takes row 0.
        log.model.tapTemplate(1);
        // The save finishes after the tap returns, so the change from 30 to 7 is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(log.model.templates()->entryAt(1)->recurrenceDays(), qint64(7),
                                  5000);
        QCOMPARE(log.dialogs->components(), QStringList{"TransactionDialog"});
        QCOMPARE(
            log.model.templates()
                ->data(log.model.templates()->index(1), app::EntriesListModel::RecurrenceTextRole)
                .toString(),
            QStringLiteral("Every 7 days"));
        // The log never pulls the sponsored trigger.
        QCOMPARE(log.sponsored->firstInteractionCalls, 0);

        // Cancel changes nothing; clearing "Recurring" takes it out of the log.
        QVERIFY(testsupport::runFlowToEnd(log.model.editFlow(log.model.templates()->entryIdAt(0))));
        // No answer was scripted for that flow, so both templates must still be there, in the same
        // order.
        QCOMPARE(log.titles(), (QStringList{"Phone", "Gym"}));
        // Leaves out the recurring arguments that the Gym answer passed, so Phone comes back as an
        // ordinary entry.
        log.dialogs->answer(testsupport::entryValues(ledger::TransactionCategory::Spend, 10.0,
                                                     "Phone", "", "2024-02-18T10:00:00"));
        log.model.tapTemplate(0);
        QTRY_COMPARE_WITH_TIMEOUT(log.titles(), QStringList{"Gym"}, 5000);
        // Leaving the log could also mean the entry was deleted, so the account is searched for a
        // Phone that no longer recurs.
        bool kept = false;
        for (const auto &e : log.fixture.providers().accountState(log.id).transactions()) {
            kept = kept || (e.title() == QLatin1String("Phone") && !e.recurring());
        }
        QVERIFY(kept);
    }
};

QTEST_MAIN(TestRecurringLog)
#include "tst_recurring_log.moc"
