#include "accounts/services/accounts_services.h"
#include "accounts/util/account_routes.h"
#include "accounts/view_model/account_theme.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/message_area_testing.h"
#include "kit/screen/navigator.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/providers.h"
#include "kit/screen/row_diff.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/ads_service.h"
#include "kit/services/biometric_service.h"
#include "kit/services/service_errors.h"
#include "kit/widgets/passphrase_form.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/records/account_state.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"
#include "quick_test_support.h"
#include "scripted_dialog_host.h"
#include "vellum/app.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using testsupport::ScriptedDialogHost;

namespace {

// A page controller whose flow asks a dialog, then touches itself.
class DemoController : public QObject
{
public:
    explicit DemoController(app::AppServices &services)
        : m_services(services)
    {
    }
    QCoro::Task<void> run()
    {
        QPointer<DemoController> page(this);
        const QVariant answer =
            co_await m_services.dialogs()->open({app::DialogKind::ConfirmDelete, {}, true});
        if (!app::stillShown(page)) {
            co_return;
        }
        answers.append(answer);
        co_await m_services.clock().delay(150);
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
        screens::ScreenFixture fixture(QStringLiteral("empty"),
                                       screens::ScreenFixture::defaultNow(), host);
        host->answer(true);
        DemoController page(fixture.services());
        app::startFlow(page.run(), fixture.services().messages());
        QCOMPARE(host->components(), QStringList{QStringLiteral("ConfirmDeleteDialog")});
        QCOMPARE(page.answers, QVariantList{true});
        QCOMPARE(fixture.clock().requestedDelays(), QList<int>{150});
        QVERIFY(fixture.services().messages()->history().isEmpty());
        fixture.clock().advance(149);
        QVERIFY(fixture.services().messages()->history().isEmpty());
        fixture.clock().advance(1);
        QCOMPARE(fixture.services().messages()->history(), QStringList{QStringLiteral("Done")});
    }

    void flowEndsQuietlyWhenItsPageHasGone()
    {
        auto *host = new ScriptedDialogHost();
        screens::ScreenFixture fixture(QStringLiteral("empty"),
                                       screens::ScreenFixture::defaultNow(), host);
        host->holdNext();
        auto *page = new DemoController(fixture.services());
        app::startFlow(page->run(), fixture.services().messages());
        QVERIFY(host->holding());
        delete page;
        host->release(true); // the answer arrives after the page went
        fixture.clock().advance(1000);
        QCOMPARE(fixture.clock().pendingDelays(), 0);
        QVERIFY(fixture.services().messages()->history().isEmpty());
    }

    void escapedErrorsBecomeMessages()
    {
        app::MessageArea messages;
        app::startFlow(failingFlow(), &messages, QStringLiteral("Failed to import accounts: "));
        QCOMPARE(messages.history(),
                 QStringList{QStringLiteral("Failed to import accounts: Wrong passphrase")});
        QCOMPARE(app::stripExceptionPrefix(QStringLiteral("Exception:  x")), QStringLiteral("x"));
        QCOMPARE(app::stripExceptionPrefix(QStringLiteral("Bad state: Exception: x")),
                 QStringLiteral("Bad state: Exception: x"));
    }

    void messagesShowOneAtATimeInOrder()
    {
        app::MessageArea messages;
        app::setDisplayMsForTesting(messages, 20);
        messages.show(QStringLiteral("one"));
        messages.show(QStringLiteral("two"));
        QCOMPARE(messages.current(), QStringLiteral("one"));
        QCOMPARE(messages.queued(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(messages.current(), QStringLiteral("two"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.showing(), 2000);
        QCOMPARE(messages.history(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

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
        QTest::newRow("blanks only") << false << "   "
                                     << ""
                                     << ""
                                     << "Enter a passphrase";
        QTest::newRow("mismatch") << true << "abc"
                                  << "abd"
                                  << ""
                                  << "Passphrases do not match";
        QTest::newRow("trimmed match") << true << "  abc "
                                       << "abc"
                                       << "abc"
                                       << "";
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
        QCOMPARE(form.submit(passphrase, confirmation), result);
        QCOMPARE(form.error(), error);
    }

    void sharedDialogsAnswer()
    {
        ScriptedDialogHost host;
        int confirmed = 0;
        host.answer(QVariant()); // a tap outside
        host.answer(false);      // "Cancel"
        host.answer(true);       // the red button
        for (int i = 0; i < 3; ++i) {
            ledger::waitForTask(app::showThemedConfirmDeleteDialog(host, QStringLiteral("Delete?"),
                                                                   [&] { ++confirmed; }));
        }
        QCOMPARE(confirmed, 1);
        host.answer(QStringLiteral("secret"));
        host.answer(QVariant());
        QCOMPARE(ledger::waitForTask(app::promptForPassphrase(host, QStringLiteral("m"), true,
                                                              QStringLiteral("t"))),
                 std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(ledger::waitForTask(app::promptForPassphrase(host, QStringLiteral("m"), false,
                                                              QStringLiteral("t"))),
                 std::nullopt);
        QCOMPARE(host.calls().at(3).properties.value(QStringLiteral("confirm")).toBool(), true);
    }

    // Each dialog the flows can ask for is a file of the kit or a feature.
    void everyDialogKindHasItsFile()
    {
        for (int k = int(app::DialogKind::AuthFailed); k <= int(app::DialogKind::WithdrawalOptions);
             ++k) {
            const QUrl url = app::dialogUrl(app::DialogKind(k));
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
        }
    }

    // Pages are opened by name from whichever module has them: the app's,
    // the accounts feature's or the kit's.
    void everyPageIsFoundByName()
    {
        const QString home = app::Navigator::home().component;
        for (const QString &page :
             {home, app::routes::accountShell(QStringLiteral("a"), 0).component,
              app::routes::recurringLog(QStringLiteral("a")).component,
              QStringLiteral("CoinvaleApp"), QStringLiteral("AdsWebViewPage")}) {
            const QUrl url = app::Navigator::urlOf(page);
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
        }
        const QUrl missing = app::Navigator::urlOf(QStringLiteral("NoSuchPage"));
        QVERIFY(!QFile::exists(QLatin1Char(':') + missing.path()));
        QCOMPARE(QUrl(app::AdsService::pageComponent),
                 app::Navigator::urlOf(QStringLiteral("AdsWebViewPage")));
    }

    // A dialog's answer is taken only as the type its flow expects: nothing
    // for a dismissal or a "Cancel" that answers false, an error for any
    // other type (a JavaScript number where text was expected, a map).
    void answersAreReadAsTheirOwnType()
    {
        using app::answerAs;
        const auto kind = app::DialogKind::Passphrase;
        QCOMPARE(answerAs<QString>(kind, QStringLiteral("x")), std::optional<QString>("x"));
        QCOMPARE(answerAs<QString>(kind, QVariant()), std::nullopt);
        QCOMPARE(answerAs<QString>(kind, QVariant::fromValue(nullptr)), std::nullopt);
        QCOMPARE(answerAs<QString>(kind, false), std::nullopt);
        QCOMPARE(answerAs<bool>(kind, false), std::optional<bool>(false));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError, (void)answerAs<QString>(kind, 14.0));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError,
                                 (void)answerAs<bool>(kind, QStringLiteral("true")));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError,
                                 (void)answerAs<QString>(kind, QVariantMap{{"name", "x"}}));
    }

    void proxyOfADeletedAccountIsSafe()
    {
        screens::ScreenFixture fixture(QStringLiteral("demo"));
        // A save still writing the fixture's accounts holds their states;
        // once it is done, the store alone holds them.
        ledger::waitForTask(fixture.store().waitForSaves());
        const QString id = fixture.accountId(QStringLiteral("Everyday"));
        ledger::AccountState &proxy = fixture.providers().accountState(id);
        QVERIFY(proxy.isLive());
        QVERIFY(!proxy.transactions().isEmpty());
        // Hold the proxy past the delete, as a view would.
        QPointer<ledger::AccountState> held(&proxy);
        ledger::waitForTask(fixture.store().deleteAccount(id));
        testsupport::spin();
        QVERIFY(held); // replaced proxies go on a later turn
        QVERIFY(!held->isLive());
        QVERIFY(held->transactions().isEmpty());
        QVERIFY(held->toJson().is_null());
        (void)held->theme();
        (void)held->isDarkMode();
        (void)held->seedColor();
        (void)held->savingsTarget();
        (void)held->settingsUpdatedAt();
        (void)held->deletedTransactions();
        held->setDarkMode(true);
        held->setSeedColor(0xFF000000);
        held->addTransaction(ledger::TransactionCategory::Spend, 1, QStringLiteral("x"), {});
        held->updateTransaction(QStringLiteral("1"), ledger::TransactionCategory::Spend, 1,
                                QStringLiteral("x"), {}, ledger::DateTime(), false, 30);
        held->deleteTransaction(QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(ledger::StateError, fixture.providers().accountState(id));
    }

    void accountThemeFollowsTheStateAndItsReplacement()
    {
        screens::ScreenFixture fixture(QStringLiteral("demo"));
        const QString id = fixture.accountId(QStringLiteral("Everyday"));
        app::AccountTheme theme;
        theme.setServices(&fixture.services());
        theme.setAccountId(id);
        QVERIFY(theme.found());
        QVERIFY(!theme.colors()->dark());
        fixture.providers().accountState(id).setDarkMode(true);
        QVERIFY(theme.colors()->dark());
        // A store change replaces the proxy; the theme follows the new one.
        ledger::waitForTask(
            fixture.store().createAccount(QStringLiteral("Other"), QStringLiteral("USD")));
        fixture.providers().accountState(id).setDarkMode(false);
        QVERIFY(!theme.colors()->dark());
        QSignalSpy gone(&theme, &app::AccountViewModel::foundChanged);
        ledger::waitForTask(fixture.store().deleteAccount(id));
        QCOMPARE(gone.count(), 1);
        QVERIFY(!theme.found());
    }

    void rowDiff_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("reset");
        QTest::newRow("insert at front")
            << QStringList{"b", "c"} << QStringList{"a", "b", "c"} << false;
        QTest::newRow("remove middle")
            << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << false;
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"}
                               << QStringList{"x", "a", "c", "y", "d", "z"} << false;
        QTest::newRow("all new") << QStringList{"a"} << QStringList{"b", "c"} << false;
        QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << false;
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
        QList<QString> shadow = before; // replays the notices
        int resets = 0;
        int pendingFirst = -1, pendingLast = -1;
        app::RowDiff<QString, QString>::Notifier n;
        n.beginInsert = [&](int f, int l) {
            pendingFirst = f;
            pendingLast = l;
        };
        n.endInsert = [&] {
            for (int i = pendingFirst; i <= pendingLast; ++i) {
                shadow.insert(i, rows.at(i));
            }
        };
        n.beginRemove = [&](int f, int l) { shadow.remove(f, l - f + 1); };
        n.endRemove = [] {};
        n.beginReset = [&] { ++resets; };
        n.endReset = [&] { shadow = rows; };
        n.changed = [&](int row) { shadow[row] = rows.at(row); };
        app::RowDiff<QString, QString>::apply(
            rows, after, [](const QString &r) { return r.section(':', 0, 0); },
            [](const QString &a, const QString &b) { return a == b; }, n);
        QCOMPARE(rows, after);
        QCOMPARE(shadow, after);
        QCOMPARE(resets > 0, reset);
    }

    void navigatorKeepsTheStack()
    {
        app::Navigator navigator;
        QSignalSpy pushes(&navigator, &app::Navigator::pushRequested);
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(!navigator.canPop());
        navigator.push(
            {QStringLiteral("AccountShell"), {{QStringLiteral("accountId"), QStringLiteral("7")}}});
        QCOMPARE(pushes.count(), 1);
        QCOMPARE(pushes.at(0).at(0).toUrl(), app::Navigator::urlOf(QStringLiteral("AccountShell")));
        QVERIFY(navigator.canPop());
        navigator.replaceWithHome();
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.stack().front().component, app::Navigator::home().component);
        QVERIFY(!navigator.pop());
    }

    // Pages and dialogs are found by file name alone: no name is in two
    // modules.
    void qmlFileNamesAreUniqueAcrossModules()
    {
        QHash<QString, QString> seen;
        QDirIterator it(QStringLiteral(":/qt/qml/Coinvale"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileInfo().fileName();
            QVERIFY2(!seen.contains(name), qPrintable(seen.value(name) + " and " + path));
            seen.insert(name, path);
        }
        QVERIFY(seen.contains(QStringLiteral("CoinvaleApp.qml")));
        QVERIFY(seen.contains(QStringLiteral("AccountShell.qml")));
        QVERIFY(seen.contains(QStringLiteral("FadeDialog.qml")));
    }

    // The accounts feature finds its own services on the app's: the ones
    // handed over (a second hand-over replaces the first), or the app's
    // defaults, made once.
    void featureServicesAreTheOnesHandedOver()
    {
        app::AppServices::Parts parts;
        parts.dialogs = new testsupport::ScriptedDialogHost();
        parts.brightness = std::make_shared<app::FixedBrightness>(false);
        app::AppServices services(parts);
        app::AccountsServices &defaults = app::AccountsServices::of(services);
        QCOMPARE(&app::AccountsServices::of(services), &defaults);
        QVERIFY(defaults.makeBiometricService() != nullptr);

        int made = 0;
        app::AccountsServices::Parts first;
        first.biometricServiceFactory = [&made] {
            ++made;
            return std::make_shared<app::BiometricService>();
        };
        app::AccountsServices *handed = app::AccountsServices::attach(services, std::move(first));
        QCOMPARE(&app::AccountsServices::of(services), handed);
        (void)app::AccountsServices::of(services).makeBiometricService();
        QCOMPARE(made, 1);

        app::AccountsServices *second = app::AccountsServices::attach(services);
        QCOMPARE(&app::AccountsServices::of(services), second);
        (void)app::AccountsServices::of(services).makeBiometricService();
        QCOMPARE(made, 1);
        QCOMPARE(services.findChildren<app::AccountsServices *>().size(), 1);
    }

    // Dialogs live inside the scaled canvas: at twice the window size they are
    // drawn twice as large.
    void dialogsScaleWithTheCanvas()
    {
        auto &binding = vellum::AppBinding::ensureInitialized();
        screens::ScreenFixture fixture(QStringLiteral("demo"));
        auto *root = testsupport::buildApp(binding, fixture);
        QVERIFY(root);
        QQuickWindow *window = binding.window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *host = qobject_cast<app::QmlDialogHost *>(fixture.services().dialogs());
        QVERIFY(host);
        app::startFlow(
            app::showThemedConfirmDeleteDialog(*host, QStringLiteral("Delete this?"), [] {}));
        QTRY_VERIFY_WITH_TIMEOUT(host->topDialog(), 2000);
        QQuickItem *frame = testsupport::findItem(host->topDialog(), QStringLiteral("dialogTitle"));
        QVERIFY(frame);
        frame = frame->parentItem()->parentItem(); // the card

        QList<QRectF> drawn;
        for (const QSize size : {QSize(450, 975), QSize(900, 1950)}) {
            window->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(size), 2000);
            testsupport::spin();
            drawn.append(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())));
        }
        QVERIFY(drawn[0].width() > 100);
        QCOMPARE(drawn[1].width(), drawn[0].width() * 2);
        QCOMPARE(drawn[1].height(), drawn[0].height() * 2);
        QCOMPARE(drawn[1].center(), QPointF(450, 975));

        // The barrier closes it with no answer.
        QQuickItem *barrier = testsupport::findItem(host->topDialog(), QStringLiteral("barrier"));
        QVERIFY(barrier);
        QCOMPARE(host->openCount(), 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(host->openCount(), 0, 2000);
        root->setProviders(nullptr);
        root->setServices(nullptr);
    }
};

QTEST_MAIN(TestScreenFoundation)
#include "tst_screen_foundation.moc"
