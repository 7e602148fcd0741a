#pragma once

#include "burrow/box_value.h"
#include "burrow/key.h"

#include <cstdint>
#include <string>

namespace burrow {

// One stored change: a key and its new value, or the mark that the key was
// deleted. On disk: u32 length, key, value (absent for a deletion), CRC-32.
struct Frame
{
    Key key;
    BoxValue value; // null in a deletion frame
    bool deleted = false;
    // A long text left in the data file: read from there, at offset, when
    // asked for. value is null meanwhile, or holds the text the open read
    // until a read takes it (OpenOptions::keepLongTextsUntilRead).
    bool onDisk = false;
    std::uint32_t length = 0; // size on disk, set when written or read
    std::int64_t offset = -1; // position in the data file; -1 until written

    static Frame put(Key key, BoxValue value) { return Frame{std::move(key), std::move(value)}; }
    static Frame deletion(Key key) { return Frame{std::move(key), BoxValue(), true}; }

    // "Frame(key: K, value: V, length: N, offset: O)" or
    // "Frame.deleted(key: K, length: N)".
    std::string toString() const;

    // Key, value, length and the deleted flag; the offset is not compared.
    friend bool operator==(const Frame &a, const Frame &b);
};

// The smallest frame there is: a deletion of the empty string key.
inline constexpr std::uint32_t kMinFrameLength = 10;

} // namespace burrow
