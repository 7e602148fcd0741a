#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace ledger {

// The input made safe for a file name: trimmed, every run of characters
// other than ASCII letters, digits, space, "_" and "-" replaced by one "_",
// white space collapsed, at most 60 characters. The fallback when nothing
// is left.
[[nodiscard]] QString safeFileComponent(const QString &input, const QString &fallback);

// Writing an export file needs no permission on the desktop: completes with true.
[[nodiscard]] QCoro::Task<bool> ensureExportStoragePermission();

} // namespace ledger
