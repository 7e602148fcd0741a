// Host half of sharing, on kShareChannel.
//   "shareFiles" {"paths": [text], "text": text} -> "success", "dismissed" or "unavailable"
// The Linux desktop has no share sheet (no portal or standard service offers
// one), so every share answers the error "not_available".
#pragma once

namespace vellum {
class Messenger;
}

namespace plugins {

void installShareHandler(vellum::Messenger &messenger);

} // namespace plugins
