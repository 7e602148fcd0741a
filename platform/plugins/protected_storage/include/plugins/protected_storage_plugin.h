// Host half of protected storage: answers on kProtectedStorageChannel.
//
// Methods (arguments and answers are CBOR):
//   "read"      {"key": text}                 -> text, or null when absent
//   "write"     {"key": text, "value": text}  -> null
//   "delete"    {"key": text}                 -> null
//   "readAll"   null                          -> map of text to text
//   "deleteAll" null                          -> null
// Errors: "bad_args", and the store's codes (keyring_unavailable,
// keyring_error, file_error); an unknown method answers "unimplemented".
#pragma once

#include "plugins/secret_store.h"

#include <memory>

namespace vellum {
class Messenger;
}

namespace plugins {

// Registers the handler on a messenger with the given store (the plugin's
// entry point uses SecretStore::forApp()).
void installProtectedStorageHandler(vellum::Messenger &messenger,
                                    std::shared_ptr<SecretStore> store);

} // namespace plugins
