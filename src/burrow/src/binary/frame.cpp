/*
 * Gives frames a text form, in which deletions show no offset, and an equality that ignores offset
 * and onDisk, so equal frames may be stored at different places.
 */
#include "binary/frame.h"

namespace burrow {

std::string Frame::toString() const
{
    if (deleted) {
        return "Frame.deleted(key: " + keyToString(key) + ", length: " + std::to_string(length) +
               ")";
    }
    return "Frame(key: " + keyToString(key) + ", value: " + value.toString() +
           ", length: " + std::to_string(length) + ", offset: " + std::to_string(offset) + ")";
}

bool operator==(const Frame &a, const Frame &b)
{
    return a.key == b.key && a.value == b.value && a.length == b.length && a.deleted == b.deleted;
}

} // namespace burrow
