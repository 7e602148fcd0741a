// What screens reach of the app: the providers, the dialog host, the message
// area, the navigator and the clock. One object per root view, handed to QML
// as the singleton AppServices and to view models as a typed property; tests
// build one from doubles.
#pragma once

#include "app/providers.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("app/ui/dialog_host.h")
Q_MOC_INCLUDE("app/ui/message_area.h")
Q_MOC_INCLUDE("app/ui/navigator.h")

namespace platform {
class PreferenceStore;
}

namespace app {

class AdTriggerService;
class DialogHost;
class MessageArea;
class Navigator;
class ProviderContainer;
class ScreenClock;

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
public:
    struct Parts
    {
        ProviderContainer *providers = nullptr; // not owned
        DialogHost *dialogs = nullptr;          // owned
        MessageArea *messages = nullptr;        // owned (made when null)
        Navigator *navigator = nullptr;         // owned (made when null)
        std::shared_ptr<ScreenClock> clock;         // the system clock when null

        // Analytics, calendar and savings pages: the preference store (the
        // app's own when null) and the sponsored-content asks (AdTriggers
        // and AdsService when null).
        std::function<std::shared_ptr<platform::PreferenceStore>()> preferences;
        std::shared_ptr<AdTriggerService> adTriggers;
    };

    explicit AppServices(Parts parts, QObject *parent = nullptr);
    ~AppServices() override;

    [[nodiscard]] ProviderContainer *providers() const { return m_providers; }
    [[nodiscard]] DialogHost *dialogs() const { return m_dialogs; }
    [[nodiscard]] MessageArea *messages() const { return m_messages; }
    [[nodiscard]] Navigator *navigator() const { return m_navigator; }
    [[nodiscard]] ScreenClock &clock() const { return *m_clock; }
    [[nodiscard]] std::shared_ptr<ScreenClock> sharedClock() const { return m_clock; }

    // Analytics, calendar and savings pages.
    // Opens the preference store (may throw); safe to call on a worker.
    [[nodiscard]] const std::function<std::shared_ptr<platform::PreferenceStore>()> &
    preferences() const
    {
        return m_preferences;
    }
    [[nodiscard]] AdTriggerService &adTriggers() const { return *m_adTriggers; }

    [[nodiscard]] QQuickItem *popupLayer() const { return m_popupLayer; }
    // The root view hands over its canvas layers.
    Q_INVOKABLE void attachLayers(QQuickItem *overlayLayer, QQuickItem *popupLayer);

    // The services QML sees: the ones made current last.
    static void setCurrent(AppServices *services);
    [[nodiscard]] static AppServices *current();
    static AppServices *create(QQmlEngine *, QJSEngine *);

private:
    QPointer<ProviderContainer> m_providers;
    DialogHost *m_dialogs;
    MessageArea *m_messages;
    Navigator *m_navigator;
    std::shared_ptr<ScreenClock> m_clock;
    QPointer<QQuickItem> m_popupLayer;
    // Analytics, calendar and savings pages.
    std::function<std::shared_ptr<platform::PreferenceStore>()> m_preferences;
    std::shared_ptr<AdTriggerService> m_adTriggers;

signals:
    void layersChanged();
};

} // namespace app
