/*
 * Derives salted hashes and checks passwords by repeating the derivation with the given salt and
 * comparing base64 texts, so changing the iteration count or hash length stops earlier hashes from
 * matching.
 */
#include "ledger/util/password_utils.h"

#include "ledger/util/crypto_utils.h"

#include <openssl/crypto.h>

namespace ledger {

QString PasswordUtils::generateSalt()
{
    return CryptoUtils::toBase64(CryptoUtils::randomBytes(saltLength));
}

QString PasswordUtils::hashPassword(const QString &value, const QString &salt)
{
    const QByteArray saltBytes = CryptoUtils::fromBase64(salt, "salt");
    QByteArray password = value.toUtf8();
    const QByteArray hash = CryptoUtils::pbkdf2Sha256(password, saltBytes, iterations, hashLength);
    // Clears only this UTF-8 copy; the caller's QString still holds the password.
    CryptoUtils::wipe(password);
    return CryptoUtils::toBase64(hash);
}

bool PasswordUtils::verifyPassword(const QString &value, const QString &hash, const QString &salt)
{
    // Base64 is plain ASCII, so Latin-1 loses nothing here.
    const QByteArray computed = hashPassword(value, salt).toLatin1();
    const QByteArray stored = hash.toUtf8();
    // Constant time over the texts: a mismatch reveals nothing of where.
    return computed.size() == stored.size() &&
           CRYPTO_memcmp(computed.constData(), stored.constData(), std::size_t(stored.size())) == 0;
}

} // namespace ledger
