// The program's answer to the app's time-zone query: the method
// "getSystemTimeZone" on the channel "ledgerwick_tally/system_timezone"
// answers the system's zone as an IANA name.
#pragma once

#include "vellum/vellum.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr char kSystemTimezonePluginName[] = "system_timezone";
inline constexpr char kSystemTimezoneChannel[] = "ledgerwick_tally/system_timezone";

// The IANA name of a Windows zone id ("W. Europe Standard Time" ->
// "Europe/Berlin"), from the CLDR Windows-zones table (each zone's main
// region). Empty for an id the table does not know.
std::string IanaZoneForWindowsId(std::string_view windowsId);

// The system's zone (GetDynamicTimeZoneInformation) as an IANA name; "UTC"
// when the system's zone is not known.
std::string SystemIanaZone();

// Answers the channel's method calls on the given registrar.
void RegisterSystemTimezone(VellumPluginRegistrarRef registrar);

// The messenger's encoding of a method call and of its answers (CBOR maps
// {"method", "args"}, {"ok"} and {"error": {"code", "message", "details"}}),
// the little of it this program needs.
namespace channel_codec {
// The method name of an encoded call; empty when the bytes are not a call.
std::string methodOfCall(const uint8_t *data, size_t size);
std::vector<uint8_t> encodeCall(std::string_view method);
std::vector<uint8_t> encodeSuccess(std::string_view text);
std::vector<uint8_t> encodeError(std::string_view code, std::string_view message);
} // namespace channel_codec

} // namespace host
