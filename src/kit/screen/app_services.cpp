/*
 * Gathers the services that screens share and fills in defaults for those the caller left out. The
 * constructor settles the dialog host, message area, navigator, clock and colours at once, while
 * boxes, file picker and share are made on first request and then kept. QML gets the object
 * through create, which hands out whatever setCurrent stored last; C++ code that holds a QML
 * object reaches it through qmlAppServices.
 */
#include "app_services.h"

#include "burrow/burrow.h"
#include "dialog_host.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "ledger/storage/ledger_boxes.h"
#include "message_area.h"
#include "navigator.h"
#include "platform_brightness.h"
#include "plugins/file_picker.h"
#include "plugins/share.h"
#include "qml_app_services.h"
#include "screen_clock.h"
#include "vellum/app.h"
#include "vellum/messenger.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace app {

namespace {
// A QPointer, so it turns null by itself when the current services are deleted.
QPointer<AppServices> g_current;

const QString kNotAvailable = QStringLiteral("not_available");
const QString kNoShare = QStringLiteral("Sharing is not available");

// Sharing where no host answers (tools, tests without a double).
class NoShare final : public plugins::Share
{
public:
    QCoro::Task<plugins::ShareResult> shareFiles(QStringList, QString) override
    {
        throw vellum::PlatformException(kNotAvailable, kNoShare);
        // Never reached, but co_return makes this function a coroutine: the exception is kept in
        // the task and surfaces when it is awaited, not at the call.
        co_return plugins::ShareResult::Unavailable;
    }
};
} // namespace

// Members are initialised in the order the class declares them; m_brightness must stay ahead of
// m_homeColors, which reads it.
AppServices::AppServices(Parts parts, QObject *parent)
    : QObject(parent)
    , m_providers(parts.providers)
    , m_dialogs(parts.dialogs ? parts.dialogs : new QmlDialogHost())
    , m_messages(parts.messages ? parts.messages : new MessageArea())
    , m_navigator(parts.navigator ? parts.navigator : new Navigator())
    , m_clock(parts.clock ? parts.clock : ScreenClock::system())
    , m_boxes(std::move(parts.boxes))
    , m_filePicker(std::move(parts.filePicker))
    , m_share(std::move(parts.share))
    , m_exportFolders(std::move(parts.exportFolders))
    , m_brightness(parts.brightness ? parts.brightness : PlatformBrightness::system())
    , m_homeColors(new SchemeColors(
          ledger::ColorScheme::fromSeed(homeSeedColor, m_brightness && m_brightness->dark()), this))
{
    // The parent deletes these three with the services; the explicit C++ ownership keeps the QML
    // engine from collecting them when a script has held them.
    for (QObject *owned : {static_cast<QObject *>(m_dialogs), static_cast<QObject *>(m_messages),
                           static_cast<QObject *>(m_navigator)}) {
        owned->setParent(this);
        QJSEngine::setObjectOwnership(owned, QJSEngine::CppOwnership);
    }
    if (m_providers) {
        connect(m_providers, &ProviderContainer::saveFailed, m_messages,
                [messages = m_messages](const QString &reason) {
                    messages->show(saveFailedPrefix + reason);
                });
    }
    QJSEngine::setObjectOwnership(m_homeColors, QJSEngine::CppOwnership);
    if (m_brightness) {
        connect(m_brightness.get(), &PlatformBrightness::darkChanged, m_homeColors, [this] {
            // The scheme is replaced inside the same object, so homeColors can stay a constant
            // property while its colours change.
            m_homeColors->setScheme(
                ledger::ColorScheme::fromSeed(homeSeedColor, m_brightness->dark()));
        });
    }
}

AppServices::~AppServices() = default;

void AppServices::attachLayers(QQuickItem *overlayLayer, QQuickItem *popupLayer)
{
    // Only the QML dialog host draws on the layers; another host, such as a test's, is left alone.
    if (auto *host = qobject_cast<QmlDialogHost *>(m_dialogs)) {
        host->attach(overlayLayer, popupLayer);
    }
    m_popupLayer = popupLayer;
    emit layersChanged();
}

std::shared_ptr<ledger::LedgerBoxes> AppServices::boxes() const
{
    if (!m_boxes) {
        m_boxes = ledger::LedgerBoxes::overBurrow(burrow::Burrow());
    }
    return m_boxes;
}

std::shared_ptr<plugins::FilePicker> AppServices::filePicker() const
{
    if (!m_filePicker) {
        m_filePicker = plugins::FilePicker::desktop();
    }
    return m_filePicker;
}

std::shared_ptr<plugins::Share> AppServices::share() const
{
    if (!m_share) {
        // Decided once, on the first call: with no binding at that moment, the NoShare made here
        // is kept for later calls as well.
        if (auto *binding = vellum::AppBinding::instance()) {
            m_share = plugins::Share::overChannel(binding->messenger());
        } else {
            m_share = std::make_shared<NoShare>();
        }
    }
    return m_share;
}

ExportFolders AppServices::exportFolders() const
{
    // Unlike the services above, the system folders are not stored but asked for on each call.
    return m_exportFolders ? *m_exportFolders : ExportFolders::system();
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
        // The engine would otherwise own what a singleton factory returns and delete it with
        // itself.
        QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    }
    return services;
}

// Goes through the object's own engine, which calls create on the first request and keeps that
// instance, so a later setCurrent does not change what this engine returns. Null when the object
// belongs to no engine.
AppServices *qmlAppServices(const QObject *object)
{
    QQmlEngine *engine = qmlEngine(object);
    if (!engine) {
        return nullptr;
    }
    const int id = qmlTypeId("Coinvale.Kit", 1, 0, "AppServices");
    return engine->singletonInstance<AppServices *>(id);
}

} // namespace app
