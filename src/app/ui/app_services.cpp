/*
 * Bundles the dialog host, message area, navigator and clock that screens use, filling gaps in the
 * given parts with defaults. One bundle is made current, and QML receives that same object through
 * create. Setting a current bundle must therefore come before QML first asks for the singleton.
 */
#include "app_services.h"

#include "dialog_host.h"
#include "message_area.h"
#include "navigator.h"
#include "app/providers.h"
#include "screen_clock.h"
#include "plugins/file_picker.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace app {

namespace {
// Becomes null by itself when the services are destroyed, so no dangling pointer is handed out.
QPointer<AppServices> g_current;
}

AppServices::AppServices(Parts parts, QObject *parent)
    : QObject(parent)
    , m_providers(parts.providers)
    , m_dialogs(parts.dialogs ? parts.dialogs : new QmlDialogHost())
    , m_messages(parts.messages ? parts.messages : new MessageArea())
    , m_navigator(parts.navigator ? parts.navigator : new Navigator())
    , m_clock(parts.clock ? parts.clock : ScreenClock::system())
    , m_filePicker(std::move(parts.filePicker))
{
    for (QObject *owned : {static_cast<QObject *>(m_dialogs), static_cast<QObject *>(m_messages),
                           static_cast<QObject *>(m_navigator)}) {
        // Parenting hands over deletion, for passed-in parts as well as defaults, which is why the
        // destructor deletes nothing.
        owned->setParent(this);
        QJSEngine::setObjectOwnership(owned, QJSEngine::CppOwnership);
    }
}

AppServices::~AppServices() = default;

void AppServices::attachLayers(QQuickItem *overlayLayer, QQuickItem *popupLayer)
{
    // Any other host, such as a scripted one, gets no layer.
    if (auto *host = qobject_cast<QmlDialogHost *>(m_dialogs)) {
        host->attach(overlayLayer);
    }
    m_popupLayer = popupLayer;
    emit layersChanged();
}

std::shared_ptr<plugins::FilePicker> AppServices::filePicker() const
{
    if (!m_filePicker) {
        m_filePicker = plugins::FilePicker::desktop();
    }
    return m_filePicker;
}

void AppServices::setCurrent(AppServices *services)
{
    g_current = services;
}

AppServices *AppServices::current()
{
    return g_current;
}

AppServices *AppServices::create(QQmlEngine *, QJSEngine *)
{
    AppServices *services = g_current;
    if (services) {
        // Without this the QML engine could delete an object that C++ owns.
        QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    }
    return services;
}

} // namespace app
