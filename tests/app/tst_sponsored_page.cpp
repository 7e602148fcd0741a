// The sponsored page on the app's own root view: the navigator the app
// composes shows it, and its close button takes it away again.
#include "ads_service.h"
#include "ads_webview_controller.h"
#include "app/app.h"
#include "kit/services/navigator_key.h"
#include "kit/widgets/ads_webview_controller_testing.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "quick_test_support.h"
#include "vellum/app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0));

} // namespace

class TestSponsoredPage : public QObject
{
    Q_OBJECT

private slots:
    // The app's own path: the root view's navigator shows the page, which
    // (without a web view) shows its error view; its close button pops it.
    void pageOnTheAppNavigator()
    {
        app::setWebViewAvailableForTesting(false);
        auto &binding = vellum::AppBinding::ensureInitialized();
        binding.deferFirstFrame();
        auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
        QVERIFY(root->build());
        testsupport::spin();

        QTemporaryDir dir;
        std::shared_ptr<platform::PreferenceStore> prefs =
            platform::PreferenceStore::openFile(dir.filePath("prefs.json"));
        auto d = app::AdsServiceDependencies::forApp();
        d.preferences = [prefs] { return prefs; };
        d.clock = [] { return kStart; };
        d.sponsoredPageUrl = QUrl("https://example.invalid/ads-page/");
        app::AdsService service(d);
        QVERIFY(ledger::waitForTask(service.showAdIfAllowed()));
        QTRY_COMPARE(app::navigatorKey().depth(), 2);

        QQuickItem *content = binding.window()->contentItem();
        QQuickItem *page = testsupport::findItem(content, "adsWebViewPage");
        QVERIFY(page);
        QQuickItem *title = testsupport::findItem(page, "adsTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Sponsored"));
        QQuickItem *errorView = testsupport::findItem(page, "adsErrorView");
        QVERIFY(errorView && errorView->isVisible());
        QCOMPARE(testsupport::findItem(page, "adsErrorText")->property("text").toString(),
                 QStringLiteral("Failed to load content"));
        QVERIFY(!testsupport::findItem(page, "adsLoadingLayer")->isVisible());
        QQuickItem *round = testsupport::findItem(page, "adsRoundClose");
        QVERIFY(round && round->isVisible());

        QVERIFY(QMetaObject::invokeMethod(round, "clicked"));
        QTRY_COMPARE(app::navigatorKey().depth(), 1);
    }
};

QTEST_MAIN(TestSponsoredPage)
#include "tst_sponsored_page.moc"
