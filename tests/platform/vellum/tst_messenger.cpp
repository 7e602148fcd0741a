/*
 * Exercises LocalMessenger within one process: method calls with their answers and failures, raw
 * byte messages, the coroutine form of a call, and event channels. Each test builds its own
 * messenger, so no handler carries over from one to the next. Most method tests register a handler
 * and go through callAndWait(), which turns the asynchronous reply into an Outcome to compare.
 * Replies and events travel through the event loop, so a test has to let it turn, with
 * processEvents() or a QTRY macro, before it looks at a result.
 */
#include "vellum/messenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QTest>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

using vellum::LocalMessenger;
using vellum::MethodReply;
using vellum::PlatformException;

namespace {

// What the two callbacks of one call left behind. Both fields empty means no reply yet, which
// differs from a reply whose value is itself null or undefined: that one fills the optional.
struct Outcome
{
    std::optional<QCborValue> value;
    std::optional<PlatformException> error;
    bool done() const { return value || error; }
};

// Makes one call and turns the event loop until either callback has filled the outcome. If 100
// turns bring no reply, both fields come back empty.
Outcome callAndWait(LocalMessenger &m, const QString &channel, const QString &method,
                    const QCborValue &args = {})
{
    Outcome out;
    m.invokeMethod(
        channel, method, args, [&](const QCborValue &v) { out.value = v; },
        [&](const PlatformException &e) { out.error = e; });
    // Replies never arrive before the call returns.
    if (out.done()) {
        // QVERIFY leaves its function with a bare return, which a helper that returns a value
        // cannot use, so this ends the whole run instead.
        qFatal("a reply arrived synchronously");
    }
    // processEvents() does not wait when the queue is empty, so the limit counts turns, not time.
    for (int i = 0; i < 100 && !out.done(); ++i) {
        QCoreApplication::processEvents();
    }
    return out;
}

// Answers with both the method name and the arguments, so one reply shows that each of them
// survived the trip out and back.
void echo(LocalMessenger &m, const QString &channel)
{
    m.setMethodHandler(channel, [](const QString &method, const QCborValue &args,
                                   std::shared_ptr<MethodReply> reply) {
        QCborMap answer;
        answer.insert(QStringLiteral("method"), method);
        answer.insert(QStringLiteral("args"), args);
        reply->success(answer);
    });
}

} // namespace

class TestMessenger : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QCborValue>("args");
        // A default QCborValue is CBOR's undefined, not null. The next row sends a real null, and
        // the two must not be folded into one.
        QTest::newRow("nothing") << QCborValue();
        QTest::newRow("null") << QCborValue(nullptr);
        QTest::newRow("text") << QCborValue(QStringLiteral("données ✓"));
        // This is -1099511627776, too large for 32 bits, so a narrowing anywhere on the way would
        // show.
        QTest::newRow("integer") << QCborValue(qint64(-1) << 40);
        // 0.1 has no exact binary form; squeezing it through a shorter float would change the
        // value and fail the comparison.
        QTest::newRow("double") << QCborValue(0.1);
        // The explicit length keeps the leading zero byte. Without it the array would end there
        // and be empty.
        QTest::newRow("bytes") << QCborValue(QByteArray("\0\1\2\xff", 4));
        QCborMap nested;
        nested.insert(QStringLiteral("list"), QCborArray{1, QStringLiteral("two"), false});
        nested.insert(QStringLiteral("map"), QCborMap{{QStringLiteral("k"), 3.5}});
        QTest::newRow("nested") << QCborValue(nested);
    }
    void roundTrip()
    {
        QFETCH(QCborValue, args);
        LocalMessenger m;
        echo(m, QStringLiteral("test/echo"));
        const Outcome out =
            callAndWait(m, QStringLiteral("test/echo"), QStringLiteral("read"), args);
        QVERIFY(!out.error);
        QCOMPARE(out.value->toMap().value(QStringLiteral("method")).toString(),
                 QStringLiteral("read"));
        QCOMPARE(out.value->toMap().value(QStringLiteral("args")), args);
    }

    void missingHandlerIsUnimplemented()
    {
        LocalMessenger m;
        echo(m, QStringLiteral("test/echo"));
        Outcome out = callAndWait(m, QStringLiteral("test/other"), QStringLiteral("read"));
        QVERIFY(out.error);
        QVERIFY(out.error->isUnimplemented());
        QVERIFY(out.error->message().contains(QStringLiteral("test/other")));

        // Removing a handler makes its channel unimplemented again.
        m.setMethodHandler(QStringLiteral("test/echo"), {});
        out = callAndWait(m, QStringLiteral("test/echo"), QStringLiteral("read"));
        QVERIFY(out.error && out.error->isUnimplemented());
    }

    void handlerFailures_data()
    {
        // Picks the branch the handler in handlerFailures() takes; the other two columns are what
        // the caller must then receive.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("platform exception") << 0 << "no_keyring"
                                            << "The keyring is locked";
        QTest::newRow("std exception") << 1 << "error"
                                       << "disk on fire";
        QTest::newRow("anything else") << 2 << "error"
                                       << "The handler failed with an unknown error";
        QTest::newRow("answered error") << 3 << "denied"
                                        << "Not allowed";
        QTest::newRow("dropped unanswered") << 4 << "abandoned"
                                            << "The handler dropped the call unanswered";
    }
    // One handler fails in five ways, and each must reach the caller as a single PlatformException
    // with no value beside it.
    void handlerFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        LocalMessenger m;
        m.setMethodHandler(QStringLiteral("c"), [kind](const QString &, const QCborValue &,
                                                       std::shared_ptr<MethodReply> reply) {
            switch (kind) {
            case 0:
                throw PlatformException(QStringLiteral("no_keyring"),
                                        QStringLiteral("The keyring is locked"));
            case 1:
                throw std::runtime_error("disk on fire");
            case 2:
                // An int is not a std::exception and has no what() to quote, hence the fixed
                // message in this row.
                throw 42;
            case 3:
                // The 7 travels as the error's details, which are checked at the end for this kind
                // alone.
                reply->error(QStringLiteral("denied"), QStringLiteral("Not allowed"), 7);
                reply->success(1); // a second answer is ignored
                return;
            default:
                // Returning lets go of the handler's reply pointer without an answer. The caller
                // must then hear "abandoned" instead of waiting forever.
                return;
            }
        });
        const Outcome out = callAndWait(m, QStringLiteral("c"), QStringLiteral("m"));
        QVERIFY(out.error);
        QVERIFY(!out.value);
        QCOMPARE(out.error->code(), code);
        QCOMPARE(out.error->message(), message);
        // A handler that fails must stay distinguishable from a channel that has none.
        QVERIFY(!out.error->isUnimplemented());
        if (kind == 3) {
            QCOMPARE(out.error->details(), QCborValue(7));
        }
    }

    void malformedMessages()
    {
        LocalMessenger m;
        echo(m, QStringLiteral("c"));
        std::optional<QByteArray> raw;
        // send() takes bytes as they are, so the handler side meets input that no method call
        // would encode. 0xff is CBOR's break byte and cannot begin an item; the length of 9 keeps
        // the zero after it.
        m.send(QStringLiteral("c"), QByteArray("\xff\x00garbage", 9),
               [&](const QByteArray &reply) { raw = reply; });
        QTRY_VERIFY(raw);
        // The raw reply is unpacked by hand. A missing key gives an undefined value, then an empty
        // map and an empty string, so a wrong shape fails the comparison below without crashing.
        const QCborMap error =
            QCborValue::fromCbor(*raw).toMap().value(QStringLiteral("error")).toMap();
        QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("bad_call"));

        // A raw handler answering nonsense gives the caller a readable error.
        m.setBinaryHandler(QStringLiteral("raw"),
                           [](const QByteArray &, auto reply) { reply(QByteArray("nonsense")); });
        const Outcome out = callAndWait(m, QStringLiteral("raw"), QStringLiteral("m"));
        QVERIFY(out.error);
        QCOMPARE(out.error->code(), QStringLiteral("bad_reply"));
    }

    void coroutineCall()
    {
        LocalMessenger m;
        echo(m, QStringLiteral("c"));
        // waitFor() runs a nested event loop until the task ends, which lets the queued reply
        // arrive.
        const QCborValue v =
            QCoro::waitFor(m.call(QStringLiteral("c"), QStringLiteral("get"), QCborValue(5)));
        QCOMPARE(v.toMap().value(QStringLiteral("args")), QCborValue(5));

        // QCoro 0.8's waitFor never returns when the task throws: catch inside.
        const auto codeOf = [](LocalMessenger &m) -> QCoro::Task<QString> {
            try {
                // Nobody handles this channel, so the await rethrows the failure here. The catch
                // turns it into a code and the task ends normally.
                co_await m.call(QStringLiteral("nobody"), QStringLiteral("get"));
            } catch (const PlatformException &e) {
                co_return e.code();
            }
            // Reached only if the call did not throw; the empty string then fails the comparison.
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(codeOf(m)), QStringLiteral("unimplemented"));
    }

    void eventChannel()
    {
        LocalMessenger m;
        // Kept outside the handler so that the test can send more events after listen has
        // returned, and even after the cancel.
        std::shared_ptr<vellum::EventSink> sink;
        QCborValue listenArgs;
        int cancels = 0;
        m.setStreamHandler(QStringLiteral("events"),
                           {[&](const QCborValue &args, std::shared_ptr<vellum::EventSink> s) {
                                listenArgs = args;
                                sink = s;
                                s->event(1); // events sent during listen arrive too
                            },
                            [&](const QCborValue &) { ++cancels; }});
        QList<QCborValue> events;
        QList<QString> errors;
        {
            auto subscription = m.listen(
                QStringLiteral("events"), QStringLiteral("user"),
                [&](const QCborValue &e) { events << e; },
                [&](const PlatformException &e) { errors << e.code(); });
            // The listen handler runs from the event loop, so the sink is still null right after
            // listen().
            QTRY_VERIFY(sink);
            QCOMPARE(listenArgs, QCborValue(QStringLiteral("user")));
            sink->event(2);
            // An error does not end the stream: the 3 sent after it must still arrive.
            sink->error(QStringLiteral("expired"), QStringLiteral("token expired"));
            sink->event(3);
            // Three, not four, because the error goes to its own callback. It was sent before the
            // 3, so it must be there by the time the third event is.
            QTRY_COMPARE(events.size(), 3);
            QCOMPARE(events, (QList<QCborValue>{1, 2, 3}));
            QCOMPARE(errors, QList<QString>{QStringLiteral("expired")});
        } // dropping the subscription cancels
        QTRY_COMPARE(cancels, 1);
        sink->event(4); // a cancelled sink is quiet
        // Gives a stray event the chance to arrive; without these turns the check below would pass
        // too early.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(events.size(), 3);
    }

    // Every subscription of a channel gets every event; the handler hears
    // of each listen (to greet the newcomer) and is cancelled with the last.
    void everyListenerGetsEveryEvent()
    {
        LocalMessenger m;
        std::shared_ptr<vellum::EventSink> sink;
        int listens = 0;
        int cancels = 0;
        m.setStreamHandler(QStringLiteral("auth"),
                           {[&](const QCborValue &, std::shared_ptr<vellum::EventSink> s) {
                                ++listens;
                                // The second listen replaces the first sink. The event below
                                // therefore goes out through the newcomer's sink and must still
                                // reach the first subscription.
                                sink = s;
                            },
                            [&](const QCborValue &) { ++cancels; }});
        QList<QCborValue> first, second;
        auto one = m.listen(QStringLiteral("auth"), {}, [&](const QCborValue &e) { first << e; });
        auto two = m.listen(QStringLiteral("auth"), {}, [&](const QCborValue &e) { second << e; });
        QTRY_COMPARE(listens, 2);
        sink->event(QStringLiteral("signed in"));
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(first, second);

        one.cancel();
        sink->event(QStringLiteral("signed out"));
        // The remaining subscription now has two events, while the cancelled one stays at the
        // single event it got earlier.
        QTRY_COMPARE(second.size(), 2);
        QCOMPARE(first.size(), 1);
        QCOMPARE(cancels, 0); // the other still listens

        two.cancel();
        QTRY_COMPARE(cancels, 1);
    }

    void eventChannelEnds()
    {
        LocalMessenger m;
        m.setStreamHandler(QStringLiteral("events"),
                           {[](const QCborValue &, std::shared_ptr<vellum::EventSink> s) {
                                // All three calls happen inside the listen handler. Only the event
                                // before the end may be delivered, and the end itself must reach
                                // the done callback.
                                s->event(QStringLiteral("only"));
                                s->endOfStream();
                                s->event(QStringLiteral("after the end"));
                            },
                            {}});
        QList<QCborValue> events;
        bool done = false;
        auto subscription = m.listen(
            QStringLiteral("events"), {}, [&](const QCborValue &e) { events << e; }, {},
            [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(events, QList<QCborValue>{QCborValue(QStringLiteral("only"))});
    }

    void listenFailures_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("code");
        QTest::newRow("no handler") << false << "unimplemented";
        QTest::newRow("listen throws") << true << "signed_out";
    }
    // Either failure has to arrive through the error callback of listen(), once, and not as an
    // exception thrown out of the call.
    void listenFailures()
    {
        QFETCH(bool, registered);
        QFETCH(QString, code);
        LocalMessenger m;
        if (registered) {
            m.setStreamHandler(QStringLiteral("events"),
                               {[](const QCborValue &, std::shared_ptr<vellum::EventSink>) {
                                    throw PlatformException(QStringLiteral("signed_out"),
                                                            QStringLiteral("Nobody signed in"));
                                },
                                {}});
        }
        QList<QString> errors;
        auto subscription = m.listen(
            QStringLiteral("events"), {}, [](const QCborValue &) {},
            [&](const PlatformException &e) { errors << e.code(); });
        QTRY_COMPARE(errors, QList<QString>{code});
    }
};

// A QCoreApplication is enough for the event loop these tests need, so they run without a display.
QTEST_GUILESS_MAIN(TestMessenger)
#include "tst_messenger.moc"
