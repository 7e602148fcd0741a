// Sponsored content: the sponsored page, shown full screen at most once every
// two hours (the time of the last showing is kept in the preference store, so
// the rule holds across restarts).
#pragma once

#include "ledger/util/stored_keys.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform {
class PreferenceStore;
}

namespace app {

struct AdsServiceDependencies
{
    // The preference store (opened on every use).
    std::function<std::shared_ptr<platform::PreferenceStore>()> preferences;
    // Local now.
    std::function<QDateTime()> clock;
    // The ads SDK: start it, and request one interstitial for an ad unit.
    std::function<QCoro::Task<void>()> initializeSdk;
    std::function<QCoro::Task<void>(QString adUnitId)> loadInterstitial;
    // The navigator: whether it exists yet, and pushing a page on it.
    std::function<bool()> navigatorReady;
    std::function<bool(const QUrl &page, const QVariantMap &properties)> pushPage;
    // Runs a callback after the next frame; false when it cannot.
    std::function<bool(std::function<void()>)> afterNextFrame;
    QUrl sponsoredPageUrl;
    QString adUnitId;

    // The app's own: the preference store, the system clock, the ads channel,
    // the app-wide navigator and the engine's frame callbacks.
    static AdsServiceDependencies forApp();
};

class AdsService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMinimumGapMs = 2LL * 60 * 60 * 1000;
    static inline const QString &lastShownKey = ledger::storedKeys::adsLastInterstitialShown;
    static inline const QString &firstShownKey = ledger::storedKeys::adsFirstShown;
    static inline const QString pageComponent =
        QStringLiteral("qrc:/qt/qml/Coinvale/Kit/AdsWebViewPage.qml");

    explicit AdsService(AdsServiceDependencies deps, QObject *parent = nullptr);

    // The app's one service, made with the app's dependencies on first use.
    static AdsService &instance();

    // Starts the ads SDK once; failures are swallowed.
    QCoro::Task<void> init();
    // True when the sponsored page was pushed or its push scheduled.
    QCoro::Task<bool> showAdIfAllowed();
    QCoro::Task<void> _loadInterstitial();
    // Whether the build names a sponsored page to show (a web address).
    [[nodiscard]] bool hasSponsoredPage() const;

private:
    bool pushNow(qint64 nowMs);

    AdsServiceDependencies m_deps;
    bool m_initialized = false;
    // Set while one call is between its test of the stored time and its
    // write, so that two overlapping calls never both show the page.
    bool m_deciding = false;
};

} // namespace app
