#pragma once

#include "binary/frame.h"
#include "keystore/keystore.h"
#include "registry/type_registry.h"

#include <cstdint>
#include <functional>
#include <span>

namespace burrow {

// Reads frames from the start of a data file's content and hands each intact
// one to onFrame, in file order. Returns the recovery offset: -1 when every
// byte belonged to an intact frame, else where the first bad frame starts.
// A CRC-valid frame whose key or value cannot be read throws.
std::int64_t forEachFrame(std::span<const std::uint8_t> bytes, const TypeRegistry &registry,
                          const std::function<void(Frame &&)> &onFrame);

// Loads a data file's content into a keystore (without change notices) and
// returns the recovery offset.
std::int64_t framesFromBytes(std::span<const std::uint8_t> bytes, Keystore &keystore,
                             const TypeRegistry &registry);

} // namespace burrow
