// Firebase core: the project options the build carries, the default app, the
// addresses of the services and the error type every Firebase client throws.
#pragma once

#include "vellum/messenger.h"

#include <QCborValue>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace plugins {

// Values of the cloud document and of function calls. Integers and doubles
// stay apart (4278228616 is an integer, 12.0 a double).
using Json = nlohmann::ordered_json;

struct FirebaseOptions
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;

    // The options given to the build (LW_FIREBASE_* cache settings).
    static FirebaseOptions fromBuild();
    // An app can be made only with an API key, an app id and a project id.
    bool isComplete() const;

    QCborValue toCbor() const;
    static FirebaseOptions fromCbor(const QCborValue &value);
    bool operator==(const FirebaseOptions &) const = default;
};

// A failure of a Firebase service or of the way to it. code() is a short
// kebab-case word ("unavailable", "not-found", "invalid-argument",
// "deadline-exceeded", "no-app", "no-current-user", ...). Messages never hold
// tokens.
class FirebaseException : public std::runtime_error
{
public:
    FirebaseException(QString service, QString code, QString message);
    const QString &service() const { return m_service; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_service;
    QString m_code;
    QString m_message;
};

// Where the services are. Production uses HTTPS. The emulator variables
// (FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST,
// FUNCTIONS_EMULATOR_HOST, each "host:port") send a service to a local
// server over plain HTTP; they are honoured only for loopback hosts, so no
// token ever travels in the clear to another machine.
struct FirebaseEndpoints
{
    QUrl identityToolkit;   // .../v1 (accounts:signInWithIdp, accounts:lookup)
    QUrl secureToken;       // .../v1 (token)
    QUrl firestore;         // .../v1 (projects/<p>/databases/(default)/documents/...)
    QUrl functionsEmulator; // empty: production https://<region>-<project>.cloudfunctions.net

    static FirebaseEndpoints production();
    static FirebaseEndpoints fromEnvironment();
    // Every service at one local server (tests, tools).
    static FirebaseEndpoints loopback(quint16 port);

    // The address of a callable function.
    QUrl functionUrl(const QString &projectId, const QString &region, const QString &name) const;
};

// Whether "host:port" names this machine (localhost, 127.0.0.0/8, ::1).
bool isLoopbackHostPort(const QString &hostPort);

// A live listener; removes itself when dropped or cancelled.
using ListenerHandle = vellum::Subscription;

// The app side of Firebase core: the default app.
class FirebaseCore
{
public:
    virtual ~FirebaseCore() = default;
    // Makes the default app. Without options the build's options are used;
    // incomplete options fail with "no-options" and no app is made. A second
    // call with the same options is a no-op; with other options it fails
    // with "duplicate-app".
    virtual QCoro::Task<void> initializeApp(std::optional<FirebaseOptions> options = {}) = 0;
    // The names of the initialised apps ("[DEFAULT]" once initialised).
    virtual QStringList apps() const = 0;
    virtual std::optional<FirebaseOptions> defaultAppOptions() const = 0;

    // An app registry held in this object (the host plugin, tools, tests).
    static std::unique_ptr<FirebaseCore> local();
    // The host's core plugin over the messenger.
    static std::unique_ptr<FirebaseCore> overChannel(vellum::Messenger &messenger);
};

inline constexpr const char *kDefaultAppName = "[DEFAULT]";

// Json <-> CBOR for the channels: integers stay integers, doubles doubles,
// map order is kept.
QCborValue jsonToCbor(const Json &value);
Json cborToJson(const QCborValue &value);

} // namespace plugins
