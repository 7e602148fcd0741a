/*
 * Checks the groundwork that screens are built on: flows that wait for dialogs and a clock, the
 * message queue, the passphrase and dialog helpers, the row diff and the page stack.
 * DemoController supplies a small flow, which two tests run on a fixture with scripted dialog
 * answers and a clock moved by advance(). startFlow() runs a flow up to its first real wait before
 * it returns, so an answer must be queued, or the dialog held, beforehand. The other tests need no
 * fixture and work directly on the class or function they check.
 */
#include "fixture/kit_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/navigator.h"
#include "kit/screen/row_diff.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/service_errors.h"
#include "kit/widgets/passphrase_form.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"
#include "scripted_dialog_host.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using testsupport::ScriptedDialogHost;

namespace {

// A page controller whose flow asks a dialog, then touches itself.
class DemoController : public QObject
{
public:
    // Only a reference is kept, so the services must outlive the controller.
    explicit DemoController(app::AppServices &services)
        : m_services(services)
    {
    }
    // The flow can be resumed after the controller has been deleted. It therefore holds a guarded
    // pointer to the page and checks it after each wait, before it touches a member.
    QCoro::Task<void> run()
    {
        QPointer<DemoController> page(this);
        const QVariant answer =
            co_await m_services.dialogs()->open({app::KitDialog::ConfirmDelete, {}, true});
        // Both answers and m_services belong to the page, so going on after it went would read
        // freed memory.
        if (!app::stillShown(page)) {
            co_return;
        }
        // Stored before the delay, which lets a test see that the dialog was answered while the
        // message is still to come.
        answers.append(answer);
        co_await m_services.clock().delay(150);
        // The page can also go during the delay, so the check after the dialog does not cover this
        // point.
        if (!app::stillShown(page)) {
            co_return;
        }
        m_services.messages()->show(QStringLiteral("Done"));
    }
    QVariantList answers;

private:
    app::AppServices &m_services;
};

QCoro::Task<void> failingFlow()
{
    // This wait never suspends; it is there to make the function a coroutine. Without it the
    // exception would leave the call itself instead of travelling in the task to startFlow().
    co_await std::suspend_never{};
    throw app::Exception(QStringLiteral("Wrong passphrase"));
}

} // namespace

class TestScreenFoundation : public QObject
{
    Q_OBJECT

private slots:
    void flowAwaitsTheScriptedDialogAndTheClock()
    {
        auto *host = new ScriptedDialogHost();
        screens::KitFixture fixture(screens::KitFixture::defaultNow(), host);
        host->answer(true);
        DemoController page(fixture.services());
        // When this returns, the flow has already taken the queued answer and is waiting on the
        // clock, so the checks below need no event loop.
        app::startFlow(page.run(), fixture.services().messages());
        QCOMPARE(host->components(), QStringList{QStringLiteral("ConfirmDeleteDialog")});
        QCOMPARE(page.answers, QVariantList{true});
        QCOMPARE(fixture.clock().requestedDelays(), QList<int>{150});
        QVERIFY(fixture.services().messages()->history().isEmpty());
        // The delay is 150: after 149 nothing may show, and one more step reaches 150 and lets the
        // message through.
        fixture.clock().advance(149);
        QVERIFY(fixture.services().messages()->history().isEmpty());
        fixture.clock().advance(1);
        QCOMPARE(fixture.services().messages()->history(), QStringList{QStringLiteral("Done")});
    }

    void flowEndsQuietlyWhenItsPageHasGone()
    {
        auto *host = new ScriptedDialogHost();
        screens::KitFixture fixture(screens::KitFixture::defaultNow(), host);
        // Holding the dialog leaves the flow suspended at its first wait, so the page can be
        // deleted under it.
        host->holdNext();
        auto *page = new DemoController(fixture.services());
        app::startFlow(page->run(), fixture.services().messages());
        QVERIFY(host->holding());
        delete page;
        host->release(true); // the answer arrives after the page went
        // Far beyond the flow's delay of 150, so a message that was still on its way would have
        // appeared by now.
        fixture.clock().advance(1000);
        // run() ends at its first check and never asks for the delay.
        QCOMPARE(fixture.clock().pendingDelays(), 0);
        QVERIFY(fixture.services().messages()->history().isEmpty());
    }

    void escapedErrorsBecomeMessages()
    {
        app::MessageArea messages;
        // The text given here is put before the exception's own message. The task's failure ends
        // in the message area and does not reach the caller.
        app::startFlow(failingFlow(), &messages, QStringLiteral("Failed to import accounts: "));
        QCOMPARE(messages.history(),
                 QStringList{QStringLiteral("Failed to import accounts: Wrong passphrase")});
        // The prefix is removed together with the blanks after it, but only at the very start: in
        // the second case it follows other words and the text stays as it is.
        QCOMPARE(app::stripExceptionPrefix(QStringLiteral("Exception:  x")), QStringLiteral("x"));
        QCOMPARE(app::stripExceptionPrefix(QStringLiteral("Bad state: Exception: x")),
                 QStringLiteral("Bad state: Exception: x"));
    }

    void messagesShowOneAtATimeInOrder()
    {
        app::MessageArea messages;
        // The messages run on real time here, so a short display time keeps the test quick. The
        // 2000 below is only an upper limit for a slow machine.
        app::setDisplayMsForTesting(messages, 20);
        messages.show(QStringLiteral("one"));
        messages.show(QStringLiteral("two"));
        QCOMPARE(messages.current(), QStringLiteral("one"));
        // The message on display is not counted as queued: of the two, only the second is waiting.
        QCOMPARE(messages.queued(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(messages.current(), QStringLiteral("two"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.showing(), 2000);
        // The history keeps messages after they have left the display. The extra parentheses stop
        // the macro from splitting the list at its comma.
        QCOMPARE(messages.history(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

    // In each row either the result or the error is empty: an accepted passphrase comes back
    // trimmed, a refused one gives an empty result and a reason.
    void passphraseChecks_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << true << ""
                               << ""
                               << ""
                               << "Enter a passphrase";
        // Three blanks trim to nothing, so they count as no passphrase, even without confirmation.
        QTest::newRow("blanks only") << false << "   "
                                     << ""
                                     << ""
                                     << "Enter a passphrase";
        QTest::newRow("mismatch") << true << "abc"
                                  << "abd"
                                  << ""
                                  << "Passphrases do not match";
        // Trimming comes before the comparison: "  abc " becomes "abc" and equals the
        // confirmation.
        QTest::newRow("trimmed match") << true << "  abc "
                                       << "abc"
                                       << "abc"
                                       << "";
        // With confirmation off the second field is ignored, so "zzz" does no harm; the passphrase
        // is still trimmed.
        QTest::newRow("import, no confirmation") << false << " abc"
                                                 << "zzz"
                                                 << "abc"
                                                 << "";
    }
    void passphraseChecks()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, passphrase);
        QFETCH(QString, confirmation);
        QFETCH(QString, result);
        QFETCH(QString, error);
        app::PassphraseForm form;
        form.setConfirm(confirm);
        // submit() must run first, as it decides the error that the next line reads.
        QCOMPARE(form.submit(passphrase, confirmation), result);
        QCOMPARE(form.error(), error);
    }

    void sharedDialogsAnswer()
    {
        ScriptedDialogHost host;
        int confirmed = 0;
        // The host hands out its answers in the order they were queued, so these three match the
        // three rounds of the loop.
        host.answer(QVariant()); // a tap outside
        host.answer(false);      // "Cancel"
        host.answer(true);       // the red button
        for (int i = 0; i < 3; ++i) {
            ledger::waitForTask(app::showThemedConfirmDeleteDialog(host, QStringLiteral("Delete?"),
                                                                   [&] { ++confirmed; }));
        }
        // The callback runs for true alone; a dismissal and a false both leave the count as it
        // was.
        QCOMPARE(confirmed, 1);
        host.answer(QStringLiteral("secret"));
        host.answer(QVariant());
        QCOMPARE(ledger::waitForTask(app::promptForPassphrase(host, QStringLiteral("m"), true,
                                                              QStringLiteral("t"))),
                 std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(ledger::waitForTask(app::promptForPassphrase(host, QStringLiteral("m"), false,
                                                              QStringLiteral("t"))),
                 std::nullopt);
        // Calls 0 to 2 were the delete dialogs, so index 3 is the first passphrase prompt, the one
        // asked for with confirmation.
        QCOMPARE(host.calls().at(3).properties.value(QStringLiteral("confirm")).toBool(), true);
    }

    // Each dialog of the kit is a file of the kit's module.
    void everyKitDialogHasItsFile()
    {
        // The kinds are written out by hand, so a new dialog has to be added here to be checked.
        for (const app::KitDialog kind :
             {app::KitDialog::ConfirmDelete, app::KitDialog::ExportDestination,
              app::KitDialog::Passphrase}) {
            const QUrl url = app::DialogType(kind).url();
            // QFile reads resources by a path that starts with a colon, so the URL's path gets one
            // in front of it.
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
        }
    }

    // A dialog's answer is taken only as the type its flow expects: nothing
    // for a dismissal or a "Cancel" that answers false, an error for any
    // other type (a JavaScript number where text was expected, a map).
    void answersAreReadAsTheirOwnType()
    {
        using app::answerAs;
        const auto kind = app::KitDialog::Passphrase;
        QCOMPARE(answerAs<QString>(kind, QStringLiteral("x")), std::optional<QString>("x"));
        QCOMPARE(answerAs<QString>(kind, QVariant()), std::nullopt);
        // Unlike QVariant(), this variant is valid and holds a null pointer, so it is a case of
        // its own; it too counts as no answer.
        QCOMPARE(answerAs<QString>(kind, QVariant::fromValue(nullptr)), std::nullopt);
        QCOMPARE(answerAs<QString>(kind, false), std::nullopt);
        // For a yes-or-no dialog false is the answer itself, not a missing one, unlike the text
        // case above.
        QCOMPARE(answerAs<bool>(kind, false), std::optional<bool>(false));
        // QVariant could turn 14.0 into text, and "true" below into a bool. answerAs() must refuse
        // such conversions and not pass on a value that nobody entered.
        QVERIFY_THROWS_EXCEPTION(ledger::StateError, (void)answerAs<QString>(kind, 14.0));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError,
                                 (void)answerAs<bool>(kind, QStringLiteral("true")));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError,
                                 (void)answerAs<QString>(kind, QVariantMap{{"name", "x"}}));
    }

    void rowDiff_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Tells whether the change may be reported as a reset. Inserts and removals are expected
        // wherever the surviving rows keep their relative order.
        QTest::addColumn<bool>("reset");
        QTest::newRow("insert at front")
            << QStringList{"b", "c"} << QStringList{"a", "b", "c"} << false;
        QTest::newRow("remove middle")
            << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << false;
        // a, c and d survive in the same order, so dropping b and inserting x, y and z is enough.
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"}
                               << QStringList{"x", "a", "c", "y", "d", "z"} << false;
        // With no row in common there is still no reset: the old row is removed and the new ones
        // are inserted.
        QTest::newRow("all new") << QStringList{"a"} << QStringList{"b", "c"} << false;
        QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << false;
        // All three keys survive, but c moves ahead of a, which inserts and removals of other rows
        // cannot express.
        QTest::newRow("reordered")
            << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << true;
    }
    void rowDiff()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, reset);
        // Rows are "key" or "key:value"; a changed value is a data change.
        QList<QString> rows = before;
        // Stands in for a view that learns of changes through the notices alone.
        QList<QString> shadow = before; // replays the notices
        int resets = 0;
        int pendingFirst = -1, pendingLast = -1;
        app::RowDiff<QString, QString>::Notifier n;
        // The new rows are not in the list yet when an insert begins, so only the range is noted;
        // endInsert copies them.
        n.beginInsert = [&](int f, int l) {
            pendingFirst = f;
            pendingLast = l;
        };
        n.endInsert = [&] {
            // Going upwards, each row lands at its final index, because the rows before it are
            // already in place.
            for (int i = pendingFirst; i <= pendingLast; ++i) {
                shadow.insert(i, rows.at(i));
            }
        };
        // Both ends are included, hence the + 1: a removal from 1 to 1 takes out one row.
        n.beginRemove = [&](int f, int l) { shadow.remove(f, l - f + 1); };
        n.endRemove = [] {};
        n.beginReset = [&] { ++resets; };
        n.endReset = [&] { shadow = rows; };
        // Reads the row from the list, so the new value must be stored there before the notice is
        // sent.
        n.changed = [&](int row) { shadow[row] = rows.at(row); };
        app::RowDiff<QString, QString>::apply(
            rows, after, [](const QString &r) { return r.section(':', 0, 0); },
            [](const QString &a, const QString &b) { return a == b; }, n);
        QCOMPARE(rows, after);
        // A wrong or badly ordered notice would make the replayed copy differ, even if the list
        // itself came out right.
        QCOMPARE(shadow, after);
        QCOMPARE(resets > 0, reset);
    }

    void navigatorKeepsTheStack()
    {
        app::Navigator navigator;
        QSignalSpy pushes(&navigator, &app::Navigator::pushRequested);
        // The home page counts as an entry, so the depth starts at one and there is nothing to
        // pop.
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(!navigator.canPop());
        navigator.push(
            {QStringLiteral("AccountShell"), {{QStringLiteral("accountId"), QStringLiteral("7")}}});
        QCOMPARE(pushes.count(), 1);
        // The signal carries the page's URL, worked out from the component name by urlOf().
        QCOMPARE(pushes.at(0).at(0).toUrl(), app::Navigator::urlOf(QStringLiteral("AccountShell")));
        QVERIFY(navigator.canPop());
        navigator.replaceWithHome();
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.stack().front().component, navigator.home().component);
        // With only the home page left, pop() refuses and answers false, so the stack never
        // becomes empty.
        QVERIFY(!navigator.pop());
    }
};

QTEST_MAIN(TestScreenFoundation)
#include "tst_screen_foundation.moc"
