// Host half of permissions, on kPermissionsChannel.
//   "status"  {"permission": name} -> status name
//   "request" {"permission": name} -> status name
// On the desktop the notification permission is "granted"; an unknown
// permission is "bad_args".
#pragma once

namespace vellum {
class Messenger;
}

namespace plugins {

void installPermissionsHandler(vellum::Messenger &messenger);

} // namespace plugins
