// Permissions the app asks the user for, app side. On the desktop nothing
// needs asking: notifications are always granted.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace plugins {

inline constexpr const char *kPermissionsChannel = "ledgerwick/permissions";

enum class Permission
{
    Notification
};

enum class PermissionStatus
{
    Denied,
    Granted,
    Restricted,
    Limited,
    PermanentlyDenied,
    Provisional
};

// Names on the channel: "notification"; "denied", "granted", "restricted",
// "limited", "permanentlyDenied", "provisional".
QString permissionName(Permission permission);
QString permissionStatusName(PermissionStatus status);
std::optional<PermissionStatus> permissionStatusFromName(const QString &name);

class Permissions
{
public:
    virtual ~Permissions() = default;
    virtual QCoro::Task<PermissionStatus> status(Permission permission) = 0;
    // Asks the user where the platform does; answers the resulting status.
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;

    // Platform failures throw vellum::PlatformException ("unimplemented"
    // without the host plugin).
    static std::unique_ptr<Permissions> overChannel(vellum::Messenger &messenger);
};

} // namespace plugins
