// The time-zone answer's pieces: the Windows-id table and the channel codec.
#include "system_timezone.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the pieces of a time-zone answer: turning a Windows zone id into an IANA name, and
// packing calls and answers into bytes. The table cases feed fixed ids to the lookup, while the
// system case can check only the shape of the running machine's zone. The codec cases read calls
// through methodOf and compare answers with bytes written out by hand.
struct ZoneCase
{
    const char *windowsId;
    const char *iana;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ZoneCase's namespace. A
// failing case is then shown by its id instead of as raw bytes.
void PrintTo(const ZoneCase &c, std::ostream *out)
{
    *out << c.windowsId;
}

class WindowsZoneTable : public ::testing::TestWithParam<ZoneCase>
{
};

TEST_P(WindowsZoneTable, MapsTheWindowsIdToItsMainIanaZone)
{
    EXPECT_EQ(host::IanaZoneForWindowsId(GetParam().windowsId), GetParam().iana);
}

// "Eastern Standard Time" is also the start of the Mexico id and a part of the AUS id, so matching
// by prefix or substring could give New York where Cancun or Sydney is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsZoneTable,
    ::testing::Values(ZoneCase{"W. Europe Standard Time", "Europe/Berlin"},
                      ZoneCase{"Pacific Standard Time", "America/Los_Angeles"},
                      ZoneCase{"Eastern Standard Time", "America/New_York"},
                      ZoneCase{"Eastern Standard Time (Mexico)", "America/Cancun"},
                      ZoneCase{"AUS Eastern Standard Time", "Australia/Sydney"},
                      ZoneCase{"Tokyo Standard Time", "Asia/Tokyo"}, ZoneCase{"UTC", "Etc/UTC"},
                      ZoneCase{"Yukon Standard Time", "America/Whitehorse"},
                      // Ids are exact: no case folding, no guessing.
                      ZoneCase{"w. europe standard time", ""},
                      ZoneCase{"Nowhere Standard Time", ""}, ZoneCase{"", ""}));

TEST(WindowsZoneSystem, AnswersAKnownZoneOrUtc)
{
    const std::string zone = host::SystemIanaZone();
    EXPECT_FALSE(zone.empty());
    EXPECT_TRUE(zone == "UTC" || zone.find('/') != std::string::npos) << zone;
}

std::string methodOf(const std::vector<uint8_t> &bytes)
{
    return host::channel_codec::methodOfCall(bytes.data(), bytes.size());
}

TEST(ChannelCodec, ReadsTheMethodOfACall)
{
    EXPECT_EQ(methodOf(host::channel_codec::encodeCall("getSystemTimeZone")), "getSystemTimeZone");
    // Another key order, arguments of a nested shape, an indefinite-length map.
    const std::vector<uint8_t> argsFirst{0xBF, 0x64, 'a', 'r',  'g',  's',  0x82, 0x01,
                                         0xA1, 0x61, 'k', 0x9F, 0xFF, 0x66, 'm',  'e',
                                         't',  'h',  'o', 'd',  0x61, 'x',  0xFF};
    // The reader has to step over the whole args value first. The 0xFF after 0x9F closes only the
    // empty inner list; taken as the end of the outer map, it would hide the method.
    EXPECT_EQ(methodOf(argsFirst), "x");
}

TEST(ChannelCodec, DamagedCallsHaveNoMethod)
{
    const std::vector<uint8_t> call = host::channel_codec::encodeCall("getSystemTimeZone");
    const std::vector<std::vector<uint8_t>> damaged{
        {},
        {0x60},                                             // a text, not a map
        std::vector<uint8_t>(call.begin(), call.end() - 3), // cut short
        {0xA1, 0x66, 'm', 'e', 't', 'h', 'o', 'd', 0x7B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF},
        {0xA1, 0x66, 'm', 'e', 't', 'h', 'o', 'd', 0x01},       // method not a text
        {0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // absurd entry count
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_EQ(methodOf(damaged[i]), "") << "case " << i;
    }
}

TEST(ChannelCodec, EncodesAnswersAsTheMessengerReadsThem)
{
    // {"ok": "Europe/Berlin"}
    const std::vector<uint8_t> success{0xA1, 0x62, 'o', 'k', 0x6D, 'E', 'u', 'r', 'o',
                                       'p',  'e',  '/', 'B', 'e',  'r', 'l', 'i', 'n'};
    EXPECT_EQ(host::channel_codec::encodeSuccess("Europe/Berlin"), success);
    // {"error": {"code": "c", "message": "m", "details": null}}
    const std::vector<uint8_t> error{0xA1, 0x65, 'e', 'r', 'r',  'o',  'r',  0xA3, 0x64,
                                     'c',  'o',  'd', 'e', 0x61, 'c',  0x67, 'm',  'e',
                                     's',  's',  'a', 'g', 'e',  0x61, 'm',  0x67, 'd',
                                     'e',  't',  'a', 'i', 'l',  's',  0xF6};
    // The comparison is byte for byte, so the key order code, message, details is checked too, as
    // is the null that no argument supplies.
    EXPECT_EQ(host::channel_codec::encodeError("c", "m"), error);
}

} // namespace
