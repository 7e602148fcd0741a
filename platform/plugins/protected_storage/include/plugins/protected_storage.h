// Protected storage, app side: text values under text keys, encrypted for the
// user by the operating system (or kept in an owner-only file where no keyring
// is reachable). Values are secrets: never log them.
#pragma once

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace plugins {

class ProtectedStorage
{
public:
    virtual ~ProtectedStorage() = default;
    // Absent keys read as std::nullopt, never as an error. Platform failures
    // throw vellum::PlatformException.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    virtual QCoro::Task<QMap<QString, QString>> readAll() = 0;
    virtual QCoro::Task<void> removeAll() = 0;

    // Talks to the host's protected-storage plugin over the messenger.
    static std::unique_ptr<ProtectedStorage> overChannel(vellum::Messenger &messenger);
    // Keeps values in memory (tests and tools).
    static std::unique_ptr<ProtectedStorage> inMemory();
};

// The channel the host plugin answers on.
inline constexpr const char *kProtectedStorageChannel = "ledgerwick/protected_storage";

} // namespace plugins
