// Host side of Firebase Auth: the one auth client of the engine, made when
// the default app exists, with its user kept in the OS keyring.
#pragma once

#include "plugins/firebase_auth.h"

namespace vellum {
class Messenger;
}

namespace plugins {

// The engine's auth client, or nullptr while no default app exists.
FirebaseAuthRest *hostAuth(vellum::Messenger &messenger);
// Uses `vault` instead of the keyring for the auth client made later (tests).
void setHostVaultForTesting(vellum::Messenger &messenger, std::shared_ptr<CredentialVault> vault);

} // namespace plugins
