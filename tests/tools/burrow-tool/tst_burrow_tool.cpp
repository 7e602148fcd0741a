// Runs the built burrow-tool on small box files.

#include "crypto/crc32.h"
#include "test_values.h"
#include "tool_runner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using burrow::testing::runTool;

// The temporary stream closes at the end of the statement, so the file is complete before the tool
// opens it. Relative names work because the tool inherits this process's working folder.
void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One intact frame of 20 bytes, which the tool prints as key "a" with value 1. The tests copy it,
// then append to the copy or damage it.
const auto kGolden =
    burrow::testing::hex("14 00 00 00 01 01 61 01 00 00 00 00 00 00 F0 3F 6E 1D 02 0F");

TEST(BurrowToolDump, wholeFile)
{
    auto bytes = kGolden;
    // An 11-byte frame for the same key, starting at offset 20 where the first ends. Both are
    // listed: dump shows each frame, not just the latest state of a key.
    const auto deletion = burrow::testing::hex("0B 00 00 00 01 01 61 3C 81 07 BD");
    bytes.insert(bytes.end(), deletion.begin(), deletion.end());
    writeFile("whole.burrow", bytes);
    const auto r = runTool("dump whole.burrow");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "offset 0  length 20  key \"a\"  value 1\n"
                     "offset 20  length 11  key \"a\"  deleted\n"
                     "recovery offset -1\n");
}

TEST(BurrowToolDump, damagedFiles)
{
    // Two bytes cannot make a frame, so the recovery offset is 20, the end of the last intact one.
    // Damage alone still exits with 0.
    auto stray = kGolden;
    stray.push_back(0x00);
    stray.push_back(0x01);
    writeFile("stray.burrow", stray);
    auto r = runTool("dump stray.burrow");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "offset 0  length 20  key \"a\"  value 1\nrecovery offset 20\n");

    auto flipped = kGolden;
    // The checksum is left as it was and no longer matches. No frame comes before this one, so
    // recovery starts at 0.
    flipped[7] ^= 0x01;
    writeFile("flipped.burrow", flipped);
    r = runTool("dump flipped.burrow");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "recovery offset 0\n");
}

TEST(BurrowToolDump, recordsOfUnknownTypesAndErrors)
{
    // Key 1 holding a record of type byte 33 with a 3-byte payload: shown
    // by type and size, since the tool knows no application adapter.
    writeFile("records.burrow", burrow::testing::withCrc(burrow::testing::hex(
                                    "11 00 00 00 00 01 00 00 00 21 AA BB CC")));
    // The length of 17 is the 13 bytes above plus the 4 that withCrc() adds.
    EXPECT_EQ(runTool("dump records.burrow").out,
              "offset 0  length 17  key 1  value <record type 33, 3 bytes>\n"
              "recovery offset -1\n");

    // A frame with a correct CRC and an unknown value type: the error, after
    // the frames before it.
    const auto bad =
        burrow::testing::withCrc(burrow::testing::hex("0E 00 00 00 00 02 00 00 00 0D"));
    auto both = kGolden;
    both.insert(both.end(), bad.begin(), bad.end());
    writeFile("bad.burrow", both);
    const auto failed = runTool("dump bad.burrow");
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.out, "offset 0  length 20  key \"a\"  value 1\n"
                          "burrow-tool dump: BurrowError: Cannot read, unknown typeId: 13. Did you "
                          "forget to register an adapter?\n");

    // A command that fails exits with 1; a missing argument or an unknown command exits with 2.
    auto r = runTool("dump missing.burrow");
    EXPECT_EQ(r.code, 1);
    r = runTool("dump");
    EXPECT_EQ(r.code, 2);
    r = runTool("frobnicate");
    EXPECT_EQ(r.code, 2);
}

} // namespace
