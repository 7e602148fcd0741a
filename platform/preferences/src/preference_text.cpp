/*
 * Turns preference entries into JSON text and splits such text back into members, with a
 * hand-written route for printable ASCII beside the one through the JSON library. On writing,
 * stringEntry picks the route and writeObject sends the finished pieces out in order. On reading,
 * scanObject finds where each key and value ends, parses only the keys and hands the raw value
 * text to its callback. The reader recognises plain entries by an exact prefix and suffix, so the
 * spacing and member order written here matter. The functions keep no state between calls.
 */
#include "preference_text.h"

#include "platform/json_nesting.h"
#include "platform/large_buffer.h"

#include <algorithm>
#include <cstring>

namespace platform::Internal {

namespace {

// Whether escaped is the JSON form (without its quotes) of printable ASCII
// text: nothing but printable ASCII, quotes only as \" and backslashes only
// as \\ or before a quote. That form is also the compact one.
bool isEscapedPrintableAscii(std::string_view escaped)
{
    if (!isPrintableAscii(escaped)) {
        return false;
    }
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '"') {
            return false;
        }
        if (c == '\\') {
            // A backslash as the last byte is refused, so unescapeAscii can step over a backslash
            // without reading past the end. Escapes such as \n are valid JSON but fail here,
            // because unescapeAscii would keep the letter n.
            if (i + 1 >= escaped.size() || (escaped[i + 1] != '"' && escaped[i + 1] != '\\')) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// The first c in [from, end), or end.
const char *find(const char *from, const char *end, char c)
{
    // Giving end instead of null for a miss lets the caller take the nearer of two results with
    // std::min.
    const void *found = std::memchr(from, c, std::size_t(end - from));
    return found == nullptr ? end : static_cast<const char *>(found);
}

// Appends printable ASCII text in its JSON form (without the quotes). Long
// values (sealed texts) hold few quotes and backslashes: they are found with
// memchr and the text between them copied whole.
void appendEscapedAscii(std::string &out, std::string_view text)
{
    const char *from = text.data();
    const char *const end = from + text.size();
    const char *quote = find(from, end, '"');
    const char *backslash = find(from, end, '\\');
    for (;;) {
        const char *next = std::min(quote, backslash);
        if (next == end) {
            break;
        }
        out.append(from, next);
        out += '\\';
        out += *next;
        from = next + 1;
        if (next == quote) {
            quote = find(from, end, '"');
        } else {
            backslash = find(from, end, '\\');
        }
    }
    out.append(from, end);
}

// The text whose JSON form isEscapedPrintableAscii accepted.
QString unescapeAscii(std::string_view escaped)
{
    // Unescaping never lengthens the text, so the escaped size is enough room: a\"b takes four
    // characters and yields three. The truncate below drops the part never written.
    QString out(qsizetype(escaped.size()), Qt::Uninitialized);
    QChar *to = out.data();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\') {
            ++i;
        }
        *to++ = QLatin1Char(escaped[i]);
    }
    out.truncate(qsizetype(to - out.constData()));
    return out;
}

bool isSpace(char c)
{
    // These four are the whitespace JSON allows; std::isspace would also accept form feed and
    // vertical tab.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t i)
{
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    return i;
}

// From the opening quote at i to just past the closing one; npos when the
// text ends first.
std::size_t skipString(std::string_view text, std::size_t i)
{
    ++i;
    for (;;) {
        const void *found = std::memchr(text.data() + i, '"', text.size() - i);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        const std::size_t quote = std::size_t(static_cast<const char *>(found) - text.data());
        std::size_t backslashes = 0;
        // Counts the backslashes directly before the quote, going back no further than i. An even
        // count is made of escaped backslashes, so the quote closes the string; after one or three
        // backslashes the quote belongs to the text and the search goes on behind it.
        while (quote - backslashes > i && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
        i = quote + 1;
    }
}

// Just past the value starting at i, by its brackets and quotes only (the
// value is checked on its own afterwards); npos when the text ends first or
// the value nests deeper than maxDepth.
std::size_t skipValue(std::string_view text, std::size_t i, int maxDepth)
{
    if (i >= text.size()) {
        return std::string_view::npos;
    }
    if (text[i] == '"') {
        return skipString(text, i);
    }
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                // Jumps over the whole string so that brackets inside it don't change the depth.
                i = skipString(text, i);
                if (i == std::string_view::npos) {
                    return i;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > maxDepth) {
                    return std::string_view::npos;
                }
            } else if (c == '}' || c == ']') {
                // Either closing bracket ends either opening one, so [1} passes as a value here
                // and has to be caught when the value itself is parsed.
                if (--depth == 0) {
                    return i + 1;
                }
            }
            ++i;
        }
        return std::string_view::npos;
    }
    // A bare value such as 12 or true runs to the next delimiter. At the end of the text this
    // gives text.size(), and scanObject then refuses because no comma or brace follows.
    while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
           text[i] != ']') {
        ++i;
    }
    return i;
}

} // namespace

Json entry(const char *type, Json value)
{
    Json e = Json::object();
    // The type goes in first: ordered_json keeps insertion order, and kStringHead expects type
    // before value.
    e["type"] = type;
    e["value"] = std::move(value);
    return e;
}

bool entryHasType(const Json &e, const char *type)
{
    if (!e.is_object() || !e.contains("type") || !e.contains("value") || e["type"] != type) {
        return false;
    }
    const Json &v = e["value"];
    const std::string_view t = type;
    if (t == kString) {
        return v.is_string();
    }
    if (t == kBool) {
        return v.is_boolean();
    }
    if (t == kInt) {
        return v.is_number_integer();
    }
    if (t == kDouble) {
        // A whole number such as 3 also counts as a double, whereas the int tag refuses 3.5.
        return v.is_number();
    }
    if (t == kStringList) {
        return v.is_array() &&
               std::all_of(v.begin(), v.end(), [](const Json &s) { return s.is_string(); });
    }
    return false;
}

QString describe(const Json &e)
{
    if (e.is_object() && e.contains("type") && e["type"].is_string()) {
        return QString::fromStdString(e["type"].get<std::string>());
    }
    return QStringLiteral("unreadable");
}

bool isPrintableAscii(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    const auto outside = [](unsigned char c) {
        // The plain | evaluates both comparisons without a branch, which keeps the block loop easy
        // to vectorise.
        return static_cast<unsigned char>((c < 0x20) | (c > 0x7E));
    };
    // Blocks of a fixed length, which the compiler turns into vector code,
    // and an early answer for a long text that is not.
    constexpr std::size_t block = 64;
    for (; std::size_t(end - p) >= block; p += block) {
        unsigned char bad = 0;
        for (std::size_t i = 0; i < block; ++i) {
            bad |= outside(p[i]);
        }
        if (bad != 0) {
            return false;
        }
    }
    // Checks the last bytes, fewer than 64. Empty text counts as printable.
    unsigned char bad = 0;
    for (; p < end; ++p) {
        bad |= outside(*p);
    }
    return bad == 0;
}

std::string memberHead(const std::string &key)
{
    return Json(key).dump() + ':';
}

std::string stringEntry(std::string_view value, bool *plain)
{
    *plain = isPrintableAscii(value);
    if (*plain) {
        std::string text;
        // The 16 spare bytes cover that many escapes; with more, the string grows as usual.
        text.reserve(kStringHead.size() + value.size() + kStringTail.size() + 16);
        adviseLargeBuffer(text.data(), text.capacity());
        text += kStringHead;
        appendEscapedAscii(text, value);
        text += kStringTail;
        return text;
    }
    // By default dump throws on text that isn't valid UTF-8.
    return entry(kString, std::string(value)).dump();
}

void writeObject(std::size_t count, const std::function<MemberText(std::size_t)> &memberAt,
                 const std::function<void(std::string_view)> &out)
{
    out("{");
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out(",");
        }
        // The member holds only views, so what they point to must outlive the memberAt call until
        // both pieces are sent.
        const MemberText member = memberAt(i);
        out(member.head);
        out(member.entry);
    }
    out("}");
}

bool scanObject(std::string_view text,
                const std::function<bool(std::string key, std::string_view value)> &onMember)
{
    std::size_t i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{') {
        return false;
    }
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        return skipSpace(text, i + 1) == text.size();
    }
    for (;;) {
        if (i >= text.size() || text[i] != '"') {
            return false;
        }
        const std::size_t keyEnd = skipString(text, i);
        if (keyEnd == std::string_view::npos) {
            return false;
        }
        const std::string_view keyText = text.substr(i, keyEnd - i);
        const Json key = Json::parse(keyText.begin(), keyText.end(), nullptr, false);
        if (key.is_discarded() || !key.is_string()) {
            return false;
        }
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':') {
            return false;
        }
        i = skipSpace(text, i + 1);
        // The file's own object is the first level.
        const std::size_t valueEnd = skipValue(text, i, platform::json::kMaxNestingDepth - 1);
        // An equal index means there is no value at all, as in {"a":,}.
        if (valueEnd == std::string_view::npos || valueEnd == i) {
            return false;
        }
        // Members are reported while the scan is still running, and repeated keys are each
        // reported. A caller must therefore discard what it collected when the result is false.
        if (!onMember(key.get<std::string>(), text.substr(i, valueEnd - i))) {
            return false;
        }
        i = skipSpace(text, valueEnd);
        if (i < text.size() && text[i] == ',') {
            // After a comma the loop demands another key, so {"a":1,} is refused.
            i = skipSpace(text, i + 1);
            continue;
        }
        if (i < text.size() && text[i] == '}') {
            return skipSpace(text, i + 1) == text.size();
        }
        return false;
    }
}

bool isPlainStringEntry(std::string_view entry)
{
    // The size check keeps the subtraction below from wrapping: head and tail could share one
    // quote, giving 27 bytes where 26 plus 2 are needed.
    return entry.starts_with(kStringHead) && entry.ends_with(kStringTail) &&
           entry.size() >= kStringHead.size() + kStringTail.size() &&
           isEscapedPrintableAscii(entry.substr(
               kStringHead.size(), entry.size() - kStringHead.size() - kStringTail.size()));
}

QString plainStringValue(std::string_view entry)
{
    return unescapeAscii(
        entry.substr(kStringHead.size(), entry.size() - kStringHead.size() - kStringTail.size()));
}

} // namespace platform::Internal
