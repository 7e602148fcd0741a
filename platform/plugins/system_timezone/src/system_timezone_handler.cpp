/*
 * Answers a channel request with a time zone name taken from a replaceable function. That function
 * is asked on each request, not once at installation, so an answer reflects what it returns at
 * that moment. An empty name becomes an error rather than an empty success.
 */
#include "plugins/system_timezone_plugin.h"
#include "vellum/messenger.h"

#include <QTimeZone>

namespace plugins {

void installSystemTimezoneHandler(vellum::Messenger &messenger, std::function<QByteArray()> zoneId)
{
    // Calling an empty std::function throws std::bad_function_call, so the default must be in
    // place before the lambda copies it.
    if (!zoneId) {
        zoneId = [] { return QTimeZone::systemTimeZoneId(); };
    }
    messenger.setMethodHandler(
        QString::fromLatin1(kSystemTimezoneChannel),
        [zoneId](const QString &method, const QCborValue &,
                 std::shared_ptr<vellum::MethodReply> reply) {
            if (method != QLatin1String("getSystemTimeZone")) {
                reply->error(QString::fromLatin1(vellum::kUnimplemented),
                             QStringLiteral("Unknown method %1").arg(method));
                return;
            }
            const QByteArray id = zoneId();
            if (id.isEmpty()) {
                reply->error(QStringLiteral("unavailable"),
                             QStringLiteral("The system names no time zone"));
                return;
            }
            reply->success(QString::fromUtf8(id));
        });
}

} // namespace plugins
