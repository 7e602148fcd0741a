#include "plugins/firebase_auth_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace plugins {

namespace {

// Writes with owner-only permissions from the first byte (umask-proof), then
// renames over the old file.
bool writeOwnerOnly(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QFile::setPermissions(info.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

class KeyringVault final : public CredentialVault
{
public:
    KeyringVault(QString account, QString fallbackPath)
        : m_account(std::move(account))
        , m_fallback(std::move(fallbackPath))
    {
    }

    QCoro::Task<std::optional<QString>> read() override
    {
        auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kAuthVaultService));
        job->setAutoDelete(true);
        job->setKey(m_account);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() == QKeychain::NoError) {
            co_return job->textData();
        }
        // Not in the keyring, or no keyring: the user may have been kept in
        // the fallback file.
        co_return readFallback();
    }

    QCoro::Task<void> write(QString value) override
    {
        auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kAuthVaultService));
        job->setAutoDelete(true);
        job->setKey(m_account);
        job->setTextData(value);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() == QKeychain::NoError) {
            QFile::remove(m_fallback);
            co_return;
        }
        if (m_fallback.isEmpty() || !writeOwnerOnly(m_fallback, value.toUtf8())) {
            throw FirebaseException(QStringLiteral("auth"), QStringLiteral("keychain-error"),
                                    QStringLiteral("The signed-in user could not be kept"));
        }
    }

    QCoro::Task<void> remove() override
    {
        auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kAuthVaultService));
        job->setAutoDelete(true);
        job->setKey(m_account);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        const bool fileGone =
            m_fallback.isEmpty() || !QFile::exists(m_fallback) || QFile::remove(m_fallback);
        const bool keyringGone = job->error() == QKeychain::NoError ||
                                 job->error() == QKeychain::EntryNotFound ||
                                 job->error() == QKeychain::NoBackendAvailable;
        if (!fileGone || !keyringGone) {
            throw FirebaseException(QStringLiteral("auth"), QStringLiteral("keychain-error"),
                                    QStringLiteral("The kept user could not be removed"));
        }
    }

private:
    std::optional<QString> readFallback() const
    {
        if (m_fallback.isEmpty()) {
            return std::nullopt;
        }
        QFile file(m_fallback);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll());
    }

    QString m_account;
    QString m_fallback;
};

} // namespace

std::unique_ptr<CredentialVault> keyringVault(QString account, QString fallbackPath)
{
    return std::make_unique<KeyringVault>(std::move(account), std::move(fallbackPath));
}

QString defaultAuthFallbackPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ledgerwick/firebase_auth/signed_in_user");
}

} // namespace plugins
