// The seed of the app's own colour scheme: the root view's theme, and the
// dialogs that are drawn in the app's colours rather than an account's.
#pragma once

#include <QtGlobal>

namespace app {

inline constexpr quint32 appSeedColor = 0xFFFFFFFF;

} // namespace app
