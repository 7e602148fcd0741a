// The kit's screen foundation as the app composes it: the accounts feature's
// dialogs and pages found in their modules, the providers' account states
// and the feature's services over the demo ledgers, and dialogs drawn in the
// app's scaled canvas.
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/account_routes.h"
#include "accounts/view_model/account_theme.h"
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/ads_service.h"
#include "kit/services/biometric_service.h"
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
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

class TestAppScreens : public QObject
{
    Q_OBJECT

private slots:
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
        const QString home = app::CoinvaleApp::homeRoute().component;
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

QTEST_MAIN(TestAppScreens)
#include "tst_app_screens.moc"
