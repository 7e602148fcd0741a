#include "ads_webview_controller.h"

#include "ads_webview_controller_testing.h"
#include "kit/services/navigator_key.h"

#include <QCoreApplication>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace app {

namespace {
std::optional<bool> g_availableOverride;
} // namespace

bool AdsWebViewController::buildHasWebView()
{
    if (g_availableOverride) {
        return *g_availableOverride;
    }
#ifdef LW_HAVE_WEBENGINE
    // The web engine works only when it was set up before the application
    // object (the engine does that); a view made without it crashes.
    return QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
#else
    return false;
#endif
}

void setWebViewAvailableForTesting(bool available)
{
    g_availableOverride = available;
}

AdsWebViewController::AdsWebViewController(QObject *parent)
    : QObject(parent)
    , m_webViewAvailable(buildHasWebView())
{
    if (!m_webViewAvailable) {
        fail();
        return;
    }
#ifdef Q_OS_UNIX
    // The web engine's sandbox refuses to start for root; the page shows
    // only the sponsored site, so it runs without it there.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
}

void AdsWebViewController::setUrl(const QUrl &url)
{
    if (url != m_url) {
        m_url = url;
        emit urlChanged();
    }
    // Only web addresses are shown; anything else (an empty build setting,
    // a local file) is an error.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        fail();
    }
}

void AdsWebViewController::loadFinished()
{
    if (m_isLoading) {
        m_isLoading = false;
        emit stateChanged();
    }
}

void AdsWebViewController::loadFailed()
{
    fail();
}

void AdsWebViewController::fail()
{
    if (!m_hasError || m_isLoading) {
        m_hasError = true;
        m_isLoading = false;
        emit stateChanged();
    }
}

void AdsWebViewController::close()
{
    emit closeRequested();
    navigatorKey().pop();
}

} // namespace app
