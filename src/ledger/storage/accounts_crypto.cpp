#include "ledger/storage/accounts_crypto.h"

#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "ledger/util/utf8_text.h"
#include "platform/large_buffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ledger {

namespace {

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

QByteArray cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    CryptoUtils::checkCipherLength(in.size());
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    int finalLength = 0;
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt) == 1 &&
        EVP_CipherUpdate(ctx.get(), outBytes, &length,
                         reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), outBytes + length, &finalLength) == 1;
    if (!ok) {
        CryptoUtils::wipe(out);
        if (encrypt) {
            throw StateError(QStringLiteral("Encryption failed"));
        }
        throw InvalidCipherTextError(QStringLiteral("Invalid or corrupted pad block"));
    }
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

constexpr std::size_t base64Length(std::size_t bytes)
{
    return 4 * ((bytes + 2) / 3);
}

// Standard base64 with padding, the same text QByteArray::toBase64 gives, at
// out (which has room for it and a terminating zero); returns its end.
char *putBase64(char *out, const QByteArray &data)
{
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out),
                                        reinterpret_cast<const unsigned char *>(data.constData()),
                                        int(data.size()));
    return out + written;
}

// Every pair of base64 characters, by the twelve bits they stand for.
constexpr std::array<std::array<char, 2>, 4096> base64Pairs = [] {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {alphabet[i >> 6], alphabet[i & 63]};
    }
    return pairs;
}();

// The same text as putBase64 (without the terminating zero), two characters
// at a time: the sealed list is most of a save's bytes.
char *putBase64(char *out, const unsigned char *in, std::size_t length)
{
    const std::size_t whole = length / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t bits =
            std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | std::uint32_t(in[i + 2]);
        std::memcpy(out, base64Pairs[bits >> 12].data(), 2);
        std::memcpy(out + 2, base64Pairs[bits & 0xFFF].data(), 2);
        out += 4;
    }
    if (const std::size_t rest = length - whole; rest > 0) {
        const std::uint32_t bits =
            std::uint32_t(in[whole]) << 16 | (rest > 1 ? std::uint32_t(in[whole + 1]) << 8 : 0);
        std::memcpy(out, base64Pairs[bits >> 12].data(), 2);
        out[2] = rest > 1 ? base64Pairs[bits & 0xFFF][0] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

char *putText(char *out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Padded standard base64 with nothing else in it; nothing for any other text,
// which then goes the general way.
std::optional<QByteArray> decodePlainBase64(std::string_view text);

// The two members of an envelope in its compact form {"iv":"..","data":".."};
// nothing when the text has any other form.
std::optional<std::pair<QByteArray, QByteArray>> readCompactEnvelope(const QByteArray &text)
{
    constexpr std::string_view head = R"({"iv":")";
    constexpr std::string_view middle = R"(","data":")";
    constexpr std::string_view tail = R"("})";
    const std::string_view view(text.constData(), std::size_t(text.size()));
    if (!view.starts_with(head) || !view.ends_with(tail)) {
        return std::nullopt;
    }
    const std::size_t split = view.find(middle, head.size());
    if (split == std::string_view::npos || split + middle.size() > view.size() - tail.size()) {
        return std::nullopt;
    }
    auto iv = decodePlainBase64(view.substr(head.size(), split - head.size()));
    auto data = decodePlainBase64(
        view.substr(split + middle.size(), view.size() - tail.size() - split - middle.size()));
    if (!iv || !data) {
        return std::nullopt;
    }
    return std::pair(std::move(*iv), std::move(*data));
}

QByteArray openEnvelope(const QString &envelope, const QByteArray &key)
{
    checkKey(key);
    QByteArray iv;
    QByteArray data;
    if (auto compact = readCompactEnvelope(envelope.toLatin1())) {
        iv = std::move(compact->first);
        data = std::move(compact->second);
    } else {
        const Json object = json::parse(envelope);
        if (!object.is_object()) {
            throw FormatError(QStringLiteral("The device envelope is not a JSON object"));
        }
        iv = CryptoUtils::fromBase64(textMember(object, "iv"), "iv");
        data = CryptoUtils::fromBase64(textMember(object, "data"), "data");
    }
    if (iv.size() != AccountsCrypto::ivLength || data.isEmpty() || data.size() % 16 != 0) {
        throw InvalidCipherTextError(QStringLiteral("Invalid device envelope"));
    }
    return cbc(false, key, iv, data);
}

// Whether the bytes are well-formed UTF-8 without a byte order mark: then
// reading them leniently changes nothing.
bool isCleanUtf8(std::string_view text)
{
    return !text.starts_with("\xEF\xBB\xBF") && isValidUtf8(text);
}

// The value of a base64 character, or -1 for any other.
constexpr std::array<signed char, 256> base64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    return values;
}();

// The decoded length of padded standard base64 with nothing else in it (what
// decodePlainBase64 takes); nothing for any other text.
std::optional<std::size_t> plainBase64Length(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view body = text.substr(0, text.size() - padding);
    for (const char c : body) {
        if (base64Values[static_cast<unsigned char>(c)] < 0) {
            return std::nullopt;
        }
    }
    return text.size() / 4 * 3 - padding;
}

// Decodes base64 checked by plainBase64Length to out, which may be the same
// buffer at or before the text: each group of four is read before its three
// bytes are written.
void decodeBase64To(char *out, std::string_view text, std::size_t length)
{
    const auto value = [](char c) {
        const signed char v = base64Values[static_cast<unsigned char>(c)];
        return static_cast<std::uint32_t>(v < 0 ? 0 : v);
    };
    const auto group = [&](std::size_t i) {
        return value(text[i]) << 18 | value(text[i + 1]) << 12 | value(text[i + 2]) << 6 |
               value(text[i + 3]);
    };
    // Whole groups of three bytes, then what the last group holds.
    const std::size_t whole = length / 3;
    for (std::size_t g = 0; g < whole; ++g) {
        const std::uint32_t bits = group(4 * g);
        out[3 * g] = char(bits >> 16);
        out[3 * g + 1] = char(bits >> 8);
        out[3 * g + 2] = char(bits);
    }
    if (const std::size_t rest = length % 3; rest > 0) {
        const std::uint32_t bits = group(4 * whole);
        out[3 * whole] = char(bits >> 16);
        if (rest > 1) {
            out[3 * whole + 1] = char(bits >> 8);
        }
    }
}

std::optional<QByteArray> decodePlainBase64(std::string_view text)
{
    const std::optional<std::size_t> length = plainBase64Length(text);
    if (!length) {
        return std::nullopt;
    }
    QByteArray out(qsizetype(*length), Qt::Uninitialized);
    decodeBase64To(out.data(), text, *length);
    return out;
}

void wipeText(std::string &text)
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace

QString AccountsCrypto::encrypt(const QByteArray &key, const QString &plaintext)
{
    QByteArray data = plaintext.toUtf8();
    QString envelope =
        encryptUtf8(key, std::string_view(data.constData(), std::size_t(data.size())));
    CryptoUtils::wipe(data);
    return envelope;
}

QString AccountsCrypto::encryptUtf8(const QByteArray &key, std::string_view plaintext)
{
    return QString::fromLatin1(encryptUtf8Bytes(key, plaintext));
}

QByteArray AccountsCrypto::encryptUtf8Bytes(const QByteArray &key, std::string_view plaintext)
{
    checkKey(key);
    CryptoUtils::checkCipherLength(qsizetype(plaintext.size()));
    const QByteArray iv = CryptoUtils::randomBytes(ivLength);
    // The compact JSON of {"iv", "data"}: base64 needs no escaping. The
    // ciphertext is made a slice at a time and goes as base64 straight into
    // the envelope, without a buffer of its own.
    constexpr std::string_view head = R"({"iv":")";
    constexpr std::string_view middle = R"(","data":")";
    constexpr std::string_view tail = R"("})";
    const std::size_t sealedLength = (plaintext.size() / 16 + 1) * 16; // PKCS#7
    const std::size_t length = head.size() + base64Length(std::size_t(iv.size())) + middle.size() +
                               base64Length(sealedLength) + tail.size();
    // One more for the zero EVP_EncodeBlock puts after its text.
    QByteArray envelope(qsizetype(length) + 1, Qt::Uninitialized);
    platform::adviseLargeBuffer(envelope.data(), std::size_t(envelope.size()));
    char *out = putText(envelope.data(), head);
    out = putBase64(out, iv);
    out = putText(out, middle);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1) {
        throw StateError(QStringLiteral("Encryption failed"));
    }
    // Slices of whole base64 groups (three bytes); the bytes of an unfinished
    // group wait at the start of the buffer for the next slice.
    constexpr std::size_t slice = 48 * 1024;
    std::vector<unsigned char> buffer(slice + 2 * 16);
    std::size_t waiting = 0;
    const auto encodeWhole = [&](std::size_t available, bool last) {
        const std::size_t whole = last ? available : available / 3 * 3;
        out = putBase64(out, buffer.data(), whole);
        waiting = available - whole;
        std::memmove(buffer.data(), buffer.data() + whole, waiting);
    };
    const auto *in = reinterpret_cast<const unsigned char *>(plaintext.data());
    for (std::size_t done = 0; done < plaintext.size();) {
        const std::size_t n = std::min(slice, plaintext.size() - done);
        int produced = 0;
        if (EVP_EncryptUpdate(ctx.get(), buffer.data() + waiting, &produced, in + done, int(n)) !=
            1) {
            throw StateError(QStringLiteral("Encryption failed"));
        }
        encodeWhole(waiting + std::size_t(produced), false);
        done += n;
    }
    int produced = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), buffer.data() + waiting, &produced) != 1) {
        throw StateError(QStringLiteral("Encryption failed"));
    }
    encodeWhole(waiting + std::size_t(produced), true);
    out = putText(out, tail);
    envelope.truncate(out - envelope.constData());
    return envelope;
}

QString AccountsCrypto::decrypt(const QString &envelope, const QByteArray &key)
{
    QByteArray plain = openEnvelope(envelope, key);
    // Lenient on purpose: a damaged character must not lose the whole list.
    QString text = QString::fromUtf8(plain);
    CryptoUtils::wipe(plain);
    return text;
}

std::string AccountsCrypto::decryptUtf8(const QString &envelope, const QByteArray &key)
{
    QByteArray plain = openEnvelope(envelope, key);
    std::string text;
    if (isCleanUtf8(std::string_view(plain.constData(), std::size_t(plain.size())))) {
        text.assign(plain.constData(), std::size_t(plain.size()));
    } else {
        text = QString::fromUtf8(plain).toStdString();
    }
    CryptoUtils::wipe(plain);
    return text;
}

namespace {

constexpr std::string_view compactHead = R"({"iv":")";
constexpr std::string_view compactMiddle = R"(","data":")";
constexpr std::string_view compactTail = R"("})";

// Where the fields of an envelope in the compact form lie, with their
// decoded sizes.
struct CompactEnvelope
{
    std::size_t split = 0; // where compactMiddle starts
    std::size_t ivSize = 0;
    std::size_t dataSize = 0;
};

// The compact form, {"iv":"…","data":"…"} with nothing but padded standard
// base64 in the fields; nothing for any other text.
std::optional<CompactEnvelope> compactEnvelope(std::string_view view)
{
    if (!view.starts_with(compactHead) || !view.ends_with(compactTail)) {
        return std::nullopt;
    }
    const std::size_t split = view.find(compactMiddle, compactHead.size());
    if (split == std::string_view::npos ||
        split + compactMiddle.size() > view.size() - compactTail.size()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> ivSize =
        plainBase64Length(view.substr(compactHead.size(), split - compactHead.size()));
    const std::optional<std::size_t> dataSize = plainBase64Length(
        view.substr(split + compactMiddle.size(),
                    view.size() - compactTail.size() - split - compactMiddle.size()));
    if (!ivSize || !dataSize) {
        return std::nullopt;
    }
    return CompactEnvelope{split, *ivSize, *dataSize};
}

} // namespace

bool AccountsCrypto::opensInPlace(std::string_view text)
{
    return compactEnvelope(text).has_value();
}

void AccountsCrypto::decryptUtf8InPlace(std::string &text, const QByteArray &key)
{
    checkKey(key);
    // The compact form is opened in the buffer; any other goes the general way.
    constexpr std::string_view head = compactHead;
    constexpr std::string_view tail = compactTail;
    const std::string_view view(text);
    const std::optional<CompactEnvelope> compact = compactEnvelope(view);
    if (!compact) {
        const QString envelope = QString::fromUtf8(text.data(), qsizetype(text.size()));
        wipeText(text);
        std::string plain = decryptUtf8(envelope, key);
        text.swap(plain);
        return;
    }
    const std::size_t split = compact->split;
    const std::size_t dataSize = compact->dataSize;
    if (compact->ivSize != std::size_t(ivLength) || dataSize == 0 || dataSize % 16 != 0) {
        wipeText(text);
        throw InvalidCipherTextError(QStringLiteral("Invalid device envelope"));
    }
    unsigned char iv[AccountsCrypto::ivLength];
    decodeBase64To(reinterpret_cast<char *>(iv), view.substr(head.size(), split - head.size()),
                   sizeof iv);
    const std::size_t dataStart = split + compactMiddle.size();
    decodeBase64To(text.data(), view.substr(dataStart, view.size() - tail.size() - dataStart),
                   dataSize);
    text.resize(dataSize);

    CryptoUtils::checkCipherLength(qsizetype(text.size()));
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    auto *bytes = reinterpret_cast<unsigned char *>(text.data());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // In place: the output of each block goes where its input was.
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyBytes, iv) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), bytes, &length, bytes, int(text.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), bytes + length, &finalLength) == 1;
    OPENSSL_cleanse(iv, sizeof iv);
    if (!ok) {
        wipeText(text);
        throw InvalidCipherTextError(QStringLiteral("Invalid or corrupted pad block"));
    }
    text.resize(std::size_t(length + finalLength));
    // Lenient on purpose, as decrypt(): a damaged character must not lose the
    // whole list.
    if (!isCleanUtf8(text)) {
        std::string clean = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
        wipeText(text);
        text.swap(clean);
    }
}

} // namespace ledger
