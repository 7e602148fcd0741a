#include "password_check.h"

#include "ledger/util/password_utils.h"

namespace app {

bool passwordMatches(const QString &typed, const std::optional<QString> &hash,
                     const std::optional<QString> &salt)
{
    if (!hash || !salt || hash->isEmpty() || salt->isEmpty()) {
        return false;
    }
    try {
        return ledger::PasswordUtils::verifyPassword(typed, *hash, *salt);
    } catch (...) {
        return false;
    }
}

} // namespace app
