// The host side of the Firebase plugins on one engine: the app registry the
// core plugin answers from, shared with the auth, document-store and
// functions plugins through the engine's messenger.
#pragma once

#include "plugins/firebase_core.h"

#include <QObject>

namespace vellum {
class Messenger;
class MethodReply;
} // namespace vellum

namespace plugins {

// Channel names.
inline constexpr const char *kFirebaseCoreChannel = "ledgerwick/firebase_core";
inline constexpr const char *kFirebaseAuthChannel = "ledgerwick/firebase_auth";
inline constexpr const char *kFirebaseAuthStateChannel = "ledgerwick/firebase_auth/auth_state";
inline constexpr const char *kFirestoreChannel = "ledgerwick/firestore";
inline constexpr const char *kCloudFunctionsChannel = "ledgerwick/cloud_functions";

class FirebaseHost : public QObject
{
    Q_OBJECT
public:
    // The one host object of this messenger, made on first use.
    static FirebaseHost &of(vellum::Messenger &messenger);

    FirebaseCore &core() { return *m_core; }
    // The service addresses (emulator variables for loopback hosts honoured).
    const FirebaseEndpoints &endpoints() const { return m_endpoints; }
    void setEndpointsForTesting(FirebaseEndpoints endpoints) { m_endpoints = std::move(endpoints); }

Q_SIGNALS:
    void defaultAppInitialized();

private:
    explicit FirebaseHost(QObject *parent);
    std::unique_ptr<FirebaseCore> m_core;
    FirebaseEndpoints m_endpoints;
    friend class FirebaseCoreHandler;
};

// The host halves on a messenger (the C entry points call these with the
// registrar's messenger; tests use a standalone messenger).
void registerFirebaseCoreHost(vellum::Messenger &messenger);
void registerFirebaseAuthHost(vellum::Messenger &messenger);
void registerFirestoreHost(vellum::Messenger &messenger);
void registerCloudFunctionsHost(vellum::Messenger &messenger);

// Answers a reply with a FirebaseException's code and message (the service in
// the details), or with "internal" for any other failure.
void replyWithFailure(vellum::MethodReply &reply, std::exception_ptr failure);
// Turns a channel failure back into the exception the direct clients throw.
[[noreturn]] void rethrowAsFirebase(std::exception_ptr failure, const QString &service);

} // namespace plugins
