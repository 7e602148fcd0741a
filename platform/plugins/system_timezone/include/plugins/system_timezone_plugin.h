// Host half of the system time zone: answers on "ledgerwick_tally/system_timezone".
//
// Methods:
//   "getSystemTimeZone"  (no arguments) -> text: the system's IANA zone name
//                                          (such as "Europe/Berlin")
// Errors: "unavailable" when the system names no zone; any other method
// answers "unimplemented".
#pragma once

#include <QByteArray>
#include <functional>

namespace vellum {
class Messenger;
}

namespace plugins {

inline constexpr const char *kSystemTimezoneChannel = "ledgerwick_tally/system_timezone";

// Registers the handler on a messenger. zoneId gives the zone name; the
// system's (QTimeZone::systemTimeZoneId) when empty.
void installSystemTimezoneHandler(vellum::Messenger &messenger,
                                  std::function<QByteArray()> zoneId = {});

} // namespace plugins
