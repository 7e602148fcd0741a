/*
 * Decides whether the sponsored page may open now, and opens it through replaceable dependencies.
 * showAdIfAllowed runs the one-time start, then checks the page address, the time since the last
 * showing and the navigator, in that order. pushNow opens the page and notes the time in the
 * preferences, which the next ask reads. If the navigator is not ready, the push moves to a
 * post-frame callback, and m_deciding turns other asks away until that has run.
 */
#include "ads_service.h"

#include "ads_service_testing.h"
#include "app_build_settings.h"
#include "kit/services/navigator_key.h"
#include "platform/preference_store.h"
#include "vellum/app.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>

namespace app {

namespace {

// The ads SDK's channel. No host registers a handler for it: every call
// answers "unimplemented", which the service swallows.
const QString kAdsChannel = QStringLiteral("ledgerwick/ads");

// Returns the pointer itself so that the test reset can replace the service. That destroys the old
// one, and references taken from instance() before it dangle.
std::unique_ptr<AdsService> &sharedInstance()
{
    static std::unique_ptr<AdsService> instance;
    return instance;
}

// The arguments are taken by value because the coroutine's frame must hold them across the wait.
QCoro::Task<void> callAds(QString method, QCborMap args)
{
    auto *binding = vellum::AppBinding::instance();
    if (!binding) {
        throw vellum::PlatformException(QString::fromLatin1(vellum::kUnimplemented),
                                        QStringLiteral("No engine"));
    }
    co_await binding->messenger().call(kAdsChannel, method, args);
}

} // namespace

AdsServiceDependencies AdsServiceDependencies::forApp()
{
    AdsServiceDependencies d;
    d.preferences = [] { return platform::PreferenceStore::instance(); };
    d.clock = [] { return QDateTime::currentDateTime(); };
    d.initializeSdk = [] { return callAds(QStringLiteral("initialize"), {}); };
    d.loadInterstitial = [](QString adUnitId) {
        return callAds(QStringLiteral("loadInterstitial"),
                       QCborMap{{QStringLiteral("adUnitId"), adUnitId}});
    };
    d.navigatorReady = [] { return navigatorKey().currentState() != nullptr; };
    d.pushPage = [](const QUrl &page, const QVariantMap &properties) {
        return navigatorKey().push(page, properties);
    };
    // Answers false when there is no binding to take the callback, so the caller knows that it
    // will never run.
    d.afterNextFrame = [](std::function<void()> callback) {
        auto *binding = vellum::AppBinding::instance();
        if (!binding) {
            return false;
        }
        binding->addPostFrameCallback(std::move(callback));
        return true;
    };
    d.sponsoredPageUrl = QUrl(QStringLiteral(LW_SPONSORED_PAGE_URL));
    d.adUnitId = QStringLiteral(LW_AD_UNIT_ID);
    return d;
}

AdsService::AdsService(AdsServiceDependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

AdsService &AdsService::instance()
{
    auto &shared = sharedInstance();
    if (!shared) {
        shared = std::make_unique<AdsService>(AdsServiceDependencies::forApp());
    }
    return *shared;
}

void resetAdsServiceForTesting(AdsServiceDependencies deps)
{
    sharedInstance() = std::make_unique<AdsService>(std::move(deps));
}

QCoro::Task<void> AdsService::init()
{
    if (m_initialized) {
        co_return;
    }
    // Set before the first wait, so an ask that arrives while the ad is loading goes on without
    // waiting for it.
    m_initialized = true;
    // The function is passed as a parameter, which the coroutine's frame keeps; a capture would
    // die with the temporary lambda at the end of this statement.
    if (m_deps.initializeSdk) {
        // Started, not awaited: its failure is not observed.
        [](std::function<QCoro::Task<void>()> start) -> QCoro::Task<void> {
            try {
                co_await start();
            } catch (...) {
            }
        }(m_deps.initializeSdk);
    }
    co_await _loadInterstitial();
}

QCoro::Task<void> AdsService::_loadInterstitial()
{
    try {
        if (m_deps.loadInterstitial) {
            // A loaded ad is not kept: the sponsored page is what is shown.
            co_await m_deps.loadInterstitial(m_deps.adUnitId);
        }
    } catch (...) {
    }
}

QCoro::Task<bool> AdsService::showAdIfAllowed()
{
    // The service may be destroyed while init() waits, so self is tested before any member is
    // read.
    QPointer<AdsService> self(this);
    co_await init();
    if (!self || m_deciding) {
        co_return false;
    }
    // A build without a sponsored address has nothing to show: the page
    // would only say that it failed to load.
    if (!hasSponsoredPage()) {
        co_return false;
    }
    const auto preferences = m_deps.preferences();
    // With no stored time this reads 0, which is 1970, so the first ask passes the gap check. A
    // stored time one minute ahead gives -60000 below, less than the gap, and is refused.
    const qint64 lastShownMs = preferences->getInt(lastShownKey).value_or(0);
    const QDateTime lastShown = QDateTime::fromMSecsSinceEpoch(lastShownMs);
    const QDateTime now = m_deps.clock();
    // A time in the future counts as recent too.
    if (lastShown.msecsTo(now) < kMinimumGapMs) {
        co_return false;
    }
    if (!m_deps.navigatorReady || !m_deps.navigatorReady()) {
        if (!m_deps.afterNextFrame) {
            co_return false;
        }
        const qint64 nowMs = now.toMSecsSinceEpoch();
        try {
            // Set before the callback is handed over, so that the callback's own reset comes after
            // it even if it runs at once.
            m_deciding = true;
            const bool scheduled = m_deps.afterNextFrame([self, nowMs] {
                if (!self) {
                    return;
                }
                // Cleared before the navigator is tried again, so a push that fails or is skipped
                // does not block later asks.
                self->m_deciding = false;
                if (self->m_deps.navigatorReady && self->m_deps.navigatorReady()) {
                    try {
                        self->pushNow(nowMs);
                    } catch (...) {
                    }
                }
            });
            if (!scheduled) {
                m_deciding = false;
            }
            // True here means that the push was scheduled; the page may still not open.
            co_return scheduled;
        } catch (...) {
            m_deciding = false;
            co_return false;
        }
    }
    try {
        co_return pushNow(now.toMSecsSinceEpoch());
    } catch (...) {
        co_return false;
    }
}

bool AdsService::hasSponsoredPage() const
{
    // The page shows web addresses only (anything else is its error view).
    const QUrl &url = m_deps.sponsoredPageUrl;
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

bool AdsService::pushNow(qint64 nowMs)
{
    // The time is stored only after a successful push, so a failed one does not start the gap.
    if (!m_deps.pushPage(QUrl(pageComponent), {{QStringLiteral("url"), m_deps.sponsoredPageUrl}})) {
        return false;
    }
    const auto preferences = m_deps.preferences();
    preferences->setInt(lastShownKey, nowMs);
    // A missing value and a stored false both differ from true, so the flag is written until it
    // holds true and then left alone.
    if (preferences->getBool(firstShownKey) != std::optional<bool>(true)) {
        preferences->setBool(firstShownKey, true);
    }
    return true;
}

} // namespace app
