// Checks a typed password or PIN against an account's stored hash and salt.
// Salts arrive as any text from imports and the cloud: a missing or malformed
// salt (or hash) is a failed check, never an exception.
#pragma once

#include <QString>
#include <optional>

namespace app {

[[nodiscard]] bool passwordMatches(const QString &typed, const std::optional<QString> &hash,
                                   const std::optional<QString> &salt);

} // namespace app
