/*
 * Checks the state of one account without a store around it: its list of entries, the tombstones
 * of deleted ones, its settings and theme, and who is told about a change. The clock is replaced
 * by m_clock, which stands still until a test moves it, so timestamps can be compared to the
 * microsecond. Several tests write the state as JSON and read it back, because reading sorts the
 * list and applies the tombstones while edits in memory keep their own order.
 */
#include "ledger/records/account_state.h"
#include "ledger/theme/color_scheme.h"
#include "ledger/util/date_time_testing.h"

#include <QSet>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <ctime>

using ledger::AccountState;
using ledger::DateTime;
using ledger::Json;
using ledger::Tombstones;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

constexpr qint64 startOfClock = 1'700'000'000'000'000; // 2023-11-14T22:13:20Z

// Takes the result without checking it, so the value must be one that DateTime can hold.
DateTime micros(qint64 value)
{
    return *DateTime::fromMicroseconds(value);
}

// The id serves as the title too. Creation and update times are given apart because the list is
// sorted by the first and tombstones are compared with the second.
TransactionEntry entry(const QString &id, qint64 created, qint64 updated)
{
    return TransactionEntry(id, TransactionCategory::Spend, 1, id, QString(), micros(created),
                            micros(updated), false, 30);
}

QStringList ids(const QList<TransactionEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries) {
        out << e.id();
    }
    return out;
}

// Records the order in which listeners and the change callback run.
struct Recorder
{
    // Both callbacks keep a pointer to this object, so it must not be moved, and the state must
    // not change once the recorder is gone.
    explicit Recorder(AccountState &state)
    {
        QObject::connect(&state, &AccountState::changed, [this] { events << "listener"; });
        state.setOnChanged([this] { events << "onChanged"; });
    }
    // Empties the list as it hands it over, so each check sees only the events since the last one.
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;
};

} // namespace

class TestAccountState : public QObject
{
    Q_OBJECT

private:
    qint64 m_clock = startOfClock;

private slots:
    void init()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        m_clock = startOfClock;
        // Reads do not advance the clock: two changes made without moving m_clock carry the same
        // time.
        ledger::setClockForTesting([this] { return m_clock; });
    }

    // Removes the clock function, which points into this object.
    void cleanup() { ledger::setClockForTesting({}); }

    void editsNotifyListenersThenCallback()
    {
        AccountState state;
        Recorder recorder(state);
        const QStringList both{"listener", "onChanged"};

        state.addTransaction(TransactionCategory::Income, 5, "Pay", "n");
        QCOMPARE(recorder.take(), both);
        const TransactionEntry added = state.transactions().first();
        QCOMPARE(added.createdAt(), micros(m_clock));
        QCOMPARE(added.updatedAt(), micros(m_clock));
        QVERIFY(!added.createdAt().isUtc());

        // Moves on so that the entry's new update time can be told from its creation time.
        m_clock += 10;
        state.updateTransaction(added.id(), TransactionCategory::Spend, 6, "Rent", "",
                                added.createdAt(), true, 7);
        QCOMPARE(recorder.take(), both);
        QCOMPARE(state.transactions().first().updatedAt(), micros(m_clock));
        QCOMPARE(state.transactions().first().recurrenceDays(), qint64(7));

        // Updating an id that is not in the list changes nothing and tells nobody.
        state.updateTransaction("unknown", TransactionCategory::Spend, 1, "", "", micros(0), false,
                                30);
        QCOMPARE(recorder.take(), QStringList());

        // Deleting an unknown id does leave a tombstone, and so it is announced as a change.
        state.deleteTransaction("unknown");
        QCOMPARE(recorder.take(), both);
        QCOMPARE(state.deletedTransactions().value("unknown"), micros(m_clock).toIsoString());

        // Setting a value that is already in force is no change: the settings time stays at the
        // epoch, so these settings cannot win a later merge.
        state.setDarkMode(false);
        state.setSeedColor(AccountState::defaultSeedColor);
        QCOMPARE(recorder.take(), QStringList());
        QCOMPARE(state.settingsUpdatedAt(), DateTime::epoch());
        state.setDarkMode(true);
        state.setSeedColor(0xFF000000u);
        QCOMPARE(recorder.take(), both + both);
        QCOMPARE(state.settingsUpdatedAt(), micros(m_clock));

        // Loading a list tells the listeners but does not run the change callback, unlike an edit.
        state.loadTransactions({});
        QCOMPARE(recorder.take(), QStringList{"listener"});
        state.absorbDeletedTombstones(Tombstones());
        QCOMPARE(recorder.take(), QStringList());
    }

    void newEntryGoesFirstUntilTheNextRead()
    {
        AccountState state;
        state.loadTransactions({entry("new", startOfClock, startOfClock),
                                entry("old", startOfClock - 1000, startOfClock)});
        // Dated 365 days back, the entry would belong at the end by date; in memory it still goes
        // to the front.
        state.addTransaction(TransactionCategory::Spend, 1, "", "",
                             micros(startOfClock - 365LL * 86'400'000'000));
        QCOMPARE(state.transactions().size(), 3);
        // Skips the first entry, whose id was made by the state and is not known here.
        QCOMPARE(ids(state.transactions()).mid(1), (QStringList{"new", "old"}));
        const auto reread = AccountState::fromJson(state.toJson());
        QCOMPARE(ids(reread->transactions()).first(2), (QStringList{"new", "old"}));
    }

    void tombstonesDropEntriesNotUpdatedSince_data()
    {
        QTest::addColumn<QString>("tombstoneTime");
        QTest::addColumn<qint64>("updated");
        QTest::addColumn<bool>("survives");

        const QString deletedAt = micros(startOfClock).toIsoString();
        // On a tie the deletion wins: an entry survives only when it was updated after the
        // tombstone's time.
        QTest::newRow("same time") << deletedAt << startOfClock << false;
        QTest::newRow("one microsecond later") << deletedAt << startOfClock + 1 << true;
        QTest::newRow("one microsecond earlier") << deletedAt << startOfClock - 1 << false;
        // The times are compared as instants, so the same moment written in UTC instead of local
        // time gives the same answer.
        QTest::newRow("same instant as utc text")
            << micros(startOfClock).toUtc().toIsoString() << startOfClock << false;
        QTest::newRow("unreadable time counts as epoch") << "never" << startOfClock << true;
        // Updated at the epoch, the entry is no later than an unreadable time, which counts as the
        // epoch, so it is dropped.
        QTest::newRow("unreadable against epoch entry") << "never" << qint64(0) << false;
    }

    void tombstonesDropEntriesNotUpdatedSince()
    {
        QFETCH(QString, tombstoneTime);
        QFETCH(qint64, updated);
        QFETCH(bool, survives);

        // Both ways into a state are tried: reading JSON that holds the entry and its tombstone,
        // and below, loading the entry into a state that already has the tombstone.
        Json stateJson = {{"transactions", Json::array({entry("x", 0, updated).toJson()})},
                          {"deletedTransactions", {{"x", tombstoneTime.toStdString()}}}};
        QCOMPARE(AccountState::fromJson(stateJson)->transactions().size(), survives ? 1 : 0);

        AccountState state;
        Tombstones tombstones;
        tombstones.set("x", tombstoneTime);
        state.absorbDeletedTombstones(tombstones);
        state.loadTransactions({entry("x", 0, updated)});
        QCOMPARE(state.transactions().size(), survives ? 1 : 0);
    }

    void laterTombstoneWins()
    {
        AccountState state;
        Tombstones held;
        held.set("a", "2024-01-01T00:00:00.000Z");
        held.set("b", "2024-01-01T00:00:00.000Z");
        held.set("c", "garbage");
        state.absorbDeletedTombstones(held);

        Tombstones incoming;
        incoming.set("a", "2024-01-01T01:00:00+01:00"); // the same instant
        // One microsecond later than the held time is enough to replace it.
        incoming.set("b", "2024-01-01T00:00:00.000001Z");
        incoming.set("c", "1970-01-01T00:00:00.000Z"); // equal to the epoch
        incoming.set("d", "2023-01-01T00:00:00.000");
        state.absorbDeletedTombstones(incoming);

        // Compares the stored text, not just the instants: a time that does not win leaves the
        // held text exactly as it was, "garbage" included.
        QCOMPARE(state.deletedTransactions().toJson().dump(),
                 std::string(R"({"a":"2024-01-01T00:00:00.000Z","b":"2024-01-01T00:00:00.000001Z",)"
                             R"("c":"garbage","d":"2023-01-01T00:00:00.000"})"));
    }

    void settingsMergeOnlyWhenNewer()
    {
        AccountState mine(0xFF0000FFu, false, 500, micros(startOfClock));
        Recorder recorder(mine);
        // Different settings with the same time: on a tie, the state keeps its own.
        const AccountState sameTime(0xFFFF0000u, true, 900, micros(startOfClock));
        mine.mergeSettingsFrom(sameTime);
        QCOMPARE(mine.seedColor(), 0xFF0000FFu);
        QCOMPARE(recorder.take(), QStringList());

        const AccountState newer(0xFFFF0000u, true, 900, micros(startOfClock + 1));
        mine.mergeSettingsFrom(newer);
        QCOMPARE(mine.seedColor(), 0xFFFF0000u);
        QVERIFY(mine.isDarkMode());
        QCOMPARE(mine.savingsTarget(), 900.0);
        // The merged settings keep the other state's time and are not stamped with the current
        // one, which is a microsecond earlier here.
        QCOMPARE(mine.settingsUpdatedAt(), micros(startOfClock + 1));
        // Three settings changed, but the merge is announced once.
        QCOMPARE(recorder.take(), (QStringList{"listener", "onChanged"}));
    }

    void readSortsNewestFirst()
    {
        Json list = Json::array();
        // Created on days 2, 1 and 3, given out of order so that the sort has work to do.
        for (const auto &[id, created] : {std::pair{"mid", 2}, {"old", 1}, {"new", 3}}) {
            list.push_back(entry(id, created * 86'400'000'000LL, 5).toJson());
        }
        QCOMPARE(ids(AccountState::fromJson({{"transactions", list}})->transactions()),
                 (QStringList{"new", "mid", "old"}));
    }

    void manyEntriesInOneTickGetDistinctIds()
    {
        AccountState state;
        // The clock stands still throughout, so ids taken from the time alone would all be equal.
        for (int i = 0; i < 2000; ++i) {
            state.addTransaction(TransactionCategory::Spend, 1, "", "");
        }
        const QStringList all = ids(state.transactions());
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 2000);

        // Deleting one of them removes exactly one entry.
        state.deleteTransaction(all.at(1000));
        QCOMPARE(state.transactions().size(), 1999);
    }

    // The look-up by id runs along the ids' hashes: after reads, adds,
    // edits, deletes and reloads it finds what a walk of the list finds, an
    // edit takes the first entry with the id and a delete every one.
    void lookUpsByIdFollowEveryChange()
    {
        // A failed QVERIFY2 returns from this lambda only; the test is marked as failed but runs
        // on, and the text in "where" tells which step broke.
        const auto agrees = [](const AccountState &state, const QString &where) {
            const QList<TransactionEntry> list = state.transactions();
            QStringList probe = ids(list);
            probe << "unknown"
                  << "";
            for (const QString &id : std::as_const(probe)) {
                const auto walked =
                    std::find_if(list.begin(), list.end(),
                                 [&](const TransactionEntry &e) { return e.id() == id; });
                const auto found = state.entryById(id);
                QVERIFY2(found.has_value() == (walked != list.end()), qPrintable(where + " " + id));
                if (found) {
                    // Entries that share an id have equal id texts, so the addresses are compared:
                    // they match only if the look-up gave the same entry as the walk.
                    QVERIFY2(&found->id() == &walked->id(), qPrintable(where + " " + id));
                }
            }
        };
        Json list = Json::array();
        // The creation days fall from 9 to 1, so the sort on reading keeps this order, with "a" at
        // places 0, 2 and 5.
        for (const auto &[id, created] :
             {std::pair{"a", 9}, {"b", 8}, {"a", 7}, {"c", 6}, {"d", 5}, {"a", 1}}) {
            list.push_back(entry(id, created * 86'400'000'000LL, 5).toJson());
        }
        const auto read = AccountState::fromJson({{"transactions", list}});
        AccountState &state = *read;
        agrees(state, "read");

        state.updateTransaction("a", TransactionCategory::Income, 42, "first", "", micros(9), false,
                                30);
        QCOMPARE(state.transactions().at(0).amount(), 42.0);
        // The second "a" keeps its amount of 1: the edit went to the first one alone.
        QCOMPARE(state.transactions().at(2).amount(), 1.0);
        agrees(state, "edit");

        const QString added = state.addTransaction(TransactionCategory::Spend, 3, "new", "");
        state.prependEntry(entry("made", startOfClock, startOfClock));
        agrees(state, "add");
        QCOMPARE(state.entryById(added)->title(), QStringLiteral("new"));

        state.deleteTransaction("a");
        QCOMPARE(ids(state.transactions()), (QStringList{"made", added, "b", "c", "d"}));
        agrees(state, "delete of a repeated id");
        // "made" is the first entry and "d" the last, so the look-up is tried after a removal at
        // either end.
        state.deleteTransaction("made");
        state.deleteTransaction("d");
        QCOMPARE(ids(state.transactions()), (QStringList{added, "b", "c"}));
        agrees(state, "deletes at both ends");

        // None of these ids was deleted above. The tombstone of "a", for example, would drop an
        // "a" updated this long ago.
        state.loadTransactions({entry("x", 3, 3), entry("b", 2, 2), entry("x", 1, 1)});
        agrees(state, "reload");
        state.deleteTransaction("x");
        QCOMPARE(ids(state.transactions()), QStringList{"b"});
        agrees(state, "delete after the reload");
    }

    void themeFollowsSeedAndDarkMode()
    {
        AccountState state(0xFF3366CCu, false);
        const ledger::ColorScheme light = state.theme();
        QVERIFY(!light.dark);
        QCOMPARE(light.background, 0xFFFFFFFFu);
        QCOMPARE(light.primary, ledger::ColorScheme::fromSeed(0xFF3366CCu, false).primary);

        // The theme is asked for again after the switch, to show that it follows the current
        // settings.
        state.setDarkMode(true);
        const ledger::ColorScheme dark = state.theme();
        QVERIFY(dark.dark);
        QCOMPARE(dark.background, 0xFF000000u);
        QCOMPARE(dark.surface, ledger::ColorScheme::fromSeed(0xFF3366CCu, true).surface);
    }

    void disposeDropsListeners()
    {
        AccountState state;
        int calls = 0;
        QObject::connect(&state, &AccountState::changed, [&calls] { ++calls; });
        state.dispose();
        // A real change of setting, which would have reached the listener before dispose().
        state.setDarkMode(true);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestAccountState)
#include "tst_account_state.moc"
