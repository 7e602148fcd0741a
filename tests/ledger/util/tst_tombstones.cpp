// Deletion marks: order, lookups after changes, the later time winning, and
// marks from elsewhere whose time does not read.
#include "ledger/util/tombstones.h"

#include <QTest>

using ledger::DateTime;
using ledger::Tombstones;

class TestTombstones : public QObject
{
    Q_OBJECT

private slots:
    void lookupsFollowSetsAndRemovals()
    {
        Tombstones marks;
        for (const char *id : {"a", "b", "c", "d"}) {
            marks.set(QString::fromLatin1(id), QStringLiteral("2024-01-01T00:00:00.000"));
        }
        // Setting an id already held replaces its time and keeps its place. The marks go from a,
        // b, c, d to b, c, d once a is removed, and e then joins at the end, which gives four.
        marks.set(QStringLiteral("b"), QStringLiteral("2025-01-01T00:00:00.000"));
        QVERIFY(marks.remove(QStringLiteral("a")));
        QVERIFY(!marks.remove(QStringLiteral("a")));
        marks.set(QStringLiteral("e"), QStringLiteral("2026-01-01T00:00:00.000"));

        QCOMPARE(marks.size(), 4);
        QStringList order;
        for (const auto &[id, time] : marks.entries()) {
            order << id;
            // Removing a moves the others forward, so a lookup still using the old positions would
            // find c's 2024 time for b.
            QCOMPARE(marks.value(id), std::optional<QString>(time));
        }
        QCOMPARE(order, (QStringList{"b", "c", "d", "e"}));
        QVERIFY(!marks.contains(QStringLiteral("a")));
        QCOMPARE(marks.value(QStringLiteral("b")),
                 std::optional<QString>(QStringLiteral("2025-01-01T00:00:00.000")));
        // The copy must compare equal and also answer lookups by id, so reading from JSON has to
        // leave the lookup usable.
        const Tombstones copy = Tombstones::fromJson(marks.toJson());
        QCOMPARE(copy, marks);
        QVERIFY(copy.contains(QStringLiteral("e")));
    }

    void absorbKeepsTheLaterTime()
    {
        Tombstones held;
        held.set(QStringLiteral("x"), QStringLiteral("2024-05-01T00:00:00.000"));
        held.set(QStringLiteral("y"), QStringLiteral("2024-05-01T00:00:00.000"));
        Tombstones incoming;
        incoming.set(QStringLiteral("y"), QStringLiteral("2024-06-01T00:00:00.000"));
        // The ids come in another order than in held, so times have to be matched by id. x keeps
        // May over the incoming April, y moves from May to June, and z, unknown to held, is taken
        // over.
        incoming.set(QStringLiteral("x"), QStringLiteral("2024-04-01T00:00:00.000"));
        incoming.set(QStringLiteral("z"), QStringLiteral("2024-01-01T00:00:00.000"));
        held.absorb(incoming);
        QCOMPARE(held.value(QStringLiteral("x")),
                 std::optional<QString>(QStringLiteral("2024-05-01T00:00:00.000")));
        QCOMPARE(held.value(QStringLiteral("y")),
                 std::optional<QString>(QStringLiteral("2024-06-01T00:00:00.000")));
        // A mark deletes what carries the same time as the mark, but not what is a day later: a
        // tie goes to the deletion.
        QVERIFY(held.deletes(QStringLiteral("z"), *DateTime::parse(u"2024-01-01T00:00:00")));
        QVERIFY(!held.deletes(QStringLiteral("z"), *DateTime::parse(u"2024-01-02T00:00:00")));
    }

    void unreadableTimesAreDropped()
    {
        Tombstones marks;
        // Setting a mark takes the text as it is; unreadable times are left out only by
        // withReadableTimes. Of the three, only the one with a full date and time stays, and a
        // bare "5" does not count as a time.
        marks.set(QStringLiteral("bad"), QStringLiteral("not-a-time"));
        marks.set(QStringLiteral("good"), QStringLiteral("2024-05-01T10:00:00Z"));
        marks.set(QStringLiteral("number"), QStringLiteral("5"));
        const Tombstones readable = marks.withReadableTimes();
        QCOMPARE(readable.size(), 1);
        QVERIFY(readable.contains(QStringLiteral("good")));
    }
};

QTEST_GUILESS_MAIN(TestTombstones)
#include "tst_tombstones.moc"
