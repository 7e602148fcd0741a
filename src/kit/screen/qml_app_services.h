#pragma once

class QObject;

namespace app {

class AppServices;

// The AppServices singleton of the QML engine that made the object; null for
// an object made outside QML or an engine without it.
[[nodiscard]] AppServices *qmlAppServices(const QObject *object);

} // namespace app
