/*
 * Checks two kinds of encrypted JSON envelope and the helpers around them: passphrase envelopes
 * from CryptoUtils with salt, iv and ciphertext, device envelopes from AccountsCrypto with iv and
 * data under a 32-byte key, password hashes, and strict UTF-8 decoding. Round-trip tests seal a
 * text, look at the shape of the envelope and open it again. Refusal tests start from a good
 * envelope, spoil copies of it, and compare the name kindOfError gives to the thrown type. Sealing
 * and opening in CryptoUtils is asynchronous, so await blocks for the result, while AccountsCrypto
 * returns directly.
 */
#include "ledger/storage/accounts_crypto.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"
#include "ledger/util/password_utils.h"
#include "ledger/util/utf8_text.h"
#include "ledger/util/wait_for_task.h"

#include <QTest>
#include <QThread>
#include <openssl/evp.h>
#include <qcoro/qcorotask.h>

using ledger::AccountsCrypto;
using ledger::CryptoUtils;
using ledger::Json;
using ledger::PasswordUtils;

namespace {

// An error thrown inside the task comes out of this call, which is what lets kindOfError see it.
template<typename T> T await(QCoro::Task<T> task)
{
    return ledger::waitForTask(std::move(task));
}

// Replaces one base64 character inside a member so the bytes change but the
// text stays valid base64.
QString tampered(const QString &envelopeText, const char *member)
{
    Json envelope = Json::parse(envelopeText.toStdString());
    std::string value = envelope[member];
    // Index 2 is away from the padding at the end, and choosing between A and B guarantees a
    // different character even if an A already stands there.
    value[2] = value[2] == 'A' ? 'B' : 'A';
    envelope[member] = value;
    return QString::fromStdString(envelope.dump());
}

// The kind of error a call throws, or "none" when it returns.
template<typename Call> QString kindOfError(Call call)
{
    // The returned names are those of the errorKind columns. An exception of another type is not
    // caught here and leaves the helper, so an unexpected kind of error fails the test.
    try {
        call();
        return QStringLiteral("none");
    } catch (const ledger::ArgumentError &) {
        return QStringLiteral("argument");
    } catch (const ledger::InvalidCipherTextError &) {
        return QStringLiteral("cipher");
    } catch (const ledger::TypeError &) {
        return QStringLiteral("type");
    } catch (const ledger::FormatError &) {
        return QStringLiteral("format");
    }
}

// AES-256 takes a key of exactly 32 bytes; deviceEnvelopeRefuses tries 31 and 33.
QByteArray key32(char fill = 'k')
{
    return QByteArray(32, fill);
}

} // namespace

class TestEnvelopes : public QObject
{
    Q_OBJECT

private slots:
    void exportEnvelopeOpensWithItsPassphrase()
    {
        const QString plain = QStringLiteral("{\"accounts\":[]} – ünïcode ✓");
        const QString first = await(CryptoUtils::encryptToEnvelopeAsync(plain, "p w"));
        const QString second = await(CryptoUtils::encryptToEnvelopeAsync(plain, "p w"));
        // Salt and nonce are new for each envelope, so equal input must not give equal output.
        // Both envelopes still open below, since each carries what is needed besides the
        // passphrase.
        QVERIFY(first != second);
        QVERIFY(first.startsWith(QStringLiteral("{\"salt\":\"")));
        const Json envelope = Json::parse(first.toStdString());
        // Exactly three members, in the order they were written: a Json type that sorted its names
        // would put ciphertext first and fail the next checks.
        QCOMPARE(envelope.size(), std::size_t(3));
        QCOMPARE(envelope.begin().key(), std::string("salt"));
        QCOMPARE((++envelope.begin()).key(), std::string("iv"));
        // In base64, 16 bytes take 24 characters with padding, and 12 bytes take 16 without.
        QCOMPARE(envelope["salt"].get<std::string>().size(), std::size_t(24));
        QCOMPARE(envelope["iv"].get<std::string>().size(), std::size_t(16));
        QCOMPARE(await(CryptoUtils::decryptFromEnvelopeAsync(first, "p w")), plain);
        QCOMPARE(await(CryptoUtils::decryptFromEnvelopeAsync(second, "p w")), plain);
    }

    void emptyPlaintextIsTagOnly()
    {
        const Json envelope = await(CryptoUtils::encryptUtf8Async(QString(), "x"));
        // With no text to encrypt, only the 16-byte tag is left, which is 24 characters of base64.
        QCOMPARE(envelope["ciphertext"].get<std::string>().size(), std::size_t(24));
        QCOMPARE(await(CryptoUtils::decryptUtf8Async(envelope, "x")), QString());
    }

    // The one strict UTF-8 check that export files and opened envelopes go through.
    void strictUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << true << QString();
        // The last four bytes are U+1F4B0, too large for one UTF-16 unit, so it becomes a
        // surrogate pair in the QString.
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x92\xb0") << true
            << QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x92\xb0");
        QTest::newRow("byte order mark dropped")
            << QByteArray("\xef\xbb\xbf{}") << true << QStringLiteral("{}");
        // c0 af would decode to a slash, which has a one-byte form, and UTF-8 permits only the
        // shortest one. The next row spreads the same slash over three bytes.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << QString();
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false << QString();
        // ed a0 80 would be U+D800, half of a surrogate pair and no character on its own. f4 90 80
        // 80 in the next row would be U+110000, one past the last code point.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false << QString();
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false << QString();
        QTest::newRow("cut short") << QByteArray("ab\xe2\x82") << false << QString();
        QTest::newRow("lone continuation") << QByteArray("\x80") << false << QString();
    }

    void strictUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        // The optional keeps a valid empty text apart from refused bytes, which an empty string
        // alone could not do.
        const std::optional<QString> decoded = ledger::decodeUtf8Strict(bytes);
        QCOMPARE(decoded.has_value(), valid);
        if (valid) {
            QCOMPARE(*decoded, text);
        }
    }

    void exportEnvelopeRefuses_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("errorKind");

        const QString good = await(CryptoUtils::encryptToEnvelopeAsync("secret", "p w"));
        // An extra member is enough for a type error if it is a number, although opening does not
        // need it; extraTextMemberIsIgnored shows that an extra text member passes.
        Json withNumber = Json::parse(good.toStdString());
        withNumber["version"] = 2;
        Json withoutSalt = Json::parse(good.toStdString());
        withoutSalt.erase("salt");
        Json shortNonce = Json::parse(good.toStdString());
        // This is valid base64 for 4 bytes, and the ciphertext below for 8, less than the 16-byte
        // tag. Both get past decoding, so they must end as cipher errors and not as format errors.
        shortNonce["iv"] = "AAAAAA==";
        Json shortCiphertext = Json::parse(good.toStdString());
        shortCiphertext["ciphertext"] = "AAAAAAAAAAA=";
        Json badBase64 = Json::parse(good.toStdString());
        badBase64["salt"] = "not base64!";

        // The passphrase counts exactly as typed; if it were trimmed, the envelope would open
        // here.
        QTest::newRow("trailing space") << good << "p w "
                                        << "cipher";
        QTest::newRow("changed salt") << tampered(good, "salt") << "p w"
                                      << "cipher";
        QTest::newRow("changed nonce") << tampered(good, "iv") << "p w"
                                       << "cipher";
        QTest::newRow("changed ciphertext") << tampered(good, "ciphertext") << "p w"
                                            << "cipher";
        QTest::newRow("short nonce") << QString::fromStdString(shortNonce.dump()) << "p w"
                                     << "cipher";
        QTest::newRow("shorter than the tag")
            << QString::fromStdString(shortCiphertext.dump()) << "p w"
            << "cipher";
        QTest::newRow("numeric member") << QString::fromStdString(withNumber.dump()) << "p w"
                                        << "type";
        QTest::newRow("missing salt") << QString::fromStdString(withoutSalt.dump()) << "p w"
                                      << "format";
        QTest::newRow("bad base64") << QString::fromStdString(badBase64.dump()) << "p w"
                                    << "format";
        QTest::newRow("not json") << "{salt"
                                  << "p w"
                                  << "format";
        QTest::newRow("a list") << "[]"
                                << "p w"
                                << "format";
    }

    void exportEnvelopeRefuses()
    {
        QFETCH(QString, envelope);
        QFETCH(QString, passphrase);
        QFETCH(QString, errorKind);
        QCOMPARE(kindOfError([&] {
                     (void)await(CryptoUtils::decryptFromEnvelopeAsync(envelope, passphrase));
                 }),
                 errorKind);
    }

    // Opening runs on a worker from the first step (a large envelope is parsed
    // there too), and a failure there comes back as the error the worker
    // threw, not one the pool wraps.
    void envelopeIsOpenedOnAWorker()
    {
        // This envelope has no salt, so opening fails, and the FormatError has to keep its type on
        // the way back through the task.
        auto task =
            CryptoUtils::decryptFromEnvelopeAsync("{\"iv\":\"AAAA\",\"ciphertext\":\"AAAA\"}", "p");
        QVERIFY_THROWS_EXCEPTION(ledger::FormatError, ledger::waitForTask(std::move(task)));
        QThread *ranOn = nullptr;
        // ranOn is captured by reference, which works because waitForTask does not return before
        // the lambda has ended. The return after the throw is never reached; it gives the lambda
        // the result type int.
        auto work = CryptoUtils::onWorker([&ranOn] {
            ranOn = QThread::currentThread();
            throw ledger::InvalidCipherTextError(QStringLiteral("no"));
            return 0;
        });
        QVERIFY_THROWS_EXCEPTION(ledger::InvalidCipherTextError,
                                 (void)ledger::waitForTask(std::move(work)));
        // The null check proves that the lambda ran at all, the comparison that it ran on a thread
        // other than the test's.
        QVERIFY(ranOn != nullptr && ranOn != QThread::currentThread());
    }

    void extraTextMemberIsIgnored()
    {
        Json envelope = await(CryptoUtils::encryptUtf8Async("hello", "p"));
        envelope["note"] = "made by hand";
        QCOMPARE(await(CryptoUtils::decryptUtf8Async(envelope, "p")), QStringLiteral("hello"));
    }

    // Passwords match exactly, including case and trailing spaces. An empty password can be hashed
    // too and matches empty input but not x. A PIN is hashed as text, so the leading zero of 0420
    // counts.
    void passwordHashes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "Secret 1"
                              << "Secret 1" << true;
        QTest::newRow("letter case") << "Secret 1"
                                     << "secret 1" << false;
        QTest::newRow("trailing space") << "Secret 1"
                                        << "Secret 1 " << false;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("empty against text") << ""
                                            << "x" << false;
        QTest::newRow("pin") << "0420"
                             << "0420" << true;
    }

    void passwordHashes()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        const QString salt = PasswordUtils::generateSalt();
        // 24 characters are 16 salt bytes in base64, and the 44 of the hash below are 32 bytes.
        QCOMPARE(salt.size(), 24);
        const QString hash = PasswordUtils::hashPassword(password, salt);
        QCOMPARE(hash.size(), 44);
        QCOMPARE(PasswordUtils::verifyPassword(typed, hash, salt), matches);

        const QString otherSalt = PasswordUtils::generateSalt();
        QVERIFY(PasswordUtils::hashPassword(password, otherSalt) != hash);
        // A stored hash one character short must not match even in rows where the typed password
        // is right, so comparing only up to the shorter length would fail here.
        QVERIFY(!PasswordUtils::verifyPassword(typed, hash.left(43), salt));
    }

    // Rebuilds the hash from its parts: PBKDF2 with SHA-256, 10,000 rounds and 32 bytes of output,
    // over the salt decoded to 16 raw bytes and not over its base64 text. A change to one of these
    // would make stored hashes stop matching.
    void passwordHashIsStable()
    {
        // A hash stored by an earlier version must keep verifying.
        QCOMPARE(
            PasswordUtils::hashPassword("hunter2", "AAAAAAAAAAAAAAAAAAAAAA=="),
            QString::fromLatin1(
                CryptoUtils::pbkdf2Sha256("hunter2", QByteArray(16, '\0'), 10000, 32).toBase64()));
    }

    // A damaged salt is an error and not a mismatch; returning false would look the same as a
    // wrong password.
    void saltThatIsNotBase64IsAFormatError()
    {
        QVERIFY_THROWS_EXCEPTION(ledger::FormatError,
                                 (void)PasswordUtils::verifyPassword("a", "b", "not*base64"));
    }

    void deviceEnvelopeRoundTrips()
    {
        const QString plain = QStringLiteral("[{\"id\":\"1\"}] ✓");
        const QString first = AccountsCrypto::encrypt(key32(), plain);
        const QString second = AccountsCrypto::encrypt(key32(), plain);
        QVERIFY(first != second);
        QVERIFY(first.startsWith(QStringLiteral("{\"iv\":\"")));
        QCOMPARE(AccountsCrypto::decrypt(first, key32()), plain);
        QCOMPARE(AccountsCrypto::decrypt(second, key32()), plain);

        const Json envelope = Json::parse(first.toStdString());
        const auto data =
            QByteArray::fromBase64(QByteArray::fromStdString(envelope["data"].get<std::string>()));
        // Padding adds 1 to 16 bytes. This text has 16 bytes in UTF-8, 13 ASCII characters and a
        // three-byte check mark, so a full block is added and the data has 32.
        QCOMPARE(data.size(), 16 * (plain.toUtf8().size() / 16 + 1));
    }

    // The ciphertext goes out as base64 a slice at a time: lengths around
    // the slices' edges and every remainder of a group of three.
    void deviceEnvelopeDataIsPaddedBase64_data()
    {
        QTest::addColumn<int>("length");
        // What gets sliced is the padded ciphertext: 48 * 1024 - 17 bytes become 49,136, 48 * 1024
        // - 16 become exactly 49,152, and 48 * 1024 become 49,168. That is one block below 48 KiB,
        // 48 KiB itself, and one block above.
        for (const int length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 48 * 1024 - 17, 48 * 1024 - 16,
                                 48 * 1024, 48 * 1024 + 1, 3 * 48 * 1024 + 7}) {
            QTest::addRow("%d bytes", length) << length;
        }
    }

    void deviceEnvelopeDataIsPaddedBase64()
    {
        QFETCH(int, length);
        std::string plain(std::size_t(length), '\0');
        for (std::size_t i = 0; i < plain.size(); ++i) {
            // Steps of 7 pass through all 26 letters before repeating, a, h, o and so on, so
            // neighbouring bytes differ and a lost or misplaced piece changes the text.
            plain[i] = char('a' + i * 7 % 26);
        }
        const QByteArray sealed = AccountsCrypto::encryptUtf8Bytes(key32(), plain);
        const Json envelope = Json::parse(sealed.toStdString());
        const QByteArray data = QByteArray::fromStdString(envelope["data"].get<std::string>());
        const QByteArray bytes = QByteArray::fromBase64(data);
        QCOMPARE(bytes.size(), 16 * (length / 16 + 1));
        // fromBase64 skips characters outside the base64 alphabet, so decoding alone would hide
        // stray ones. Encoding the bytes again and comparing rules those out, along with padding
        // in the middle where slices meet.
        QCOMPARE(bytes.toBase64(), data);
        QCOMPARE(AccountsCrypto::decryptUtf8(QString::fromLatin1(sealed), key32()), plain);
    }

    void deviceEnvelopeRefuses_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("errorKind");
        const QString good = AccountsCrypto::encrypt(key32(), "hello");
        Json shortIv = Json::parse(good.toStdString());
        shortIv["iv"] = "AAAAAAAAAAA=";
        Json partialBlock = Json::parse(good.toStdString());
        // 20 characters decode to 15 bytes, one short of a cipher block, and the iv above decodes
        // to 8 where CBC needs 16. Both are valid base64, so the fault counts as a cipher error.
        partialBlock["data"] = "AAAAAAAAAAAAAAAAAAAA";
        Json numericIv = Json::parse(good.toStdString());
        numericIv["iv"] = 5;

        // The envelope is good in this row and the next; a wrong key length is the caller's
        // mistake and gets its own kind of error.
        QTest::newRow("short key") << good << QByteArray(31, 'k') << "argument";
        QTest::newRow("long key") << good << QByteArray(33, 'k') << "argument";
        QTest::newRow("short iv") << QString::fromStdString(shortIv.dump()) << key32() << "cipher";
        QTest::newRow("partial block")
            << QString::fromStdString(partialBlock.dump()) << key32() << "cipher";
        QTest::newRow("numeric iv")
            << QString::fromStdString(numericIv.dump()) << key32() << "type";
        QTest::newRow("plain json list") << "[{\"id\":\"1\"}]" << key32() << "format";
        QTest::newRow("not json") << "hello" << key32() << "format";
    }

    void deviceEnvelopeRefuses()
    {
        QFETCH(QString, envelope);
        QFETCH(QByteArray, key);
        QFETCH(QString, errorKind);
        QCOMPARE(kindOfError([&] { (void)AccountsCrypto::decrypt(envelope, key); }), errorKind);
    }

    // Device envelopes decode their text leniently, unlike decodeUtf8Strict, which refuses
    // malformed bytes. The string literals are split because a hex escape also takes in the hex
    // digits after it, so \xffcd would be read as one escape.
    void deviceEnvelopeReplacesMalformedUtf8()
    {
        // Sealed by hand: one stray byte must not cost the rest of the text.
        const QByteArray plain("ab\xff"
                               "cd");
        const QByteArray iv(16, 'i');
        // Padded CBC output can be up to one block longer than its input, hence the 16 spare
        // bytes; the 5 bytes of plain end up as 16.
        QByteArray out(plain.size() + 16, '\0');
        int length = 0;
        int finalLength = 0;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const auto *k = reinterpret_cast<const unsigned char *>(key32().constData());
        QVERIFY(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k,
                                   reinterpret_cast<const unsigned char *>(iv.constData())) == 1);
        QVERIFY(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                                  reinterpret_cast<const unsigned char *>(plain.constData()),
                                  int(plain.size())) == 1);
        // EVP_EncryptUpdate holds back an incomplete block, here all 5 bytes, so this call writes
        // the padded rest behind the bytes already there. The two lengths together give the real
        // size for the truncation below.
        QVERIFY(EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + length,
                                    &finalLength) == 1);
        EVP_CIPHER_CTX_free(ctx);
        out.truncate(length + finalLength);
        const QString envelope =
            QStringLiteral("{\"iv\":\"%1\",\"data\":\"%2\"}")
                .arg(QString::fromLatin1(iv.toBase64()), QString::fromLatin1(out.toBase64()));
        // The stray ff becomes U+FFFD in both forms, which is ef bf bd in UTF-8, and the letters
        // on either side survive.
        QCOMPARE(AccountsCrypto::decrypt(envelope, key32()), QStringLiteral("ab\uFFFDcd"));
        QCOMPARE(AccountsCrypto::decryptUtf8(envelope, key32()), "ab\xEF\xBF\xBD"
                                                                 "cd");
    }

    // The compact envelope is read directly; any other JSON form of it, and
    // base64 the direct reader does not take, still opens the general way.
    void deviceEnvelopeOpensInAnyForm_data()
    {
        QTest::addColumn<QString>("envelope");
        const QString plain = QStringLiteral("[{\"id\":\"1\"}] \u2713");
        const QString compact = AccountsCrypto::encrypt(key32(), plain);
        const Json object = Json::parse(compact.toStdString());
        Json reordered = Json::object();
        reordered["data"] = object["data"];
        reordered["iv"] = object["iv"];
        std::string escapedSlash = compact.toStdString();
        // JSON allows a slash to be written as \/ with the same meaning, but that puts a backslash
        // inside the base64 text. The search starts behind the six characters that open the iv
        // member, and a text without a slash stays as it is.
        if (const auto at = escapedSlash.find('/', 6); at != std::string::npos) {
            escapedSlash.replace(at, 1, "\\/");
        }
        QTest::newRow("compact") << compact;
        QTest::newRow("spaced") << QString::fromStdString(object.dump(1));
        QTest::newRow("reordered") << QString::fromStdString(reordered.dump());
        QTest::newRow("escaped slash") << QString::fromStdString(escapedSlash);
    }

    void deviceEnvelopeOpensInAnyForm()
    {
        QFETCH(QString, envelope);
        const QString plain = QStringLiteral("[{\"id\":\"1\"}] \u2713");
        QCOMPARE(AccountsCrypto::decrypt(envelope, key32()), plain);
        QCOMPARE(AccountsCrypto::decryptUtf8(envelope, key32()), plain.toStdString());
    }

    void deviceEnvelopeOfUtf8MatchesTheTextForm()
    {
        // These are 10 bytes in UTF-8: three letters, two bytes for é, a space and a four-byte
        // sign. Both ways of sealing pad them to 16, so the envelopes are equally long although
        // their iv and data differ.
        const std::string plain = "caf\xC3\xA9 \xF0\x9F\x92\xB6";
        const QString sealed = AccountsCrypto::encryptUtf8(key32(), plain);
        QVERIFY(sealed.startsWith(QStringLiteral("{\"iv\":\"")));
        QCOMPARE(AccountsCrypto::decrypt(sealed, key32()), QString::fromStdString(plain));
        QCOMPARE(AccountsCrypto::decryptUtf8(sealed, key32()), plain);
        // Same bytes in, same envelope shape and size out.
        QCOMPARE(sealed.size(),
                 AccountsCrypto::encrypt(key32(), QString::fromStdString(plain)).size());
    }
};

QTEST_GUILESS_MAIN(TestEnvelopes)
#include "tst_envelopes.moc"
