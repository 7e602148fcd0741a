// Host half of URL launching, on kUrlLauncherChannel.
//   "canLaunch" {"url": text} -> bool
//   "launch"    {"url": text} -> bool, whether the address was handed to its program
// Only absolute http, https and mailto addresses are opened: an address from
// data must never start a local program or open a local file.
#pragma once

namespace vellum {
class Messenger;
}

namespace plugins {

void installUrlLauncherHandler(vellum::Messenger &messenger);

} // namespace plugins
