/*
 * Prepares what the root view needs and then loads its QML. preloadViews() can start the reading
 * early; build() sets the style, fonts and accessibility, makes services if none were given, sets
 * the home route and passes the shared objects to QML as context. setProviders() and setServices()
 * therefore belong before build(). After the first successful build in the process, a post-frame
 * callback releases the first frame and asks for the logo.
 */
#include "app.h"

#include "accounts/services/accounts_services.h"
#include "accounts/util/account_routes.h"
#include "kit/screen/accessible_states.h"
#include "kit/screen/app_seed_color.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/navigator_key.h"
#include "vellum/app.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

namespace app {

namespace {
// The icon font: the system's copy on Linux, the one shipped beside the
// program elsewhere.
void loadIconFont()
{
    static bool loaded = false;
    if (loaded) {
        return;
    }
    // Set before the search, so a search that finds no font is not repeated by a later build.
    loaded = true;
    const QString family = QStringLiteral("Material Icons");
    if (QFontDatabase::families().contains(family)) {
        return;
    }
    const QStringList candidates{
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                       "MaterialIcons-Regular.ttf"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/MaterialIcons-Regular.ttf")};
    for (const QString &path : candidates) {
        if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0) {
            return;
        }
    }
}

// The seed colour is written down in two places; this stops the compile when one is changed
// without the other.
static_assert(CoinvaleApp::kSeedColor == appSeedColor);

const QUrl &rootViewUrl()
{
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Coinvale/CoinvaleApp.qml"));
    return url;
}

// The controls' style must be chosen before the first control is made.
void chooseStyle()
{
    // A style already chosen is kept, so the second call, from build() after preloadViews(),
    // changes nothing.
    if (QQuickStyle::name().isEmpty()) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
}

// Reads views' QML on the engine's loader thread. The components are kept
// (by the engine) so that the types they loaded stay cached for their use.
void preload(QQmlEngine &engine, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
    }
}

// One flag for the process and not for each CoinvaleApp, because the first frame is released once.
bool g_firstFrameReleaseScheduled = false;

const ledger::ColorScheme &appScheme()
{
    static const ledger::ColorScheme scheme =
        ledger::ColorScheme::fromSeed(CoinvaleApp::kSeedColor, false);
    return scheme;
}
} // namespace

CoinvaleApp::CoinvaleApp(vellum::AppBinding &binding, QObject *parent)
    : QObject(parent)
    , m_binding(binding)
    , m_theme(new SchemeColors(appScheme(), this))
{
}

void CoinvaleApp::setProviders(ProviderContainer *providers)
{
    m_providers = providers;
    // The parent link hands over ownership: the container is destroyed with this object.
    if (m_providers) {
        m_providers->setParent(this);
    }
}

QObject *CoinvaleApp::providersObject() const
{
    return m_providers;
}

bool CoinvaleApp::firstFrameReleaseScheduled()
{
    return g_firstFrameReleaseScheduled;
}

void CoinvaleApp::preloadViews(QQmlEngine &engine)
{
    // The loader thread may reach controls as soon as the preload starts, so the style is settled
    // first.
    chooseStyle();
    preload(engine, {rootViewUrl(), Navigator::urlOf(homeRoute().component)});
}

PageRoute CoinvaleApp::homeRoute()
{
    return routes::overview();
}

QUrl CoinvaleApp::homePage() const
{
    return Navigator::urlOf(homeRoute().component);
}

void CoinvaleApp::setServices(AppServices *services)
{
    m_services = services;
    if (m_services) {
        m_services->setParent(this);
    }
}

QUrl CoinvaleApp::logoUrl() const
{
    return QUrl::fromLocalFile(m_binding.assetPath(QString::fromLatin1(kLogoAsset)));
}

bool CoinvaleApp::build()
{
    chooseStyle();
    // Text is sized in pixels of the canvas: the user's system text size
    // never changes it.
    QFont font = QGuiApplication::font();
    font.setPixelSize(kTextPixelSize);
    QGuiApplication::setFont(font);

    loadIconFont();
    installAccessibleStates();
    // Services given beforehand are used as they are; the clock, the providers and the accounts
    // services are set up here for self-made ones alone.
    if (!m_services) {
        AppServices::Parts parts;
        parts.providers = m_providers;
        parts.clock = ScreenClock::system(m_binding.window());
        setServices(new AppServices(parts));
        // The accounts feature's own services, with the app's defaults.
        AccountsServices::attach(*m_services);
    }
    // The home route and the current services are in place before the root view loads, as its QML
    // may use them while it is being created.
    m_services->navigator()->setHome(homeRoute());
    AppServices::setCurrent(m_services);

    QList<QPair<QString, QObject *>> context{{QStringLiteral("coinvale"), this},
                                             {QStringLiteral("navigatorKey"), &navigatorKey()}};
    if (m_providers) {
        context.append({QStringLiteral("providers"), m_providers});
    }
    const bool built = m_binding.runRootView(rootViewUrl(), context);
    // A failed build returns before the flag is set, so a later one can still release the first
    // frame.
    if (!built) {
        return false;
    }
    if (!g_firstFrameReleaseScheduled) {
        g_firstFrameReleaseScheduled = true;
        QPointer<CoinvaleApp> self(this);
        vellum::AppBinding *binding = &m_binding;
        // The binding is captured apart from the guarded self, so the frame is released even when
        // this object is gone by then.
        m_binding.addPostFrameCallback([self, binding] {
            binding->allowFirstFrame();
            if (self) {
                self->m_logoRequested = true;
                emit self->logoRequestedChanged();
            }
        });
    }
    return true;
}

} // namespace app
