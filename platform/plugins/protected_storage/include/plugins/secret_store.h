// Secrets of the host's plugins, kept for the user: in the system keyring (the
// Secret Service on Linux) when one is reachable, otherwise in an owner-only
// file. Values are secrets: nothing here logs or reports them.
//
// The backend, once it holds entries, stays: when the keyring has been used
// and is later unreachable, every call fails instead of quietly falling back
// to the file (which would start an empty second store). The keyring cannot
// list its entries, so the store keeps an index of its key names beside the
// fallback file.
#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace plugins {

// A failure of the store. code() is one of the kError* texts below; the
// message names keys at most, never values.
class SecretStoreError : public std::runtime_error
{
public:
    SecretStoreError(QString code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(std::move(code))
    {
    }
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

inline constexpr const char *kErrorKeyringUnavailable = "keyring_unavailable";
inline constexpr const char *kErrorKeyring = "keyring_error";
inline constexpr const char *kErrorFile = "file_error";

// The system keyring under one service name. Replaceable in tests.
class Keyring
{
public:
    virtual ~Keyring() = default;
    virtual bool reachable() = 0;
    // Absent entries read as std::nullopt; failures throw SecretStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an absent entry is fine.
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The Secret Service through QtKeychain; reachable when the session bus
    // has (or can start) org.freedesktop.secrets.
    static std::shared_ptr<Keyring> system(const QString &service);
};

class SecretStore
{
public:
    enum class Backend
    {
        Keyring,
        File
    };

    // fallbackFile: the owner-only file used without a keyring; its folder is
    // the store's own and is kept owner-only. The keyring index lives beside it.
    SecretStore(QString fallbackFile, std::shared_ptr<Keyring> keyring);
    ~SecretStore();

    // The app's store: the system keyring under defaultServiceName(), the
    // fallback file <app-support>/protected/storage.json.
    static std::unique_ptr<SecretStore> forApp();
    // The keyring service of this build: from the company and product names.
    static QString defaultServiceName();
    // The folder for fallback files of the host's stores.
    static QString defaultFolder();

    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);
    QCoro::Task<QMap<QString, QString>> readAll();
    QCoro::Task<void> removeAll();

    // The backend the next call uses; throws SecretStoreError when the
    // keyring holds the entries but cannot be reached.
    Backend backend() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace plugins
