/*
 * Turns text into a passphrase-protected JSON envelope and back. Sealing derives a key from the
 * passphrase and a fresh salt, encrypts with a fresh nonce and stores the results as base64
 * members; opening validates those members, derives the same key and decrypts. The synchronous
 * functions hold all of the logic, and the asynchronous ones move their arguments to a worker and
 * call them there. Keys, password bytes and decrypted bytes are overwritten once they have served,
 * so the order of derive, wipe, use and wipe matters when a step is added.
 */
#include "ledger/util/crypto_utils.h"

#include "ledger/util/errors.h"
#include "ledger/util/utf8_text.h"

#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qcoro/qcorofuture.h>

namespace ledger {

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Reads through constData(), so an array that shares its buffer is not copied.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// data() detaches a shared array first, so OpenSSL writes into a buffer that no other QByteArray
// sees.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

QByteArray gcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    // Must come before the int casts below, which would cut a larger size short.
    CryptoUtils::checkCipherLength(plaintext.size());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    // GCM output is as long as its input, so one buffer holds the ciphertext and then the tag: 5
    // bytes of text need 21.
    QByteArray out(plaintext.size() + CryptoUtils::tagLength, Qt::Uninitialized);
    int length = 0;
    int total = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce handed
    // over, because the length has to be set before the nonce is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext),
                          int(plaintext.size())) != 1) {
        throw StateError(QStringLiteral("Encryption failed"));
    }
    total = length;
    // For GCM the final call adds no bytes, but it completes the tag, which can be fetched only
    // afterwards. The tag lands directly behind the ciphertext, where gcmOpen looks for it.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + total, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, CryptoUtils::tagLength,
                            bytes(out) + total + length) != 1) {
        throw StateError(QStringLiteral("Encryption failed"));
    }
    return out;
}

QByteArray gcmOpen(const QByteArray &key, const QByteArray &nonce, const QByteArray &sealed)
{
    // Checked here so that OpenSSL never sees a short nonce or reads a tag
    // from before the buffer.
    if (key.size() != CryptoUtils::keyLength || nonce.size() != CryptoUtils::nonceLength ||
        sealed.size() < CryptoUtils::tagLength) {
        throw InvalidCipherTextError(QStringLiteral("Invalid ciphertext"));
    }
    CryptoUtils::checkCipherLength(sealed.size());
    // Not negative, since the size check above guarantees at least a whole tag. A sealed empty
    // text is the tag alone and gives 0.
    const qsizetype dataLength = sealed.size() - CryptoUtils::tagLength;
    // A separate copy, because the control call takes a non-const pointer.
    QByteArray tag = sealed.right(CryptoUtils::tagLength);
    QByteArray out(dataLength, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(sealed), int(dataLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, CryptoUtils::tagLength, bytes(tag)) !=
            1) {
        // The update call may already have written decrypted bytes, so they are overwritten before
        // the buffer is released.
        CryptoUtils::wipe(out);
        throw InvalidCipherTextError(QStringLiteral("Invalid ciphertext"));
    }
    int finalLength = 0;
    // The tag is compared here. Until this call succeeds the bytes in `out` are unauthenticated
    // and must not reach the caller.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &finalLength) != 1) {
        CryptoUtils::wipe(out);
        throw InvalidCipherTextError(
            QStringLiteral("Invalid ciphertext: the passphrase is wrong or the data was changed"));
    }
    return out;
}

// Answers a reference into `envelope`, which must outlive it. The member must already be known to
// be text; openUtf8 checks that before it calls this.
const std::string &requiredMember(const Json &envelope, const char *key)
{
    const auto it = envelope.find(key);
    if (it == envelope.end() || it->is_null()) {
        throw FormatError(QStringLiteral("The envelope has no \"%1\"").arg(QLatin1String(key)));
    }
    return it->get_ref<const std::string &>();
}

} // namespace

// Works on the calling thread's state only, so onWorker calls it from a destructor on the worker
// itself, after the work has returned or thrown.
void CryptoUtils::stopThread()
{
    OPENSSL_thread_stop();
}

QByteArray CryptoUtils::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // A count of zero skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) {
        throw StateError(QStringLiteral("The random source failed"));
    }
    return out;
}

// The result depends on every argument, so opening must use the salt, iteration count and length
// that sealing used. The password is passed with its size, so a zero byte inside it does not end
// it.
QByteArray CryptoUtils::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                     int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()),
                          iterations, EVP_sha256(), length, bytes(out)) != 1) {
        throw StateError(QStringLiteral("Key derivation failed"));
    }
    return out;
}

QByteArray CryptoUtils::fromBase64(const QString &text, const char *what)
{
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() has no defined result for characters outside Latin-1, so the original text is
    // checked too, and such input is refused whatever the conversion made of it.
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 128;
    }
    if (!result || !ascii) {
        throw FormatError(QStringLiteral("Invalid base64 in %1").arg(QLatin1String(what)));
    }
    return *result;
}

QString CryptoUtils::toBase64(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

void CryptoUtils::checkCipherLength(qsizetype length)
{
    // The margin of 64 leaves room for the 16-byte tag, so gcmSeal's output size still fits an
    // int.
    if (length > qsizetype(std::numeric_limits<int>::max()) - 64) {
        throw ArgumentError(QStringLiteral("The data is too large to seal or open"));
    }
}

// OPENSSL_cleanse is used because a plain memset before a release may be optimised away. A shared
// array detaches in data(), and then only the new copy is overwritten, so pass an array that is
// the sole owner of its bytes.
void CryptoUtils::wipe(QByteArray &data)
{
    if (!data.isEmpty()) {
        OPENSSL_cleanse(data.data(), std::size_t(data.size()));
    }
}

Json CryptoUtils::sealUtf8(const QByteArray &plaintext, const QString &passphrase)
{
    // Both are drawn anew for each call. GCM must not see the same nonce twice under one key, and
    // a new salt also gives a new key, so sealing one text twice gives different envelopes.
    const QByteArray salt = randomBytes(saltLength);
    const QByteArray nonce = randomBytes(nonceLength);
    QByteArray password = passphrase.toUtf8();
    QByteArray key = pbkdf2Sha256(password, salt, exportIterations, keyLength);
    wipe(password);
    QByteArray sealed;
    // The key is wiped on the failing path as well as on the normal one.
    try {
        sealed = gcmSeal(key, nonce, plaintext);
    } catch (...) {
        wipe(key);
        throw;
    }
    wipe(key);
    Json envelope = Json::object();
    // In base64 the 16-byte salt takes 24 characters and the 12-byte nonce 16; a 5-byte text, 21
    // bytes with its tag, takes 28.
    envelope["salt"] = json::utf8(toBase64(salt));
    envelope["iv"] = json::utf8(toBase64(nonce));
    envelope["ciphertext"] = json::utf8(toBase64(sealed));
    return envelope;
}

QString CryptoUtils::sealToEnvelope(const QByteArray &plaintext, const QString &passphrase)
{
    return json::dump(sealUtf8(plaintext, passphrase));
}

QString CryptoUtils::openUtf8(const Json &envelope, const QString &passphrase)
{
    if (!envelope.is_object()) {
        throw FormatError(QStringLiteral("The envelope is not a JSON object"));
    }
    // Applies to members beyond the three needed ones too. A null member is therefore reported
    // here as a TypeError, not as missing.
    for (const auto &[name, value] : envelope.items()) {
        if (!value.is_string()) {
            throw TypeError(QStringLiteral("Envelope member \"%1\" must be text, not %2")
                                .arg(json::qstring(name), QLatin1String(value.type_name())));
        }
    }
    // Everything is checked before the costly derivation starts.
    const QByteArray salt = fromBase64(json::qstring(requiredMember(envelope, "salt")), "salt");
    const QByteArray nonce = fromBase64(json::qstring(requiredMember(envelope, "iv")), "iv");
    const QByteArray sealed =
        fromBase64(json::qstring(requiredMember(envelope, "ciphertext")), "ciphertext");
    // gcmOpen checks these sizes again, but only after the key has been derived; testing here
    // spares the 100,000 iterations for an envelope that cannot open.
    if (nonce.size() != nonceLength || sealed.size() < tagLength) {
        throw InvalidCipherTextError(QStringLiteral("Invalid ciphertext"));
    }
    QByteArray password = passphrase.toUtf8();
    QByteArray key = pbkdf2Sha256(password, salt, exportIterations, keyLength);
    wipe(password);
    QByteArray plain;
    try {
        plain = gcmOpen(key, nonce, sealed);
    } catch (...) {
        wipe(key);
        throw;
    }
    wipe(key);
    // The decoded text is a separate copy, so the bytes are wiped before the result is tested and
    // both outcomes leave them overwritten.
    std::optional<QString> text = decodeUtf8Strict(plain);
    wipe(plain);
    if (!text) {
        throw FormatError(QStringLiteral("The text is not valid UTF-8"));
    }
    return *text;
}

QString CryptoUtils::openEnvelope(const QString &envelopeText, const QString &passphrase)
{
    const Json envelope = json::parse(envelopeText);
    if (!envelope.is_object()) {
        throw FormatError(QStringLiteral("The envelope is not a JSON object"));
    }
    return openUtf8(envelope, passphrase);
}

namespace {

// Seals `plaintext` under `passphrase` with `seal` on a worker; the UTF-8 copy
// of the text is wiped whether the sealing succeeds or not.
template<typename Seal>
auto sealOnWorker(QString plaintext, QString passphrase, Seal seal)
    -> QCoro::Task<std::invoke_result_t<Seal, const QByteArray &, const QString &>>
{
    // The strings move into the closure, so the worker owns them and does not depend on the
    // caller's variables.
    auto sealing = CryptoUtils::onWorker(
        [plaintext = std::move(plaintext), passphrase = std::move(passphrase), seal] {
            QByteArray data = plaintext.toUtf8();
            try {
                // The result is held in a variable so that the wipe can run between sealing and
                // returning.
                auto sealed = seal(data, passphrase);
                CryptoUtils::wipe(data);
                return sealed;
            } catch (...) {
                CryptoUtils::wipe(data);
                throw;
            }
        });
    co_return co_await std::move(sealing);
}

} // namespace

// Not a coroutine itself: it hands over sealOnWorker's task, whose frame holds the moved
// arguments. The lambda's `key` is the passphrase, not a derived key.
QCoro::Task<Json> CryptoUtils::encryptUtf8Async(QString plaintext, QString passphrase)
{
    return sealOnWorker(
        std::move(plaintext), std::move(passphrase),
        [](const QByteArray &data, const QString &key) { return sealUtf8(data, key); });
}

QCoro::Task<QString> CryptoUtils::encryptToEnvelopeAsync(QString plaintext, QString passphrase)
{
    return sealOnWorker(
        std::move(plaintext), std::move(passphrase),
        [](const QByteArray &data, const QString &key) { return sealToEnvelope(data, key); });
}

// Needs no wiping of its own, unlike sealOnWorker, because openUtf8 makes the secret byte copies
// and clears them.
QCoro::Task<QString> CryptoUtils::decryptUtf8Async(Json envelope, QString passphrase)
{
    QCoro::Task<QString> opening =
        onWorker([envelope = std::move(envelope), passphrase = std::move(passphrase)] {
            return openUtf8(envelope, passphrase);
        });
    co_return co_await std::move(opening);
}

QCoro::Task<QString> CryptoUtils::decryptFromEnvelopeAsync(QString envelopeText, QString passphrase)
{
    QCoro::Task<QString> opening =
        onWorker([envelopeText = std::move(envelopeText), passphrase = std::move(passphrase)] {
            return openEnvelope(envelopeText, passphrase);
        });
    co_return co_await std::move(opening);
}

} // namespace ledger
