// The signed-in user kept through the host plugins' secret store: the system
// keyring under the auth plugin's own service name, or that store's
// owner-only file where no keyring is reachable.
#include "plugins/firebase_auth.h"
#include "plugins/secret_store.h"

#include <QStandardPaths>

namespace plugins {

namespace {

class SecretStoreVault final : public CredentialVault
{
public:
    SecretStoreVault(std::shared_ptr<SecretStore> store, QString key)
        : m_store(std::move(store))
        , m_key(std::move(key))
    {
    }

    QCoro::Task<std::optional<QString>> read() override
    {
        auto store = m_store;
        co_return co_await store->read(m_key);
    }
    QCoro::Task<void> write(QString value) override
    {
        auto store = m_store;
        co_await store->write(m_key, std::move(value));
    }
    QCoro::Task<void> remove() override
    {
        auto store = m_store;
        co_await store->remove(m_key);
    }

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_key;
};

} // namespace

std::unique_ptr<CredentialVault> keyringVault(QString account, QString fallbackPath,
                                              QString service)
{
    auto store = std::make_shared<SecretStore>(std::move(fallbackPath), Keyring::system(service));
    return std::make_unique<SecretStoreVault>(std::move(store), std::move(account));
}

QString defaultAuthFallbackPath()
{
    return SecretStore::defaultFolder() + QStringLiteral("/firebase_auth/secrets.json");
}

} // namespace plugins
