// The system keyring through QtKeychain. On Linux QtKeychain reports a missing
// session bus as a generic error, so reachability is asked of the bus
// directly; elsewhere the keyring is part of the system and always there.
#include "plugins/secret_store.h"

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace plugins {

namespace {

// Runs a job to its end; the job is deleted with this scope.
QCoro::Task<void> run(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // Started from the event loop, after this coroutine listens for the end.
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QString &what, const QString &key, const QKeychain::Job &job)
{
    const bool unavailable = job.error() == QKeychain::NoBackendAvailable;
    throw SecretStoreError(QLatin1String(unavailable ? kErrorKeyringUnavailable : kErrorKeyring),
                           QString::fromUtf8("The system keyring could not %1 \"%2\": %3")
                               .arg(what, key, job.errorString()));
}

class SystemKeyring final : public Keyring
{
public:
    explicit SystemKeyring(QString service)
        : m_service(std::move(service))
    {
    }

    bool reachable() override
    {
#if defined(Q_OS_LINUX)
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()) {
            return false;
        }
        const QString name = QStringLiteral("org.freedesktop.secrets");
        if (bus.interface()->isServiceRegistered(name).value()) {
            return true;
        }
        const QDBusReply<QStringList> activatable =
            bus.interface()->call(QStringLiteral("ListActivatableNames"));
        return activatable.isValid() && activatable.value().contains(name);
#else
        return true;
#endif
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
        job->setKey(key);
        co_await run(job.get());
        if (job->error() == QKeychain::EntryNotFound) {
            co_return std::nullopt;
        }
        if (job->error() != QKeychain::NoError) {
            fail(QString::fromUtf8("read"), key, *job);
        }
        co_return job->textData();
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        std::unique_ptr<QKeychain::WritePasswordJob> job(
            new QKeychain::WritePasswordJob(m_service));
        job->setKey(key);
        job->setTextData(value);
        co_await run(job.get());
        if (job->error() != QKeychain::NoError) {
            fail(QString::fromUtf8("write"), key, *job);
        }
    }

    QCoro::Task<void> remove(QString key) override
    {
        std::unique_ptr<QKeychain::DeletePasswordJob> job(
            new QKeychain::DeletePasswordJob(m_service));
        job->setKey(key);
        co_await run(job.get());
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            fail(QString::fromUtf8("delete"), key, *job);
        }
    }

private:
    QString m_service;
};

} // namespace

std::shared_ptr<Keyring> Keyring::system(const QString &service)
{
    return std::make_shared<SystemKeyring>(service);
}

} // namespace plugins
