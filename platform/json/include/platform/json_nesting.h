#pragma once

#include <string>
#include <string_view>

namespace platform::json {

// How deeply arrays and objects may nest in any JSON text the program reads:
// the preference file, the stored account list, import files, cloud documents
// and service answers. Readers and the code that walks their trees (writing
// them out again, copying, comparing) recurse once per level, so a damaged or
// hostile text nested tens of thousands of levels deep would overflow the
// stack. Nothing the program writes comes near this.
inline constexpr int kMaxNestingDepth = 512;

// The reason every reader gives when it refuses such a text.
[[nodiscard]] inline std::string tooDeepMessage()
{
    return "nested more than " + std::to_string(kMaxNestingDepth) + " levels deep";
}

// Whether arrays and objects in the text nest deeper than the limit (a
// top-level scalar is depth 0, "[]" depth 1). Only brackets outside strings
// count; the text is not otherwise checked, that is the parser's job. One
// pass, and it stops at the first bracket past the limit.
[[nodiscard]] inline bool nestsTooDeep(std::string_view text, int limit = kMaxNestingDepth) noexcept
{
    int depth = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '[':
        case '{':
            if (++depth > limit) {
                return true;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        case '"':
            while (p < end && *p != '"') {
                p += *p == '\\' ? 2 : 1;
            }
            ++p;
            break;
        default:
            break;
        }
    }
    return false;
}

// nlohmann's parser without exceptions, for any of its JSON types: a
// discarded value for text that is not JSON or nests too deeply.
template<typename Json> [[nodiscard]] Json parseOrDiscarded(std::string_view text)
{
    if (nestsTooDeep(text)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace platform::json
