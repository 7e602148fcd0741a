#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace ledger {

// The device envelope: compact JSON {"iv", "data"}, standard base64 of a fresh
// 16-byte IV and of AES-256-CBC ciphertext (PKCS#7 padding) under the 32-byte
// device key.
class AccountsCrypto
{
public:
    static constexpr int keyLength = 32;
    static constexpr int ivLength = 16;

    AccountsCrypto() = delete;

    // ArgumentError when the key is not 32 bytes.
    [[nodiscard]] static QString encrypt(const QByteArray &key, const QString &plaintext);
    // The same envelope of plaintext given as UTF-8, without converting it.
    [[nodiscard]] static QString encryptUtf8(const QByteArray &key, std::string_view plaintext);
    // The same envelope as its (ASCII) bytes.
    [[nodiscard]] static QByteArray encryptUtf8Bytes(const QByteArray &key,
                                                     std::string_view plaintext);
    // The plaintext, with malformed UTF-8 replaced rather than refused.
    // ArgumentError for a key that is not 32 bytes; FormatError or TypeError
    // when the text is not an envelope (not a JSON object, "iv" or "data" not
    // base64 text); InvalidCipherTextError for an IV that is not 16 bytes,
    // data that is not whole blocks, or padding that does not check (another
    // key).
    [[nodiscard]] static QString decrypt(const QString &envelope, const QByteArray &key);
    // decrypt() as UTF-8 text (malformed sequences replaced the same way).
    [[nodiscard]] static std::string decryptUtf8(const QString &envelope, const QByteArray &key);
    // decryptUtf8() of an envelope given as its UTF-8 bytes, opened in place:
    // the plaintext replaces the envelope in the same buffer, so the two are
    // never held at once. The same errors as decrypt(); after an error the
    // buffer holds neither the envelope nor the plaintext.
    static void decryptUtf8InPlace(std::string &text, const QByteArray &key);
    // Whether decryptUtf8InPlace opens the text where it lies: an envelope in
    // the compact form its sealing writes (every such text is a JSON object
    // with the texts "iv" and "data"). Any other text it copies first.
    [[nodiscard]] static bool opensInPlace(std::string_view text);
};

} // namespace ledger
