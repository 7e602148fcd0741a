// What the app halves of the plugins share: a call on a plugin's channel
// through a messenger that may be gone, and the names enums travel under.
#pragma once

#include "vellum/messenger.h"

#include <QCborValue>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace plugins {

namespace detail {

[[noreturn]] inline void throwEngineGone()
{
    throw vellum::PlatformException(QLatin1String(vellum::kUnimplemented),
                                    QStringLiteral("The engine is gone"));
}

} // namespace detail

// Calls a method; a messenger that is gone answers like a missing plugin.
inline QCoro::Task<QCborValue> callChannel(QPointer<vellum::Messenger> messenger, QString channel,
                                           QString method, QCborValue args)
{
    if (!messenger) {
        detail::throwEngineGone();
    }
    co_return co_await messenger->call(channel, method, args);
}

// The channel name of an enum value, from a table of {value, name} pairs.
template<typename Enum, typename Table> QString nameOf(const Table &table, Enum value)
{
    for (const auto &[v, name] : table) {
        if (v == value) {
            return QLatin1String(name);
        }
    }
    return {};
}

template<typename Enum, typename Table>
std::optional<Enum> valueOf(const Table &table, const QString &name)
{
    for (const auto &[v, text] : table) {
        if (name == QLatin1String(text)) {
            return v;
        }
    }
    return std::nullopt;
}

} // namespace plugins
