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

// The user kept in the keyring under kAuthVaultService; where no keyring is
// reachable, in an owner-only (0600) file at fallbackPath instead.
std::unique_ptr<CredentialVault> keyringVault(QString account, QString fallbackPath);
// The default fallback file of the auth plugin (in the user's data folder).
QString defaultAuthFallbackPath();

} // namespace plugins
