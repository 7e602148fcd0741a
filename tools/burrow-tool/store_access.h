#pragma once

// Helpers shared by the commands that work on a box through the store (put, get, keys, hold,
// stress, compact, delete).

#include "burrow/key.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace burrow::tool {

// A key given on the command line: digits only (no leading zero) within 0..4294967295 make an
// integer key, anything else a string key. Dump prints keys the same way.
inline Key parseKey(const std::string &text)
{
    std::uint32_t number = 0;
    const bool digits =
        !text.empty() && text.size() <= 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        (text == "0" || text[0] != '0');
    if (digits) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size()) {
            return number;
        }
    }
    return text;
}

// Removes "--sync" from the arguments; true when it was there.
inline bool takeSyncFlag(std::vector<std::string> &args)
{
    const auto it = std::find(args.begin(), args.end(), "--sync");
    if (it == args.end()) {
        return false;
    }
    args.erase(it);
    return true;
}

// Removes "--NAME VALUE" from the arguments and returns VALUE.
inline std::optional<std::string> takeOption(std::vector<std::string> &args,
                                             const std::string &name)
{
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end() || it + 1 == args.end()) {
        return std::nullopt;
    }
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

} // namespace burrow::tool
