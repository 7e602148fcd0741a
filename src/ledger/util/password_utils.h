#pragma once

#include <QString>

namespace ledger {

// Salted hashes of account passwords and recovery PINs: PBKDF2-HMAC-SHA256,
// 10,000 iterations, a 16-byte random salt, both kept as base64 text.
class PasswordUtils
{
public:
    static constexpr int iterations = 10'000;
    static constexpr int saltLength = 16;
    static constexpr int hashLength = 32;

    PasswordUtils() = delete;

    // A new salt: 24 characters of base64.
    [[nodiscard]] static QString generateSalt();
    // The base64 hash (44 characters) of the UTF-8 value exactly as typed.
    // FormatError when the salt is not base64.
    [[nodiscard]] static QString hashPassword(const QString &value, const QString &salt);
    // True when the value hashes to the stored hash under the salt; the texts
    // are compared in constant time. FormatError when the salt is not base64.
    [[nodiscard]] static bool verifyPassword(const QString &value, const QString &hash,
                                             const QString &salt);
};

} // namespace ledger
