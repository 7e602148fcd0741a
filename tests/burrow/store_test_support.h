/*
 * Gives the store's tests an empty folder on disk and raw access to the files in it. A test names
 * its files through the fixture, reads or overwrites their bytes, and can decode those bytes into
 * frames without opening a box, so it sees superseded frames too.
 */
#pragma once

#include "keystore/frame_helper.h"
#include "registry/type_registry.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace burrow::testing {

// A fresh, empty folder per test, under the test's working folder.
class StoreFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : name) {
            // Names of parameterized tests contain slashes, as in "Thresholds/BoxCompactionTest",
            // which would otherwise turn into nested folders.
            if (c == '/') {
                c = '_';
            }
        }
        home = std::filesystem::current_path() / "store-tests" / name;
        // Removing first keeps files of an earlier run out of this one; nothing is removed after
        // the test.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }

    std::filesystem::path file(const std::string &name) const { return home / name; }

    std::filesystem::path home;
};

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path &path)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The intact frames of a data file, in file order.
inline std::vector<Frame> framesIn(const std::filesystem::path &path)
{
    TypeRegistryImpl registry;
    registry.registerDefaultAdapters();
    std::vector<Frame> frames;
    const auto bytes = readBytes(path);
    forEachFrame(bytes, registry, [&](Frame &&frame) { frames.push_back(std::move(frame)); });
    return frames;
}

} // namespace burrow::testing
