// Host half of local authentication, on kLocalAuthChannel.
//   "isDeviceSupported"      null -> bool
//   "canCheckBiometrics"     null -> bool
//   "getAvailableBiometrics" null -> list of kind names
//   "authenticate" {"localizedReason": text, "biometricOnly", "sensitiveTransaction",
//                   "stickyAuth", "useErrorDialogs": bool} -> bool
// Linux has no device check: unsupported, no biometrics, and "authenticate"
// answers the error "not_available".
#pragma once

namespace vellum {
class Messenger;
}

namespace plugins {

void installLocalAuthHandler(vellum::Messenger &messenger);

} // namespace plugins
