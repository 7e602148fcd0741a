// The base of every view model of one account's screens. It holds the
// account's id, never its state: on every store change it looks the account
// up again, so an import, a merge or a delete never leaves it holding a state
// that has gone. Subclasses recompute in refresh().
#pragma once

#include "ledger/records/account_state.h"
#include "kit/screen/app_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

class AppServices;
class ProviderContainer;

class AccountViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(app::AppServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(bool found READ found NOTIFY foundChanged)
public:
    explicit AccountViewModel(QObject *parent = nullptr);
    ~AccountViewModel() override;

    [[nodiscard]] AppServices *services() const { return m_services; }
    void setServices(AppServices *services);
    [[nodiscard]] QString accountId() const { return m_accountId; }
    void setAccountId(const QString &id);
    // Whether the store holds the account right now.
    [[nodiscard]] bool found() const { return m_state != nullptr; }

    // The account's live state (through its provider), or null when the
    // account is gone. Valid until the next store change; never keep it
    // across an await.
    [[nodiscard]] ledger::AccountState *state() const { return m_state; }
    [[nodiscard]] ProviderContainer *providers() const;

    void classBegin() override;
    void componentComplete() override;

signals:
    void servicesChanged();
    void accountIdChanged();
    void foundChanged();

protected:
    // Called after every change of the account (its entries, settings, or
    // the store's list). state() may be null.
    virtual void refresh() {}

private:
    void resolve();
    void stateChanged();

    QPointer<AppServices> m_services;
    QString m_accountId;
    QPointer<ledger::AccountState> m_state;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_replacedConnection;
    bool m_complete = false;
};

} // namespace app
