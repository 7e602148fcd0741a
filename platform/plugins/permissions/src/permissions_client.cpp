/*
 * Asks the host for permission states over the permissions channel and turns the text answers back
 * into enum values. Both public calls go through one private coroutine, which sends the method
 * name with a one-entry argument map, awaits the reply and converts it or throws. The name
 * functions are shared with the host's handler, so both ends use the same spelling.
 */
#include "plugins/channel_client.h"
#include "plugins/permissions.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>
#include <array>
#include <utility>

namespace plugins {

namespace {

// Read in both directions, status to name and name to status, so each status and each name may
// stand here only once. A new status needs a row before it can cross the channel.
constexpr std::array<std::pair<PermissionStatus, const char *>, 6> kStatusNames = {{
    {PermissionStatus::Denied, "denied"},
    {PermissionStatus::Granted, "granted"},
    {PermissionStatus::Restricted, "restricted"},
    {PermissionStatus::Limited, "limited"},
    {PermissionStatus::PermanentlyDenied, "permanentlyDenied"},
    {PermissionStatus::Provisional, "provisional"},
}};

// Outside the coroutines: GCC 12 cannot keep string literals in an awaited
// expression's frame.
const QString kChannel = QLatin1String(kPermissionsChannel);
const QString kStatus = QStringLiteral("status");
const QString kRequest = QStringLiteral("request");

QCborMap permissionArgs(Permission permission)
{
    QCborMap map;
    map.insert(QStringLiteral("permission"), permissionName(permission));
    return map;
}

PermissionStatus statusOrThrow(const QCborValue &answer)
{
    // An answer that is not text reads as an empty string, which matches no row, so it ends in
    // "bad_reply" like an unknown name.
    if (const auto status = permissionStatusFromName(answer.toString())) {
        return *status;
    }
    throw vellum::PlatformException(
        QStringLiteral("bad_reply"),
        QStringLiteral("Unknown permission status \"%1\"").arg(answer.toString()));
}

class ChannelPermissions final : public Permissions
{
public:
    explicit ChannelPermissions(vellum::Messenger &messenger)
        : m_messenger(&messenger)
    {
    }

    QCoro::Task<PermissionStatus> status(Permission permission) override
    {
        return call(kStatus, permission);
    }
    QCoro::Task<PermissionStatus> request(Permission permission) override
    {
        return call(kRequest, permission);
    }

private:
    // The method name is taken by value, so the coroutine frame holds its own copy while the call
    // is pending.
    QCoro::Task<PermissionStatus> call(QString method, Permission permission)
    {
        const QCborValue answer =
            co_await callChannel(m_messenger, kChannel, method, permissionArgs(permission));
        co_return statusOrThrow(answer);
    }

    // Becomes null when the messenger is destroyed, so this object does not keep it alive.
    QPointer<vellum::Messenger> m_messenger;
};

} // namespace

QString permissionName(Permission permission)
{
    switch (permission) {
    case Permission::Notification:
        return QStringLiteral("notification");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString permissionStatusName(PermissionStatus status)
{
    return nameOf(kStatusNames, status);
}

std::optional<PermissionStatus> permissionStatusFromName(const QString &name)
{
    return valueOf<PermissionStatus>(kStatusNames, name);
}

std::unique_ptr<Permissions> Permissions::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelPermissions>(messenger);
}

} // namespace plugins
