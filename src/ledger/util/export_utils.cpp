#include "ledger/util/export_utils.h"

#include <QRegularExpression>

namespace ledger {

QString safeFileComponent(const QString &input, const QString &fallback)
{
    static constexpr qsizetype maxLength = 60;
    static const QRegularExpression unsafeRun(QStringLiteral("[^A-Za-z0-9 _-]+"));
    static const QRegularExpression spaceRun(QStringLiteral(" +"));

    QString text = input.trimmed();
    if (text.isEmpty()) {
        return fallback;
    }
    // Only ASCII survives the first step, so the space is the only white
    // space left to collapse.
    text.replace(unsafeRun, QStringLiteral("_"));
    text.replace(spaceRun, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty()) {
        return fallback;
    }
    if (text.size() <= maxLength) {
        return text;
    }
    return text.left(maxLength).trimmed();
}

QCoro::Task<bool> ensureExportStoragePermission()
{
    co_return true;
}

} // namespace ledger
