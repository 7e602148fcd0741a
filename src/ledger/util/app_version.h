// The version of the running app, as the build gives it.
#pragma once

#include <QString>

namespace app {

[[nodiscard]] inline QString runningAppVersion()
{
    return QStringLiteral(LW_RUNNING_VERSION);
}

} // namespace app
