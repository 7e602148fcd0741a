// The provider container: the one place views get the accounts store, the
// sign-in service and per-account states from. The root view owns it; QML
// reaches it as the context property "providers".
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace ledger {
class AccountsStore;
class AccountState;
} // namespace ledger

namespace app {

class AuthService;
class AccountStateProxy;

class ProviderContainer : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject *accountsStore READ accountsStoreObject CONSTANT)
    Q_PROPERTY(QObject *authService READ authServiceObject CONSTANT)
public:
    // How each provider makes its object: whoever builds the container
    // gives them (the app its real services, tests stores on memory and
    // local fakes).
    struct Factories
    {
        std::function<std::unique_ptr<ledger::AccountsStore>()> accountsStore;
        std::function<std::unique_ptr<AuthService>()> authService;
    };

    explicit ProviderContainer(Factories factories, QObject *parent = nullptr);
    // Disposes what the providers made: the proxies, the store, the service.
    ~ProviderContainer() override;

    // accountsStoreProvider: the one store, made on first use.
    ledger::AccountsStore &accountsStore();
    // At the end of the process: writes what the store holds unsaved
    // (AccountsStore::flushForExit); why it could not, or empty.
    QString flushForExit();
    // authServiceProvider: the one sign-in service, made on first use.
    AuthService &authService();
    // accountStateProvider(accountId): the account's state behind a proxy
    // that relays the state's notices. A new proxy after every store
    // notification; StateError "Account not found: <id>" when the store no
    // longer holds the account.
    ledger::AccountState &accountState(const QString &accountId);

    // For QML: the proxy, or null (and accountStateError set) for a vanished account.
    Q_INVOKABLE QObject *accountStateFor(const QString &accountId);
    Q_INVOKABLE QString accountStateError(const QString &accountId);

    QObject *accountsStoreObject();
    QObject *authServiceObject();

signals:
    // The member for this account was rebuilt: read it again.
    void accountStateReplaced(const QString &accountId);
    // The store's changes could not be written (AccountsStore::saveFailed).
    void saveFailed(const QString &reason);

private:
    void onStoreChanged();

    Factories m_factories;
    std::unique_ptr<ledger::AccountsStore> m_store;
    std::unique_ptr<AuthService> m_auth;
    // Members of the family: the current proxy, or none until read again.
    QHash<QString, AccountStateProxy *> m_members;
};

} // namespace app
