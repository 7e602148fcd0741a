// Deletes the signed-in user's cloud account through the "deleteMyAccount"
// function.
#pragma once

#include <qcoro/qcorotask.h>

namespace app {

class AccountDeletionService
{
public:
    static constexpr const char *functionName = "deleteMyAccount";
    static constexpr const char *region = "us-central1";
    static constexpr int timeoutSeconds = 60;

    // Failures reach the caller, which deletes nothing locally unless this
    // call succeeded.
    QCoro::Task<void> deleteMyAccount() const;
};

} // namespace app
