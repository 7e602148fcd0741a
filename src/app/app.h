// CoinvaleApp: the root view. It holds the app-wide navigator, the app's
// light theme and the 450 x 975 canvas every screen is laid out on, stretched
// to the window.
#pragma once

#include "kit/screen/navigator.h"
#include "kit/screen/scheme_colors.h"

#include <QObject>
#include <QUrl>

class QQmlEngine;

namespace vellum {
class AppBinding;
}

namespace app {

class AppServices;
class ProviderContainer;

class CoinvaleApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QUrl homePage READ homePage CONSTANT)
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)
    Q_PROPERTY(bool logoRequested READ logoRequested NOTIFY logoRequestedChanged)
    Q_PROPERTY(app::SchemeColors *theme READ theme CONSTANT)
    Q_PROPERTY(QObject *providers READ providersObject CONSTANT)
public:
    static constexpr int kCanvasWidth = 450;
    static constexpr int kCanvasHeight = 975;
    static constexpr quint32 kSeedColor = 0xFFFFFFFF;
    static constexpr int kTextPixelSize = 14;
    static constexpr const char *kLogoAsset = "assets/images/logo.png";

    CoinvaleApp(vellum::AppBinding &binding, QObject *parent = nullptr);

    // Builds the root view into the engine's view. The first build of the
    // process also releases the first frame once it has been drawn and
    // starts loading the logo into the image cache; later builds do neither.
    [[nodiscard]] bool build();

    // The page the app opens on and goes back to: the accounts' overview.
    [[nodiscard]] static PageRoute homeRoute();

    QString title() const { return QStringLiteral("Coinvale"); }
    QUrl homePage() const;
    QUrl logoUrl() const;
    bool logoRequested() const { return m_logoRequested; }
    SchemeColors *theme() const { return m_theme; }

    // The provider container the views read; the root view owns it. Set
    // before build(); QML sees it as "providers".
    void setProviders(ProviderContainer *providers);
    ProviderContainer *providers() const { return m_providers; }
    QObject *providersObject() const;

    // What the screens reach (made by build() unless given before it).
    void setServices(AppServices *services);
    AppServices *services() const { return m_services; }

    // Whether this process has scheduled its first-frame release.
    static bool firstFrameReleaseScheduled();

    // Starts reading the root view's and the home page's QML (their files
    // and the modules they import) on the engine's loader thread, so that
    // build() finds them ready; chooses the controls' style first, as
    // build() would. The start-up calls it before it waits for anything.
    static void preloadViews(QQmlEngine &engine);

signals:
    void logoRequestedChanged();

private:
    vellum::AppBinding &m_binding;
    SchemeColors *m_theme;
    ProviderContainer *m_providers = nullptr;
    AppServices *m_services = nullptr;
    bool m_logoRequested = false;
};

} // namespace app
