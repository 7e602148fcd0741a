/*
 * Encrypts text with AES-256 in CBC mode under a device key and packs it into a small JSON
 * envelope of two Base64 fields, "iv" and "data"; decrypt reverses this. Both directions check the
 * key length first and share one cipher routine, which differs only in a flag and in the error it
 * throws. Byte buffers that held plaintext are wiped after use.
 */
#include "features/accounts/state/accounts_crypto.h"

#include "shared/utils/crypto_utils.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <memory>
#include <openssl/evp.h>

namespace ledger {

namespace {

// Lets unique_ptr free the OpenSSL context on every way out, including exceptions.
struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

void checkKey(const QByteArray &key)
{
    if (key.size() != AccountsCrypto::keyLength) {
        throw ArgumentError(QStringLiteral("The device key must be %1 bytes, not %2")
                                .arg(AccountsCrypto::keyLength)
                                .arg(key.size()));
    }
}

// Runs the whole input through the cipher in one update and one final call. The caller must pass a
// key and an IV of the right size, as OpenSSL gets bare pointers and can't check them.
QByteArray cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    CryptoUtils::checkCipherLength(in.size());
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes encrypt to 32, and 16
    // also to 32.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    int finalLength = 0;
    // The chain stops at the first failure, so no later call runs on a missing or uninitialised
    // context.
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt) == 1 &&
        EVP_CipherUpdate(ctx.get(), outBytes, &length,
                         reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), outBytes + length, &finalLength) == 1;
    if (!ok) {
        // On a failed decryption the buffer may already hold decrypted blocks.
        CryptoUtils::wipe(out);
        if (encrypt) {
            throw StateError(QStringLiteral("Encryption failed"));
        }
        throw InvalidCipherTextError(QStringLiteral("Invalid or corrupted pad block"));
    }
    // For 20 bytes encrypted, the update writes 16 and the final call another 16; the spare bytes
    // are cut off.
    out.truncate(length + finalLength);
    return out;
}

QString textMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw TypeError(
            QStringLiteral("The envelope's \"%1\" must be text").arg(QLatin1String(key)));
    }
    return json::qstring(it->get_ref<const std::string &>());
}

} // namespace

QString AccountsCrypto::encrypt(const QByteArray &key, const QString &plaintext)
{
    checkKey(key);
    // A new IV for each call makes equal texts encrypt differently; it is stored in the envelope
    // because decrypt needs it.
    const QByteArray iv = CryptoUtils::randomBytes(ivLength);
    QByteArray data = plaintext.toUtf8();
    const QByteArray sealed = cbc(true, key, iv, data);
    CryptoUtils::wipe(data);
    Json envelope = Json::object();
    envelope["iv"] = json::utf8(CryptoUtils::toBase64(iv));
    envelope["data"] = json::utf8(CryptoUtils::toBase64(sealed));
    return json::dump(envelope);
}

QString AccountsCrypto::decrypt(const QString &envelope, const QByteArray &key)
{
    checkKey(key);
    const Json object = json::parse(envelope);
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("The device envelope is not a JSON object"));
    }
    const QByteArray iv = CryptoUtils::fromBase64(textMember(object, "iv"), "iv");
    const QByteArray data = CryptoUtils::fromBase64(textMember(object, "data"), "data");
    // Padded CBC output is at least one block and a multiple of 16 bytes, so other lengths are
    // refused before the cipher runs.
    if (iv.size() != ivLength || data.isEmpty() || data.size() % 16 != 0) {
        throw InvalidCipherTextError(QStringLiteral("Invalid device envelope"));
    }
    QByteArray plain = cbc(false, key, iv, data);
    // Lenient on purpose: a damaged character must not lose the whole list.
    QString text = QString::fromUtf8(plain);
    CryptoUtils::wipe(plain);
    return text;
}

} // namespace ledger
