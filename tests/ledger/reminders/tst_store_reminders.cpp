/*
 * Checks which reminders an AccountsStore schedules and cancels for recurring entries, and when it
 * turns the daily reminder on or off. For each test, init() builds a new store over boxes and key
 * storage held in memory, with a clock that reads m_now and a reminder service that records its
 * calls. A test adds accounts and entries, calls one of the store's scheduling methods, waits for
 * the task and compares the recorded calls. Dates are Berlin local time, so steps across a clock
 * change are covered too.
 */
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "reminder_test_support.h"
#include "ledger/util/wait_for_task.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ledger;

namespace {

// Makes the inherited scheduling methods public and overrides none of them, so the tests run the
// store's own scheduling code.
class Store : public AccountsStore
{
public:
    using AccountsStore::_ensureDailyRemindersWired;
    using AccountsStore::_scheduleAllRecurringNotifications;
    using AccountsStore::_scheduleNotificationForTemplate;
    using AccountsStore::AccountsStore;
};

} // namespace

class TestStoreReminders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The store's clock reads this at every call, so a test can move "now" after the store has
    // been built.
    DateTime m_now;
    // Shared with the store; the tests read the recorded calls through this pointer.
    std::shared_ptr<testing::RecordingReminders> m_reminders;
    std::shared_ptr<MemoryLedgerBoxes> m_boxes;
    QStringList m_diagnostics;
    std::unique_ptr<Store> m_store;

    // Waits for the account's own save too, so that it is not still running when the test goes on.
    Account addAccount()
    {
        const Account account = waitForTask(m_store->createAccount("Home", "EUR"));
        waitForTask(m_store->waitForSaves());
        return account;
    }

    // A recurring entry added straight to the account's state.
    TransactionEntry addTemplate(const Account &account, const QString &title, DateTime date,
                                 qint64 days, bool recurring = true)
    {
        account.state()->addTransaction(TransactionCategory::Spend, 700, title, "", date, recurring,
                                        days);
        // A new entry is put at the front of the list, so first() is the one just added. Going
        // past the store's addTransaction() means that no reminder is scheduled yet.
        return account.state()->transactions().first();
    }

private slots:
    void initTestCase()
    {
        testing::useBerlinTime();
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // Midday, so a reminder due at 00:00 today has already passed while one due at 00:00
        // tomorrow is still ahead.
        m_now = testing::berlin(2026, 3, 10, 12, 30);
        m_reminders = std::make_shared<testing::RecordingReminders>();
        m_boxes = std::make_shared<MemoryLedgerBoxes>();
        m_boxes->openBox(LedgerBoxes::appBox);
        m_diagnostics.clear();
        std::shared_ptr<plugins::ProtectedStorage> storage = plugins::ProtectedStorage::inMemory();
        AccountsStoreServices s;
        s.protectedStorage = storage;
        // The folder is shared by all tests of the class, so the last test's preferences must go
        // before the file is opened again.
        QFile::remove(m_dir.filePath("prefs.json"));
        s.preferences = LedgerPreferences::fromPlatform(
            platform::PreferenceStore::openFile(m_dir.filePath("prefs.json")));
        s.boxes = m_boxes;
        s.clock = [this] { return m_now; };
        s.diagnostics = [this](const QString &line) { m_diagnostics << line; };
        s.reminders = m_reminders;
        m_store = std::make_unique<Store>(std::move(s));
        waitForTask(m_store->whenStarted());
    }

    // Closes the store while the recorder, the boxes and the diagnostics list it uses still exist.
    void cleanup() { m_store.reset(); }

    // Each row gives the entry's date and interval, and the reminder expected: 00:00 on the day
    // before the first occurrence after today.
    void recurringReminderComesAtMidnightBeforeTheNextOccurrence_data()
    {
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<DateTime>("created");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<DateTime>("reminder");
        QTest::addColumn<QString>("body");
        const DateTime now = testing::berlin(2026, 1, 14, 12, 30);
        // 14 January plus 30 days is 13 February, so the reminder is due on the 12th at 00:00. The
        // entry's own 09:15 plays no part.
        QTest::newRow("created today")
            << now << testing::berlin(2026, 1, 14, 9, 15) << qint64(30)
            << testing::berlin(2026, 2, 12) << "Rent will recur on Feb. 13, 2026";
        QTest::newRow("interval 0 is 30")
            << now << testing::berlin(2026, 1, 14) << qint64(0) << testing::berlin(2026, 2, 12)
            << "Rent will recur on Feb. 13, 2026";
        // 15 December plus 30 days is today, 14 January. An occurrence today is not ahead any
        // more, so the next step, 13 February, counts.
        QTest::newRow("due today, next one ahead")
            << now << testing::berlin(2025, 12, 15) << qint64(30) << testing::berlin(2026, 2, 12)
            << "Rent will recur on Feb. 13, 2026";
        // 9 January plus 7 days is the 16th; its reminder at 00:00 on the 15th is still ahead of
        // 12:30 on the 14th.
        QTest::newRow("weekly") << now << testing::berlin(2026, 1, 9) << qint64(7)
                                << testing::berlin(2026, 1, 15)
                                << "Rent will recur on Jan. 16, 2026";
        // Winter time starts on 25 October: 30 days of 24 hours from 1 October
        // would end at 23:00 on the 30th.
        QTest::newRow("across the change to winter time")
            << testing::berlin(2026, 10, 20, 12, 30) << testing::berlin(2026, 10, 1) << qint64(30)
            << testing::berlin(2026, 10, 30) << "Rent will recur on Oct. 31, 2026";
        // Decades of steps are worked out at once.
        QTest::newRow("very old weekly template")
            << now << testing::berlin(1975, 6, 1) << qint64(7) << testing::berlin(2026, 1, 17)
            << "Rent will recur on Jan. 18, 2026";
    }

    // One call cancels and schedules under the same id, so scheduling an entry again replaces its
    // reminder instead of adding a second one.
    void recurringReminderComesAtMidnightBeforeTheNextOccurrence()
    {
        QFETCH(DateTime, now);
        QFETCH(DateTime, created);
        QFETCH(qint64, days);
        QFETCH(DateTime, reminder);
        QFETCH(QString, body);
        m_now = now;
        const Account account = addAccount();
        const TransactionEntry entry = addTemplate(account, "Rent", created, days);
        waitForTask(m_store->_scheduleNotificationForTemplate(account.id(), entry));

        // The id is worked out from the account and entry ids, so it can be found again without
        // having been stored.
        const int id = AccountsStore::_notificationIdFor(account.id(), entry.id());
        QCOMPARE(m_reminders->cancelled, QList<int>{id});
        QCOMPARE(m_reminders->scheduled.size(), 1);
        const auto &s = m_reminders->scheduled.first();
        QCOMPARE(s.id, id);
        QCOMPARE(s.body, body);
        QCOMPARE(s.time.toIsoString(), reminder.toIsoString());
    }

    void noReminderWhenItsTimeHasPassedOrTheEntryIsNotRecurring_data()
    {
        QTest::addColumn<DateTime>("created");
        QTest::addColumn<bool>("recurring");
        // Its first occurrence is tomorrow; the reminder would be today 00:00.
        QTest::newRow("dated tomorrow") << testing::berlin(2026, 3, 11) << true;
        // 9 February plus 30 days is 11 March. Its reminder would be due on 10 March at 00:00,
        // twelve and a half hours before now.
        QTest::newRow("next occurrence tomorrow") << testing::berlin(2026, 2, 9) << true;
        // The next step, 31 March, would leave time for a reminder, so here the recurring flag
        // alone prevents it.
        QTest::newRow("not recurring") << testing::berlin(2026, 3, 1) << false;
    }

    void noReminderWhenItsTimeHasPassedOrTheEntryIsNotRecurring()
    {
        QFETCH(DateTime, created);
        QFETCH(bool, recurring);
        const Account account = addAccount();
        const TransactionEntry entry = addTemplate(account, "Gym", created, 30, recurring);
        waitForTask(m_store->_scheduleNotificationForTemplate(account.id(), entry));
        // The old reminder is cancelled all the same.
        QCOMPARE(m_reminders->cancelled,
                 QList<int>{AccountsStore::_notificationIdFor(account.id(), entry.id())});
        QVERIFY(m_reminders->scheduled.isEmpty());
    }

    void anEntryThatStopsRecurringLosesItsReminder()
    {
        const Account account = addAccount();
        const TransactionEntry entry = addTemplate(account, "Rent", m_now, 30);
        waitForTask(m_store->_scheduleNotificationForTemplate(account.id(), entry));
        QCOMPARE(m_reminders->scheduled.size(), 1);
        // Forgets the cancel made by the first scheduling, so that the check below sees only what
        // the update does.
        m_reminders->cancelled.clear();

        // An update carries the entry's full set of values. All are copied from the entry, and
        // only the recurring flag differs.
        AccountsStore::EntryValues values;
        values.category = entry.category();
        values.amount = entry.amount();
        values.title = entry.title();
        values.note = entry.note();
        values.date = entry.createdAt();
        values.recurring = false;
        values.recurrenceDays = entry.recurrenceDays();
        waitForTask(m_store->updateTransaction(account.id(), entry.id(), values));

        QCOMPARE(m_reminders->cancelled,
                 QList<int>{AccountsStore::_notificationIdFor(account.id(), entry.id())});
        QCOMPARE(m_reminders->scheduled.size(), 1); // nothing new
    }

    // The reminders of a deleted account's recurring entries go with it, also
    // one whose scheduling was still under way; another account keeps its own.
    void deletingAnAccountCancelsItsReminders()
    {
        const Account kept = addAccount();
        const Account gone = addAccount();
        AccountsStore::EntryValues values;
        values.category = TransactionCategory::Spend;
        values.amount = 12;
        values.date = m_now;
        values.recurring = true;
        values.title = "Rent";
        const QString keptId = waitForTask(m_store->addTransaction(kept.id(), values));
        values.title = "Lunch";
        waitForTask(m_store->addTransaction(gone.id(), values));
        values.title = "Gym";
        waitForTask(m_store->addTransaction(gone.id(), values));
        // "Rent" on the kept account, "Lunch" and "Gym" on the other.
        QCOMPARE(m_reminders->pending.size(), 3);
        // Added, and the account deleted before the add's scheduling ends.
        values.title = "Bus";
        // A QCoro task starts running when it is called. Without a wait here, it is left at its
        // first suspension while the account is deleted.
        QCoro::Task<QString> lateAdd = m_store->addTransaction(gone.id(), values);

        waitForTask(m_store->deleteAccount(gone.id()));
        // The add has to end before the check, or a reminder it scheduled late would go unseen.
        waitForTask(std::move(lateAdd));
        QCOMPARE(m_reminders->pending,
                 QSet<int>{AccountsStore::_notificationIdFor(kept.id(), keptId)});
    }

    void idsAreFixedAcrossRuns()
    {
        // A later run must find the reminder an earlier run scheduled: the id
        // depends on the text only.
        QCOMPARE(AccountsStore::_notificationIdFor("1700000000000000", "1700000000000001"),
                 1002639532);
        const int id = AccountsStore::_notificationIdFor("a", "b");
        QVERIFY(id >= 0x10000);
        // Both pairs would read alike if the two ids were simply joined with a bar, so the id must
        // also depend on where one ends and the other begins.
        QVERIFY(id != AccountsStore::_notificationIdFor("a|b", ""));
    }

    void allRecurringSkipsAccountsWithoutBackgroundProcessing()
    {
        const Account on = addAccount();
        const Account off = addAccount();
        waitForTask(m_store->updateAccount(off.id(), {.enableBackgroundProcessing = false}));
        // Three entries, of which one qualifies: "Coffee" does not recur, and "Gym" belongs to the
        // account with background processing off.
        addTemplate(on, "Rent", m_now, 30);
        addTemplate(on, "Coffee", m_now, 30, false);
        addTemplate(off, "Gym", m_now, 30);
        waitForTask(m_store->_scheduleAllRecurringNotifications());
        QCOMPARE(m_reminders->scheduled.size(), 1);
        QVERIFY(m_reminders->scheduled.first().body.startsWith("Rent will recur on"));
    }

    void dailyRemindersFollowTheSwitches_data()
    {
        QTest::addColumn<QList<int>>("switches"); // per account: 1 on, 0 off, -1 absent, 2 text
        QTest::addColumn<int>("scheduled");
        QTest::addColumn<int>("cancelled");
        // There is one daily reminder for all accounts, so a single account with its switch on is
        // enough.
        QTest::newRow("one on, one off") << QList<int>{0, 1} << 1 << 0;
        QTest::newRow("all off") << QList<int>{0, 0} << 0 << 1;
        QTest::newRow("absent counts as on") << QList<int>{-1} << 1 << 0;
        QTest::newRow("no accounts") << QList<int>{} << 0 << 1;
        // The first account's switch is on, yet nothing is scheduled: one unreadable switch stops
        // the whole pass and leaves the reminder as it was.
        QTest::newRow("damaged switch: nothing changes") << QList<int>{1, 2} << 0 << 0;
    }

    void dailyRemindersFollowTheSwitches()
    {
        QFETCH(QList<int>, switches);
        QFETCH(int, scheduled);
        QFETCH(int, cancelled);
        QStringList keys;
        for (const int value : switches) {
            const QString key = AccountsStore::dailyRemindersKeyPrefix + addAccount().id();
            keys << key;
            if (value == 0 || value == 1) {
                m_boxes->putBool(LedgerBoxes::appBox, key, value == 1);
            } else if (value == 2) {
                m_boxes->put(LedgerBoxes::appBox, key, "yes");
            }
        }
        *m_reminders = {};
        // Together with the reset of the recorder, this makes the counts below cover the one call
        // under test and not the creation of the accounts.
        m_diagnostics.clear();
        waitForTask(m_store->_ensureDailyRemindersWired());
        QCOMPARE(m_reminders->dailyScheduled, scheduled);
        QCOMPARE(m_reminders->dailyCancelled, cancelled);
        if (switches.contains(2)) {
            QCOMPARE(m_diagnostics.size(), 1);
            QVERIFY(m_diagnostics.first().startsWith("Failed to wire daily reminders: "));
        }
        // An absent switch does not stay absent: after the call the box holds it as a real
        // boolean, set to on.
        for (qsizetype i = 0; i < switches.size(); ++i) {
            if (switches[i] == -1) {
                const BoxRead written = m_boxes->get(LedgerBoxes::appBox, keys[i]);
                QCOMPARE(written.kind, BoxRead::Kind::Bool);
                QVERIFY(written.flag);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreReminders)
#include "tst_store_reminders.moc"
