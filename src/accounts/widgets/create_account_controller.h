// The "Create Account" button's state and flow: the currency chosen last
// (kept from one opening of the dialog to the next), the dialog's checks and
// result, and "create, then open the new account's shell".
#pragma once

#include "kit/screen/scheme_colors.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/app_services.h")

namespace app {

class AppServices;

class CreateAccountController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(app::AppServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY currencyChanged)
    // The colours the dialog is drawn in (the overview's theme).
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static inline const QString nameRequiredText = QStringLiteral("Please enter an account name");

    explicit CreateAccountController(QObject *parent = nullptr);

    [[nodiscard]] AppServices *services() const { return m_services; }
    void setServices(AppServices *services);
    [[nodiscard]] QString currency() const { return m_currency; }
    void setCurrency(const QString &code);
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);
    // The dialog or the creation is under way; taps are ignored meanwhile.
    [[nodiscard]] bool busy() const { return m_busy; }

    // A tap on the button.
    Q_INVOKABLE void showCreateAccountDialog();
    QCoro::Task<void> run();

    // The name field's check when "Create" is pressed: "" when it passes.
    Q_INVOKABLE QString nameError(const QString &name) const;
    // What the dialog closes with: AccountDetails of the trimmed name and the
    // chosen currency.
    Q_INVOKABLE QVariant resultFor(const QString &name) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void servicesChanged();
    void currencyChanged();
    void colorsChanged();
    void busyChanged();

private:
    void setBusy(bool busy);

    QPointer<AppServices> m_services;
    QPointer<SchemeColors> m_colors;
    QString m_currency = QStringLiteral("USD");
    bool m_busy = false;
};

} // namespace app
