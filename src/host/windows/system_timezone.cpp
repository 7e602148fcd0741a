/*
 * Answers a channel query for the system's time zone with an IANA name. A call reaches answer,
 * which pulls the method name out of the CBOR bytes with methodOfCall, asks SystemIanaZone for the
 * zone and sends back an "ok" or an "error" map. SystemIanaZone gets the Windows id from the
 * operating system and finds it in kZones by binary search, so the order of that table matters.
 * CborReader checks the remaining length before it reads, while the encoders write definite
 * lengths only. Nothing is kept between calls.
 */
#include "system_timezone.h"

#include "utils.h"

#include <algorithm>
#include <iterator>
#include <windows.h>

namespace host {
namespace {

// Both views point into string literals, so an entry owns nothing and the table can be constexpr.
struct ZoneName
{
    std::string_view windows;
    std::string_view iana;
};

// CLDR windowsZones.xml, territory "001" (the zone's main region), sorted by
// Windows id for the lookup.
constexpr ZoneName kZones[] = {
    {"AUS Central Standard Time", "Australia/Darwin"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Afghanistan Standard Time", "Asia/Kabul"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Aleutian Standard Time", "America/Adak"},
    {"Altai Standard Time", "Asia/Barnaul"},
    {"Arab Standard Time", "Asia/Riyadh"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Arabic Standard Time", "Asia/Baghdad"},
    {"Argentina Standard Time", "America/Buenos_Aires"},
    {"Astrakhan Standard Time", "Europe/Astrakhan"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"Aus Central W. Standard Time", "Australia/Eucla"},
    {"Azerbaijan Standard Time", "Asia/Baku"},
    {"Azores Standard Time", "Atlantic/Azores"},
    {"Bahia Standard Time", "America/Bahia"},
    {"Bangladesh Standard Time", "Asia/Dhaka"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Bougainville Standard Time", "Pacific/Bougainville"},
    {"Canada Central Standard Time", "America/Regina"},
    {"Cape Verde Standard Time", "Atlantic/Cape_Verde"},
    {"Caucasus Standard Time", "Asia/Yerevan"},
    {"Cen. Australia Standard Time", "Australia/Adelaide"},
    {"Central America Standard Time", "America/Guatemala"},
    {"Central Asia Standard Time", "Asia/Almaty"},
    {"Central Brazilian Standard Time", "America/Cuiaba"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Central Pacific Standard Time", "Pacific/Guadalcanal"},
    {"Central Standard Time", "America/Chicago"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"Chatham Islands Standard Time", "Pacific/Chatham"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Cuba Standard Time", "America/Havana"},
    {"Dateline Standard Time", "Etc/GMT+12"},
    {"E. Africa Standard Time", "Africa/Nairobi"},
    {"E. Australia Standard Time", "Australia/Brisbane"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"E. South America Standard Time", "America/Sao_Paulo"},
    {"Easter Island Standard Time", "Pacific/Easter"},
    {"Eastern Standard Time", "America/New_York"},
    {"Eastern Standard Time (Mexico)", "America/Cancun"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"Ekaterinburg Standard Time", "Asia/Yekaterinburg"},
    {"FLE Standard Time", "Europe/Kiev"},
    {"Fiji Standard Time", "Pacific/Fiji"},
    {"GMT Standard Time", "Europe/London"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"Georgian Standard Time", "Asia/Tbilisi"},
    {"Greenland Standard Time", "America/Godthab"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"Haiti Standard Time", "America/Port-au-Prince"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"India Standard Time", "Asia/Calcutta"},
    {"Iran Standard Time", "Asia/Tehran"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Jordan Standard Time", "Asia/Amman"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Kamchatka Standard Time", "Asia/Kamchatka"},
    {"Korea Standard Time", "Asia/Seoul"},
    {"Libya Standard Time", "Africa/Tripoli"},
    {"Line Islands Standard Time", "Pacific/Kiritimati"},
    {"Lord Howe Standard Time", "Australia/Lord_Howe"},
    {"Magadan Standard Time", "Asia/Magadan"},
    {"Magallanes Standard Time", "America/Punta_Arenas"},
    {"Marquesas Standard Time", "Pacific/Marquesas"},
    {"Mauritius Standard Time", "Indian/Mauritius"},
    {"Mid-Atlantic Standard Time", "Etc/GMT+2"},
    {"Middle East Standard Time", "Asia/Beirut"},
    {"Montevideo Standard Time", "America/Montevideo"},
    {"Morocco Standard Time", "Africa/Casablanca"},
    {"Mountain Standard Time", "America/Denver"},
    {"Mountain Standard Time (Mexico)", "America/Mazatlan"},
    {"Myanmar Standard Time", "Asia/Rangoon"},
    {"N. Central Asia Standard Time", "Asia/Novosibirsk"},
    {"Namibia Standard Time", "Africa/Windhoek"},
    {"Nepal Standard Time", "Asia/Katmandu"},
    {"New Zealand Standard Time", "Pacific/Auckland"},
    {"Newfoundland Standard Time", "America/St_Johns"},
    {"Norfolk Standard Time", "Pacific/Norfolk"},
    {"North Asia East Standard Time", "Asia/Irkutsk"},
    {"North Asia Standard Time", "Asia/Krasnoyarsk"},
    {"North Korea Standard Time", "Asia/Pyongyang"},
    {"Omsk Standard Time", "Asia/Omsk"},
    {"Pacific SA Standard Time", "America/Santiago"},
    {"Pacific Standard Time", "America/Los_Angeles"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"Paraguay Standard Time", "America/Asuncion"},
    {"Qyzylorda Standard Time", "Asia/Qyzylorda"},
    {"Romance Standard Time", "Europe/Paris"},
    {"Russia Time Zone 10", "Asia/Srednekolymsk"},
    {"Russia Time Zone 11", "Asia/Kamchatka"},
    {"Russia Time Zone 3", "Europe/Samara"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"SA Eastern Standard Time", "America/Cayenne"},
    {"SA Pacific Standard Time", "America/Bogota"},
    {"SA Western Standard Time", "America/La_Paz"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"Saint Pierre Standard Time", "America/Miquelon"},
    {"Sakhalin Standard Time", "Asia/Sakhalin"},
    {"Samoa Standard Time", "Pacific/Apia"},
    {"Sao Tome Standard Time", "Africa/Sao_Tome"},
    {"Saratov Standard Time", "Europe/Saratov"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"South Africa Standard Time", "Africa/Johannesburg"},
    {"South Sudan Standard Time", "Africa/Juba"},
    {"Sri Lanka Standard Time", "Asia/Colombo"},
    {"Sudan Standard Time", "Africa/Khartoum"},
    {"Syria Standard Time", "Asia/Damascus"},
    {"Taipei Standard Time", "Asia/Taipei"},
    {"Tasmania Standard Time", "Australia/Hobart"},
    {"Tocantins Standard Time", "America/Araguaina"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"Tomsk Standard Time", "Asia/Tomsk"},
    {"Tonga Standard Time", "Pacific/Tongatapu"},
    {"Transbaikal Standard Time", "Asia/Chita"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Turks And Caicos Standard Time", "America/Grand_Turk"},
    {"US Eastern Standard Time", "America/Indianapolis"},
    {"US Mountain Standard Time", "America/Phoenix"},
    {"UTC", "Etc/UTC"},
    {"UTC+12", "Etc/GMT-12"},
    {"UTC+13", "Etc/GMT-13"},
    {"UTC-02", "Etc/GMT+2"},
    {"UTC-08", "Etc/GMT+8"},
    {"UTC-09", "Etc/GMT+9"},
    {"UTC-11", "Etc/GMT+11"},
    {"Ulaanbaatar Standard Time", "Asia/Ulaanbaatar"},
    {"Venezuela Standard Time", "America/Caracas"},
    {"Vladivostok Standard Time", "Asia/Vladivostok"},
    {"Volgograd Standard Time", "Europe/Volgograd"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"W. Central Africa Standard Time", "Africa/Lagos"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"W. Mongolia Standard Time", "Asia/Hovd"},
    {"West Asia Standard Time", "Asia/Tashkent"},
    {"West Bank Standard Time", "Asia/Hebron"},
    {"West Pacific Standard Time", "Pacific/Port_Moresby"},
    {"Yakutsk Standard Time", "Asia/Yakutsk"},
    {"Yukon Standard Time", "America/Whitehorse"},
};

// Compares the Windows id alone, so a search key may leave iana empty. The order is by character
// code, capitals before small letters: "AUS Eastern..." comes before "Afghanistan...", and
// "UTC-11" before "Ulaanbaatar...".
constexpr bool byWindowsId(const ZoneName &a, const ZoneName &b)
{
    return a.windows < b.windows;
}
// An entry added out of order stops the build here; otherwise the binary search could miss ids
// that are in the table.
static_assert(std::is_sorted(std::begin(kZones), std::end(kZones), byWindowsId),
              "the zone table must stay sorted for the lookup");

// --- CBOR, the few shapes the channel uses ---

void putHead(std::vector<uint8_t> &out, uint8_t major, uint64_t value)
{
    // The top three bits of the first byte hold the major type, the low five the value itself or a
    // code for its width: a map (5) of 2 entries is the single byte 0xA2.
    const uint8_t type = static_cast<uint8_t>(major << 5);
    if (value < 24) {
        out.push_back(type | static_cast<uint8_t>(value));
        return;
    }
    // Starts from the widest form and narrows to the smallest that holds the value. A text (3) of
    // 300 bytes takes info 25 and two length bytes: 0x79 0x01 0x2C.
    int bytes = 8;
    uint8_t info = 27;
    if (value <= 0xFF) {
        bytes = 1;
        info = 24;
    } else if (value <= 0xFFFF) {
        bytes = 2;
        info = 25;
    } else if (value <= 0xFFFFFFFFu) {
        bytes = 4;
        info = 26;
    }
    out.push_back(type | info);
    // CBOR numbers are big-endian, so the highest byte goes out first.
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void putText(std::vector<uint8_t> &out, std::string_view text)
{
    // The length counts bytes, not characters, which is what CBOR asks for in UTF-8 text.
    putHead(out, 3, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// A forward-only cursor over bytes it borrows, which must outlive it. A failed read may already
// have moved pos, so callers give up on the whole message instead of trying another read.
class CborReader
{
public:
    CborReader(const uint8_t *data, size_t size)
        : data(data)
        , size(size)
    {
    }

    // Reads an item's first byte and any length bytes, leaving pos at the content. For strings
    // value is a byte count, for arrays and maps an entry count.
    bool readHead(uint8_t &major, uint64_t &value, bool &indefinite)
    {
        if (pos >= size) {
            return false;
        }
        const uint8_t initial = data[pos++];
        major = initial >> 5;
        const uint8_t info = initial & 0x1F;
        indefinite = false;
        if (info < 24) {
            value = info;
            return true;
        }
        // Info 31 means "until a break" and exists only for strings, arrays and maps (2 to 5). A
        // break byte, 0xFF, has major 7 and so fails here when it turns up where an item is
        // expected.
        if (info == 31) {
            indefinite = true;
            value = 0;
            return major >= 2 && major <= 5;
        }
        // Info 28 to 30 are reserved in CBOR and have no known width.
        if (info > 27) {
            return false;
        }
        // Info 24, 25, 26 and 27 give 1, 2, 4 and 8 bytes.
        const size_t bytes = size_t{1} << (info - 24);
        // Since pos never passes size, the subtraction cannot wrap, whereas a sum with a huge
        // length could.
        if (size - pos < bytes) {
            return false;
        }
        value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            value = (value << 8) | data[pos++];
        }
        return true;
    }

    // Takes definite-length text only; text sent in chunks is refused. The string is left
    // untouched on failure.
    bool readText(std::string &text)
    {
        uint8_t major = 0;
        uint64_t length = 0;
        bool indefinite = false;
        // The length is compared as 64 bits before it is cast to size_t, so a huge one is refused
        // and not cut down to a small one.
        if (!readHead(major, length, indefinite) || major != 3 || indefinite ||
            length > size - pos) {
            return false;
        }
        text.assign(reinterpret_cast<const char *>(data + pos), static_cast<size_t>(length));
        pos += static_cast<size_t>(length);
        return true;
    }

    // Only peeks: the caller has to step over the break. At the end of the data it is false, so
    // the next read is what reports the truncation.
    bool atBreak() const { return pos < size && data[pos] == 0xFF; }

    // Moves past one whole item, nested content included, without interpreting it.
    bool skipItem(int depth = 0)
    {
        // Bounds the recursion, so a message of deeply nested arrays or tags cannot use up the
        // stack.
        if (depth > 32) {
            return false;
        }
        uint8_t major = 0;
        uint64_t value = 0;
        bool indefinite = false;
        if (!readHead(major, value, indefinite)) {
            return false;
        }
        switch (major) {
        // Integers, simple values and floats end with their head: readHead has already consumed a
        // float's bytes as value.
        case 0:
        case 1:
        case 7:
            return true;
        // A tag is a prefix to exactly one further item.
        case 6:
            return skipItem(depth + 1);
        case 2:
        case 3:
            // A string of indefinite length is a run of chunks, each skipped as an item of its
            // own.
            if (indefinite) {
                return skipUntilBreak(depth, 1);
            }
            if (value > size - pos) {
                return false;
            }
            pos += static_cast<size_t>(value);
            return true;
        default: {
            // A map entry is a key and a value, so a map of 3 entries means 6 items to skip.
            const uint64_t perEntry = major == 5 ? 2 : 1;
            if (indefinite) {
                return skipUntilBreak(depth, perEntry);
            }
            if (value > size) { // more items than bytes: damaged
                return false;
            }
            for (uint64_t i = 0; i < value * perEntry; ++i) {
                if (!skipItem(depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        }
    }

private:
    bool skipUntilBreak(int depth, uint64_t perEntry)
    {
        // Data that ends before the break cannot loop forever, because skipItem then finds no head
        // and fails. In a map the break is looked for only between pairs, so one standing in place
        // of a value is an error.
        while (!atBreak()) {
            for (uint64_t i = 0; i < perEntry; ++i) {
                if (!skipItem(depth + 1)) {
                    return false;
                }
            }
        }
        ++pos;
        return true;
    }

    const uint8_t *data;
    size_t size;
    // Stays at or below size; the length checks above rely on it.
    size_t pos = 0;
};

// The channel's message handler. The last parameter is the user data, registered as nullptr and
// not needed.
void answer(const uint8_t *message, size_t size, VellumMessageReplyRef reply, void *)
{
    const std::string method = channel_codec::methodOfCall(message, size);
    std::vector<uint8_t> bytes;
    if (method == "getSystemTimeZone") {
        bytes = channel_codec::encodeSuccess(SystemIanaZone());
    } else {
        // A message that cannot be decoded gives an empty method name and ends here too, so the
        // caller still gets an answer.
        bytes = channel_codec::encodeError("unimplemented", "No such method: " + method);
    }
    VellumMessageReplySend(reply, bytes.data(), bytes.size());
}

} // namespace

std::string IanaZoneForWindowsId(std::string_view windowsId)
{
    const auto it = std::lower_bound(std::begin(kZones), std::end(kZones), ZoneName{windowsId, {}},
                                     byWindowsId);
    // lower_bound gives the first entry not less than the id, which need not be equal: "UTC+1"
    // lands on "UTC+12" and must be refused.
    if (it == std::end(kZones) || it->windows != windowsId) {
        return {};
    }
    return std::string(it->iana);
}

std::string SystemIanaZone()
{
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
        return "UTC";
    }
    // The key name is the zone's Windows id; the standard name is a
    // localised display text on some systems, so it is only the fallback.
    std::string zone = IanaZoneForWindowsId(ToUtf8(info.TimeZoneKeyName));
    // Covers an empty key name as well as one the table lacks.
    if (zone.empty()) {
        zone = IanaZoneForWindowsId(ToUtf8(info.StandardName));
    }
    return zone.empty() ? "UTC" : zone;
}

// Does nothing for a null registrar; the channel then has no handler from here.
void RegisterSystemTimezone(VellumPluginRegistrarRef registrar)
{
    if (registrar) {
        VellumPluginRegistrarSetMessageHandler(registrar, kSystemTimezoneChannel, answer, nullptr);
    }
}

namespace channel_codec {

std::string methodOfCall(const uint8_t *data, size_t size)
{
    CborReader reader(data, size);
    uint8_t major = 0;
    uint64_t entries = 0;
    bool indefinite = false;
    // The null check comes before the first read; the reader's constructor merely stores the
    // pointer.
    if (!data || !reader.readHead(major, entries, indefinite) || major != 5) {
        return {};
    }
    std::string method;
    // A counted map runs for its number of entries, an indefinite one up to its break. Truncated
    // data ends either form through a failed readText or skipItem.
    for (uint64_t i = 0; indefinite ? !reader.atBreak() : i < entries; ++i) {
        std::string key;
        if (!reader.readText(key)) {
            return {};
        }
        // Keys may come in any order, and a repeated "method" takes the last value. The walk goes
        // on after the name is found, so damage in a later entry still makes the result empty.
        if (key == "method") {
            if (!reader.readText(method)) {
                return {};
            }
        } else if (!reader.skipItem()) {
            return {};
        }
    }
    return method;
}

std::vector<uint8_t> encodeCall(std::string_view method)
{
    std::vector<uint8_t> out;
    // The entry count must match the key and value pairs written below it, here two; the same
    // holds for the other encoders.
    putHead(out, 5, 2);
    putText(out, "method");
    putText(out, method);
    putText(out, "args");
    out.push_back(0xF6); // null
    return out;
}

// For "UTC" the bytes are A1, 62 "ok", 63 "UTC": a map of one entry, then two texts with their
// lengths.
std::vector<uint8_t> encodeSuccess(std::string_view text)
{
    std::vector<uint8_t> out;
    putHead(out, 5, 1);
    putText(out, "ok");
    putText(out, text);
    return out;
}

std::vector<uint8_t> encodeError(std::string_view code, std::string_view message)
{
    std::vector<uint8_t> out;
    putHead(out, 5, 1);
    putText(out, "error");
    // The value of "error" is itself a map, whose three entries follow directly; CBOR needs no
    // closing byte for a counted map.
    putHead(out, 5, 3);
    putText(out, "code");
    putText(out, code);
    putText(out, "message");
    putText(out, message);
    putText(out, "details");
    out.push_back(0xF6);
    return out;
}

} // namespace channel_codec
} // namespace host
