// The routes of the account screens, so callers never spell QML file names.
#pragma once

#include "kit/screen/navigator.h"

namespace app::routes {

// The overview of every account (the app's home page).
inline PageRoute overview()
{
    return {QStringLiteral("AccountOverviewPage"), {}};
}

// The account's shell on one of its tabs (0: the entry list, 4: settings).
inline PageRoute accountShell(const QString &accountId, int initialTab = 0)
{
    return {QStringLiteral("AccountShell"),
            {{QStringLiteral("accountId"), accountId}, {QStringLiteral("initialTab"), initialTab}}};
}

// The recurring templates of one account.
inline PageRoute recurringLog(const QString &accountId)
{
    return {QStringLiteral("RecurringLogPage"), {{QStringLiteral("accountId"), accountId}}};
}

} // namespace app::routes
