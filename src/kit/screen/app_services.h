// What screens reach of the app: the providers, the dialog host, the message
// area, the navigator, the clock and the exports. One object per root view,
// handed to QML as the singleton AppServices and to view models as a typed
// property; tests build one from doubles. A feature's own services are
// children of it (the feature finds them there).
#pragma once

#include "kit/screen/export_destinations.h"
#include "kit/screen/providers.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace ledger {
class LedgerBoxes;
}
namespace plugins {
class FilePicker;
class Share;
} // namespace plugins

Q_MOC_INCLUDE("kit/screen/dialog_host.h")
Q_MOC_INCLUDE("kit/screen/message_area.h")
Q_MOC_INCLUDE("kit/screen/navigator.h")
Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace app {

class DialogHost;
class MessageArea;
class Navigator;
class ProviderContainer;
class ScreenClock;
class PlatformBrightness;
class SchemeColors;

class AppServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(app::ProviderContainer *providers READ providers CONSTANT)
    Q_PROPERTY(app::DialogHost *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(app::MessageArea *messages READ messages CONSTANT)
    Q_PROPERTY(app::Navigator *navigator READ navigator CONSTANT)
    // Where drop-down lists and tool tips go: a layer of the canvas above
    // the dialogs.
    Q_PROPERTY(QQuickItem *popupLayer READ popupLayer NOTIFY layersChanged)
    // The home page's colours: the orange seed in the desktop's brightness.
    // The dialogs that open over the home page take them, so they match the
    // page they open over.
    Q_PROPERTY(app::SchemeColors *homeColors READ homeColors CONSTANT)
public:
    static constexpr quint32 homeSeedColor = 0xFFFFA500;

    struct Parts
    {
        ProviderContainer *providers = nullptr; // not owned
        DialogHost *dialogs = nullptr;          // owned
        MessageArea *messages = nullptr;        // owned (made when null)
        Navigator *navigator = nullptr;         // owned (made when null)
        std::shared_ptr<ScreenClock> clock;     // the system clock when null

        // The exports: "appBox", file
        // and folder picking, sharing, and the folders files are written to.
        std::shared_ptr<ledger::LedgerBoxes> boxes;      // the box store's when null
        std::shared_ptr<plugins::FilePicker> filePicker; // the system's file dialog when null
        std::shared_ptr<plugins::Share> share;           // the host's share service when null
        std::optional<ExportFolders> exportFolders;      // the system's folders when empty

        // The desktop's brightness (PlatformBrightness::system() when null):
        // the home page's colours follow it.
        std::shared_ptr<PlatformBrightness> brightness;
    };

    // The message for a save of the accounts that could not be written,
    // followed by the reason ("the disk is full").
    static inline const QString saveFailedPrefix = QStringLiteral("Could not save your changes: ");

    // Failed saves of the providers' store are shown in the message area.
    explicit AppServices(Parts parts, QObject *parent = nullptr);
    ~AppServices() override;

    [[nodiscard]] ProviderContainer *providers() const { return m_providers; }
    [[nodiscard]] DialogHost *dialogs() const { return m_dialogs; }
    [[nodiscard]] MessageArea *messages() const { return m_messages; }
    [[nodiscard]] Navigator *navigator() const { return m_navigator; }
    [[nodiscard]] ScreenClock &clock() const { return *m_clock; }
    [[nodiscard]] std::shared_ptr<ScreenClock> sharedClock() const { return m_clock; }

    [[nodiscard]] QQuickItem *popupLayer() const { return m_popupLayer; }
    // The root view hands over its canvas layers.
    Q_INVOKABLE void attachLayers(QQuickItem *overlayLayer, QQuickItem *popupLayer);

    // The services QML sees: the ones made current last.
    static void setCurrent(AppServices *services);
    [[nodiscard]] static AppServices *current();
    static AppServices *create(QQmlEngine *, QJSEngine *);

    // The exports' services (made on first use when not given).
    [[nodiscard]] std::shared_ptr<ledger::LedgerBoxes> boxes() const;
    [[nodiscard]] std::shared_ptr<plugins::FilePicker> filePicker() const;
    [[nodiscard]] std::shared_ptr<plugins::Share> share() const;
    [[nodiscard]] ExportFolders exportFolders() const;
    // The desktop's brightness and the home page's colours in it.
    [[nodiscard]] PlatformBrightness *brightness() const { return m_brightness.get(); }
    [[nodiscard]] SchemeColors *homeColors() const { return m_homeColors; }

private:
    QPointer<ProviderContainer> m_providers;
    DialogHost *m_dialogs;
    MessageArea *m_messages;
    Navigator *m_navigator;
    std::shared_ptr<ScreenClock> m_clock;
    QPointer<QQuickItem> m_popupLayer;
    mutable std::shared_ptr<ledger::LedgerBoxes> m_boxes;
    mutable std::shared_ptr<plugins::FilePicker> m_filePicker;
    mutable std::shared_ptr<plugins::Share> m_share;
    std::optional<ExportFolders> m_exportFolders;
    std::shared_ptr<PlatformBrightness> m_brightness;
    SchemeColors *m_homeColors;

signals:
    void layersChanged();
};

} // namespace app
