// Opening an account's shell from the overview. The overview opens a shell
// only while it is the page on top: a second tap that lands before the new
// page covers it (a double tap, or "Create" and a tile at once) opens nothing
// more.
#pragma once

#include "account_routes.h"

namespace app {

// The overview is the page shown (nothing pushed over it).
inline bool overviewOnTop(const Navigator &navigator)
{
    return !navigator.stack().isEmpty() &&
           navigator.stack().constLast().component == navigator.home().component;
}

inline bool openAccountShellFromOverview(Navigator &navigator, const QString &accountId)
{
    if (!overviewOnTop(navigator)) {
        return false;
    }
    navigator.push(routes::accountShell(accountId, 0));
    return true;
}

} // namespace app
