// The sponsored page: the two-hour rule with an injected clock, the
// once-per-process trigger, and the page's loading and error logic (without
// the web engine).
#include "ad_triggers.h"
#include "ads_service.h"
#include "ads_webview_controller.h"
#include "kit/services/ad_triggers_testing.h"
#include "kit/services/navigator_key.h"
#include "kit/widgets/ads_webview_controller_testing.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "vellum/messenger.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using app::AdsService;

namespace {

// Blocks until the task has finished and returns its value; an exception from the task comes out
// here. It also serves tasks without a value, where T is void.
template<typename T> T run(QCoro::Task<T> task)
{
    return ledger::waitForTask(std::move(task));
}

// A fixed start keeps the results independent of the machine's clock; tests move time by setting
// the harness's now.
const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0));
constexpr qint64 kHour = 60LL * 60 * 1000;

// The service's world: a preference file, a settable clock, a navigator that
// may not exist yet and a queue of after-frame callbacks.
struct Harness
{
    // Must stay ahead of prefs, which uses its path: members are initialised in the order they are
    // declared.
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferenceStore> prefs =
        platform::PreferenceStore::openFile(dir.filePath("prefs.json"));
    QDateTime now = kStart;
    bool navigator = true;
    QList<QVariantMap> pushes;
    // Callbacks wait here until a test runs them, which plays the part of the next frame.
    QList<std::function<void()>> frameCallbacks;
    int sdkStarts = 0;
    int interstitialRequests = 0;
    // True by default, so unless a test changes it, the service works with an SDK that cannot
    // start.
    bool sdkFails = true;

    // The functions capture the harness itself, so it must outlive the service and stay in place.
    // They read now and navigator when called, so a test can change either after the service has
    // been built.
    app::AdsServiceDependencies deps()
    {
        app::AdsServiceDependencies d;
        d.preferences = [this] { return prefs; };
        d.clock = [this] { return now; };
        d.initializeSdk = [this]() -> QCoro::Task<void> {
            // Counted before the throw, so that a failed start counts as well.
            ++sdkStarts;
            if (sdkFails) {
                throw vellum::PlatformException("unimplemented", "no ads here");
            }
            // Makes the lambda a coroutine, so the exception above travels in the task and does
            // not leave the call directly.
            co_return;
        };
        d.loadInterstitial = [this](QString) -> QCoro::Task<void> {
            ++interstitialRequests;
            if (sdkFails) {
                throw vellum::PlatformException("unimplemented", "no ads here");
            }
            co_return;
        };
        d.navigatorReady = [this] { return navigator; };
        d.pushPage = [this](const QUrl &page, const QVariantMap &properties) {
            // The page goes into the same map as its properties, so one entry of pushes holds the
            // whole request.
            QVariantMap push = properties;
            push.insert("page", page);
            pushes.append(push);
            // True reports that the page was opened; a false here makes showAdIfAllowed() answer
            // false.
            return true;
        };
        d.afterNextFrame = [this](std::function<void()> callback) {
            frameCallbacks.append(std::move(callback));
            return true;
        };
        // Names under the reserved .invalid domain do not resolve, so no real site can be reached.
        d.sponsoredPageUrl = QUrl("https://example.invalid/ads-page/");
        return d;
    }
};

} // namespace

class TestAdsService : public QObject
{
    Q_OBJECT
private slots:
    void twoHourRule_data()
    {
        QTest::addColumn<std::optional<qint64>>("storedOffsetMs"); // from now; none: absent
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing stored") << std::optional<qint64>() << true;
        QTest::newRow("one hour ago") << std::optional<qint64>(-kHour) << false;
        // The limit is 7,200,000 ms; here 7,199,999 have passed, one too few. The next row reaches
        // it exactly and is allowed.
        QTest::newRow("just under two hours ago") << std::optional<qint64>(-2 * kHour + 1) << false;
        QTest::newRow("exactly two hours ago") << std::optional<qint64>(-2 * kHour) << true;
        // The elapsed time is negative, so it is below the limit and the page is held back.
        QTest::newRow("one hour in the future") << std::optional<qint64>(kHour) << false;
    }
    void twoHourRule()
    {
        QFETCH(std::optional<qint64>, storedOffsetMs);
        QFETCH(bool, shown);
        Harness h;
        // Without an offset the key stays unset, as on a first run.
        if (storedOffsetMs) {
            h.prefs->setInt(AdsService::lastShownKey, kStart.toMSecsSinceEpoch() + *storedOffsetMs);
        }
        AdsService service(h.deps());
        QCOMPARE(run(service.showAdIfAllowed()), shown);
        QCOMPARE(h.pushes.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(h.pushes[0].value("page").toUrl(), QUrl(AdsService::pageComponent));
            QCOMPARE(h.pushes[0].value("url").toUrl(), QUrl("https://example.invalid/ads-page/"));
            // The stored time comes from the injected clock, which still stands at kStart.
            QCOMPARE(h.prefs->getInt(AdsService::lastShownKey), kStart.toMSecsSinceEpoch());
            QCOMPARE(h.prefs->getBool(AdsService::firstShownKey), std::optional<bool>(true));
        }
    }

    void repeatedCallsFollowTheRuleAcrossRestarts()
    {
        Harness h;
        {
            AdsService service(h.deps());
            QVERIFY(run(service.showAdIfAllowed()));
            h.now = kStart.addMSecs(2 * kHour - 1);
            QVERIFY(!run(service.showAdIfAllowed()));
        }
        // A new process reads the stored time.
        AdsService restarted(h.deps());
        QVERIFY(!run(restarted.showAdIfAllowed()));
        h.now = kStart.addMSecs(2 * kHour);
        QVERIFY(run(restarted.showAdIfAllowed()));
        QCOMPARE(h.pushes.size(), 2);

        // A time stored in the future holds the page back until two hours after it.
        h.prefs->setInt(AdsService::lastShownKey, h.now.toMSecsSinceEpoch() + kHour);
        h.now = h.now.addMSecs(3 * kHour - 1);
        QVERIFY(!run(restarted.showAdIfAllowed()));
        h.now = h.now.addMSecs(1);
        QVERIFY(run(restarted.showAdIfAllowed()));
    }

    void sdkFailuresAreQuietAndStartOnce()
    {
        Harness h;
        AdsService service(h.deps());
        run(service.init());
        // A second init() must not try again, even though the first start failed.
        run(service.init());
        // The page does not depend on the SDK, so it is still shown after the failure.
        QVERIFY(run(service.showAdIfAllowed()));
        QCOMPARE(h.sdkStarts, 1);
        QCOMPARE(h.interstitialRequests, 1);
    }

    void withoutNavigatorThePageFollowsTheNextFrame()
    {
        Harness h;
        h.navigator = false;
        AdsService service(h.deps());
        // True already means that the page has been scheduled, although nothing has been pushed
        // yet.
        QVERIFY(run(service.showAdIfAllowed()));
        QVERIFY(h.pushes.isEmpty());
        QCOMPARE(h.frameCallbacks.size(), 1);
        // An overlapping call does not schedule a second page.
        QVERIFY(!run(service.showAdIfAllowed()));
        QCOMPARE(h.frameCallbacks.size(), 1);

        h.navigator = true;
        // Takes the callback off the list and then runs it, as the next frame would, now that a
        // navigator exists.
        h.frameCallbacks.takeFirst()();
        QCOMPARE(h.pushes.size(), 1);
        QCOMPARE(h.prefs->getInt(AdsService::lastShownKey), kStart.toMSecsSinceEpoch());
        // The clock has not moved since the stored time, so the two-hour rule now refuses.
        QVERIFY(!run(service.showAdIfAllowed()));
    }

    void failingWriteAnswersFalse()
    {
        Harness h;
        auto d = h.deps();
        // Here the navigator is present but the push is refused. No time may be stored then, or a
        // page nobody saw would start the two-hour wait.
        d.pushPage = [](const QUrl &, const QVariantMap &) { return false; };
        AdsService service(d);
        QVERIFY(!run(service.showAdIfAllowed()));
        QVERIFY(!h.prefs->containsKey(AdsService::lastShownKey));
    }

    // A build without a sponsored address (the default) never shows the
    // page, nor schedules it, nor starts the two-hour wait.
    void noAddressShowsNothing_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<bool>("navigator");
        QTest::newRow("none") << QUrl() << true;
        QTest::newRow("none, before the navigator") << QUrl() << false;
        // A path without a scheme and a file address are not empty, yet they are refused just like
        // a missing address.
        QTest::newRow("a bare path") << QUrl("/ads-page/") << true;
        QTest::newRow("a local file") << QUrl("file:///tmp/ads-page.html") << true;
    }
    void noAddressShowsNothing()
    {
        QFETCH(QUrl, address);
        QFETCH(bool, navigator);
        Harness h;
        h.navigator = navigator;
        auto d = h.deps();
        d.sponsoredPageUrl = address;
        AdsService service(d);
        QVERIFY(!run(service.showAdIfAllowed()));
        // The trigger's flag belongs to the process, so an earlier test may have used it up;
        // without the reset the call below could do nothing.
        app::resetAdTriggersForTesting();
        run(app::AdTriggers::showOnFirstInteraction(service));
        QVERIFY(h.pushes.isEmpty());
        // The row without a navigator would end up here if the address were checked only when the
        // page is pushed.
        QVERIFY(h.frameCallbacks.isEmpty());
        QVERIFY(!h.prefs->containsKey(AdsService::lastShownKey));
        QVERIFY(!h.prefs->containsKey(AdsService::firstShownKey));
    }

    void triggerAsksOncePerProcess()
    {
        Harness h;
        // A time of just now keeps the page from showing, so the test looks only at how often the
        // service is asked.
        h.prefs->setInt(AdsService::lastShownKey, kStart.toMSecsSinceEpoch()); // held back
        int reads = 0;
        auto d = h.deps();
        // Each time the service is asked it fetches the store, so the number of fetches shows how
        // many of the ten calls got through.
        d.preferences = [&] {
            ++reads;
            return h.prefs;
        };
        AdsService service(d);
        app::resetAdTriggersForTesting();
        for (int i = 0; i < 10; ++i) {
            run(app::AdTriggers::showOnFirstInteraction(service));
        }
        QCOMPARE(reads, 1);
        QVERIFY(app::AdTriggers::triggered());

        // A failing service is swallowed.
        d.preferences = []() -> std::shared_ptr<platform::PreferenceStore> {
            throw std::runtime_error("no preference store");
        };
        AdsService failing(d);
        app::resetAdTriggersForTesting();
        // There is no check because none is needed: an exception that escaped the trigger would
        // come out of run() and fail the test.
        run(app::AdTriggers::showOnFirstInteraction(failing));
    }

    void pageStates_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("report"); // "", "finished", "failed"
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("error");
        const QString page = "https://example.invalid/ads-page/";
        QTest::newRow("loading") << true << page << "" << true << false;
        QTest::newRow("loaded") << true << page << "finished" << false << false;
        QTest::newRow("load error") << true << page << "failed" << false << true;
        // A failure reported after a finished load still wins, so the page does not stay in its
        // loaded state.
        QTest::newRow("error after load") << true << page << "finished,failed" << false << true;
        QTest::newRow("no web view in the build") << false << page << "" << false << true;
        // Without a usable address the controller goes straight to the error and never shows
        // itself as loading; no report is needed.
        QTest::newRow("no address given") << true << ""
                                          << "" << false << true;
        QTest::newRow("not a web address") << true << "file:///etc/passwd"
                                           << "" << false << true;
    }
    void pageStates()
    {
        QFETCH(bool, available);
        QFETCH(QString, url);
        QFETCH(QString, report);
        QFETCH(bool, loading);
        QFETCH(bool, error);
        // The setting is shared by the process, so each row sets it, and does so before the
        // controller is built.
        app::setWebViewAvailableForTesting(available);
        app::AdsWebViewController controller;
        controller.setUrl(QUrl(url));
        // An empty report yields no steps at all, while "finished,failed" is played as two calls
        // in that order.
        for (const QString &r : report.split(',', Qt::SkipEmptyParts)) {
            if (r == "finished") {
                controller.loadFinished();
            } else {
                controller.loadFailed();
            }
        }
        QCOMPARE(controller.isLoading(), loading);
        QCOMPARE(controller.hasError(), error);
    }
};

QTEST_MAIN(TestAdsService)
#include "tst_ads_service.moc"
