#include "plugins/permissions.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>
#include <array>
#include <utility>

namespace plugins {

namespace {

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
    if (const auto status = permissionStatusFromName(answer.toString())) {
        return *status;
    }
    throw vellum::PlatformException(
        QStringLiteral("bad_reply"),
        QStringLiteral("Unknown permission status \"%1\"").arg(answer.toString()));
}

[[noreturn]] void throwEngineGone()
{
    throw vellum::PlatformException(QLatin1String(vellum::kUnimplemented),
                                    QStringLiteral("The engine is gone"));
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
    QCoro::Task<PermissionStatus> call(QString method, Permission permission)
    {
        if (!m_messenger) {
            throwEngineGone();
        }
        const QCborValue answer =
            co_await m_messenger->call(kChannel, method, permissionArgs(permission));
        co_return statusOrThrow(answer);
    }

    QPointer<vellum::Messenger> m_messenger;
};

} // namespace

QString permissionName(Permission permission)
{
    switch (permission) {
    case Permission::Notification:
        return QStringLiteral("notification");
    }
    return {};
}

QString permissionStatusName(PermissionStatus status)
{
    for (const auto &[value, name] : kStatusNames) {
        if (value == status) {
            return QLatin1String(name);
        }
    }
    return {};
}

std::optional<PermissionStatus> permissionStatusFromName(const QString &name)
{
    for (const auto &[value, text] : kStatusNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Permissions> Permissions::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelPermissions>(messenger);
}

} // namespace plugins
