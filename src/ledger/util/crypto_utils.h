#pragma once

#include "ledger/util/json.h"

#include <QByteArray>
#include <QException>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace ledger {

// The export envelope: a text sealed under a passphrase the user types.
// Compact JSON {"salt", "iv", "ciphertext"}, all standard base64: a 16-byte
// salt, a 12-byte nonce, and AES-256-GCM output with its 16-byte tag appended,
// under a key derived with PBKDF2-HMAC-SHA256 (100,000 iterations) from the
// UTF-8 passphrase exactly as given. The asynchronous forms do all of their
// work (parsing, derivation, cipher, base64) on a worker thread.
class CryptoUtils
{
public:
    static constexpr int exportIterations = 100'000;
    static constexpr int saltLength = 16;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;

    CryptoUtils() = delete;

    // {"salt", "iv", "ciphertext"} in that order.
    static QCoro::Task<Json> encryptUtf8Async(QString plaintext, QString passphrase);
    // The compact JSON text of encryptUtf8Async's object.
    static QCoro::Task<QString> encryptToEnvelopeAsync(QString plaintext, QString passphrase);
    // Opens an envelope object whose members are all text. Throws TypeError
    // (a member that is not text), FormatError (a missing member, bad base64,
    // plaintext that is not UTF-8) or InvalidCipherTextError (wrong passphrase
    // or changed bytes). Nothing is derived before the envelope is checked.
    static QCoro::Task<QString> decryptUtf8Async(Json envelope, QString passphrase);
    // Parses the envelope text (FormatError when it is not a JSON object) and
    // opens it.
    static QCoro::Task<QString> decryptFromEnvelopeAsync(QString envelopeText, QString passphrase);

    // The same work done on the calling thread, for callers already on a worker.
    // sealUtf8 takes the plaintext's UTF-8 bytes.
    [[nodiscard]] static Json sealUtf8(const QByteArray &plaintext, const QString &passphrase);
    [[nodiscard]] static QString sealToEnvelope(const QByteArray &plaintext,
                                                const QString &passphrase);
    [[nodiscard]] static QString openUtf8(const Json &envelope, const QString &passphrase);
    [[nodiscard]] static QString openEnvelope(const QString &envelopeText,
                                              const QString &passphrase);

    // Runs work on a worker thread and answers its result, or rethrows the
    // exception it threw as it was thrown. The worker's OpenSSL per-thread
    // state is freed when the work ends, so the pool thread may outlive
    // OpenSSL's own clean-up at exit. Callers keep the task in a named
    // variable before awaiting it (g++ 12 can destroy temporaries of a
    // co_await expression twice).
    template<typename Work>
    static auto onWorker(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
    {
        return awaitWorker(QtConcurrent::run([work = std::move(work)] {
            struct ThreadStop
            {
                ~ThreadStop() { stopThread(); }
            } stop;
            return work();
        }));
    }
    static void stopThread();

    // The result of work started on a worker (see onWorker).
    template<typename T> static QCoro::Task<T> awaitWorker(QFuture<T> future)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await future;
            } else {
                // The result is moved out, not copied (result() would copy a
                // large value on the awaiting thread).
                QFuture<void> finished(future);
                co_await finished;
                co_return future.takeResult();
            }
        } catch (const QUnhandledException &e) {
            // The pool wraps exceptions that are not QExceptions.
            if (e.exception()) {
                std::rethrow_exception(e.exception());
            }
            throw;
        }
    }

    // Shared primitives.
    [[nodiscard]] static QByteArray randomBytes(int count);
    [[nodiscard]] static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                                 int iterations, int length);
    // Strict standard base64 (padding optional); FormatError otherwise.
    [[nodiscard]] static QByteArray fromBase64(const QString &text, const char *what);
    [[nodiscard]] static QString toBase64(const QByteArray &bytes);
    // OpenSSL takes lengths as int: ArgumentError for anything near that limit.
    static void checkCipherLength(qsizetype length);
    // Overwrites secret bytes before they are freed.
    static void wipe(QByteArray &bytes);
};

} // namespace ledger
