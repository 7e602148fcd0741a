// The preference file's text: the one writer and the one scanner of its JSON.
// The format they share is written down in FORMAT.md beside this file. Texts
// of printable ASCII (a sealed envelope's) are escaped and read back here by
// hand, because the JSON library was most of the time a large file took;
// everything else goes through the JSON library.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform::Internal {

using Json = nlohmann::ordered_json;

// Type tags in the file.
inline constexpr const char *kString = "string";
inline constexpr const char *kBool = "bool";
inline constexpr const char *kInt = "int";
inline constexpr const char *kDouble = "double";
inline constexpr const char *kStringList = "stringList";

// The compact text of a text entry, around its value.
inline constexpr std::string_view kStringHead = R"({"type":"string","value":")";
inline constexpr std::string_view kStringTail = R"("})";

// ---- entries through the JSON library ----

Json entry(const char *type, Json value);
// Whether a stored entry is {type: <tag>, value: <kind that fits the tag>}.
bool entryHasType(const Json &e, const char *type);
// The type tag of a stored entry, or "unreadable".
QString describe(const Json &e);

// ---- writing ----

// Whether every byte is printable ASCII: such a text's JSON form escapes
// only quotes and backslashes.
bool isPrintableAscii(std::string_view text);
// The compact JSON of a key, with the colon after it.
std::string memberHead(const std::string &key);
// The compact entry of a text: by hand for printable ASCII (plain is then
// set), through the JSON library otherwise.
std::string stringEntry(std::string_view value, bool *plain);

// One member of the file's object as it is written out.
struct MemberText
{
    std::string_view head;
    std::string_view entry;
};

// Sends the file's object out piece by piece, its count members in order,
// instead of joining them first.
void writeObject(std::size_t count, const std::function<MemberText(std::size_t)> &memberAt,
                 const std::function<void(std::string_view)> &out);

// ---- reading ----

// Splits a text that holds one JSON object into its members, in order:
// onMember gets each key, decoded, and the text of its value, and returns
// false to refuse the text. False for any other text, and for a value that
// nests deeper than the JSON nesting limit (the parser and the writer
// recurse once per level).
bool scanObject(std::string_view text,
                const std::function<bool(std::string key, std::string_view value)> &onMember);
// Whether an entry's text is the compact one of a text of printable ASCII,
// as stringEntry writes it.
bool isPlainStringEntry(std::string_view entry);
// The text of an entry isPlainStringEntry accepted.
QString plainStringValue(std::string_view entry);

} // namespace platform::Internal
