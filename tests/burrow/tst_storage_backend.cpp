// The file backend under damage and failure: torn files, failing writes and syncs, refused
// renames, and crashes or power cuts at every step of a compaction.

#include "backend/stop_points.h"
#include "burrow/diagnostics.h"
#include "burrow/file_error.h"
#include "burrow_impl.h"
#include "io/fault_file_system.h"
#include "store_test_support.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace burrow {
namespace {

using io::FaultFileSystem;
using testing::framesIn;
using testing::readBytes;
using testing::writeBytes;
using Op = FaultFileSystem::Op;
using Content = std::map<Key, BoxValue, KeyLess>;

class StorageBackendTest : public testing::StoreFolder
{
protected:
    void SetUp() override
    {
        StoreFolder::SetUp();
        fs = std::make_unique<FaultFileSystem>();
        store = std::make_unique<BurrowImpl>(*fs);
        store->init(home);
    }
    void TearDown() override { internal::setStopPointHookForTesting({}); }

    static Content contentOf(Box &box)
    {
        Content content;
        for (const Key &key : box.keys()) {
            content[key] = box.get(key);
        }
        return content;
    }

    // Opens the box; returns the diagnostic lines of the open. Standard output stays
    // untouched: a tool may be printing an export there.
    std::string openCapturing(const std::string &name, std::shared_ptr<Box> &box,
                              OpenOptions options = {})
    {
        std::string lines;
        setDiagnosticSink([&lines](std::string_view line) { lines.append(line).append("\n"); });
        ::testing::internal::CaptureStdout();
        try {
            box = store->openBox(name, options);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            setDiagnosticSink({});
            throw;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        setDiagnosticSink({});
        return lines;
    }

    std::unique_ptr<FaultFileSystem> fs;
    std::unique_ptr<BurrowImpl> store;
};

// Cutting the file at every byte keeps exactly the frames that are whole, repairs the file
// once, and the next write lands right behind the last whole frame.
TEST_F(StorageBackendTest, TruncationAtEveryByteKeepsTheWholeFrames)
{
    {
        auto box = store->openBox("small");
        box->put("a", 1);
        box->put(7u, nullptr);
        box->putAll({{"s", "text"}, {"l", BoxList{1.5, "x", true}}});
        box->deleteKey("a");
        box->put("m", BoxMap{});
        box->close();
    }
    const auto full = readBytes(file("small.burrow"));
    std::vector<std::size_t> ends; // where each frame ends, with the content up to there
    std::vector<Content> contents;
    {
        Content content;
        std::size_t end = 0;
        for (const Frame &frame : framesIn(file("small.burrow"))) {
            end += frame.length;
            if (frame.deleted) {
                content.erase(frame.key);
            } else {
                content[frame.key] = frame.value;
            }
            ends.push_back(end);
            contents.push_back(content);
        }
        ASSERT_EQ(end, full.size());
    }

    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        writeBytes(file("small.burrow"),
                   std::vector<std::uint8_t>(full.begin(), full.begin() + cut));
        Content expected;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < ends.size() && ends[i] <= cut; ++i) {
            expected = contents[i];
            kept = ends[i];
        }
        std::shared_ptr<Box> box;
        const std::string printed = openCapturing("small", box);
        EXPECT_EQ(printed, kept == cut ? "" : "Recovering corrupted box.\n");
        EXPECT_EQ(contentOf(*box), expected);
        EXPECT_EQ(std::filesystem::file_size(file("small.burrow")), kept);

        box->put("after", static_cast<std::int64_t>(cut));
        box->close();
        expected["after"] = static_cast<std::int64_t>(cut);
        EXPECT_EQ(openCapturing("small", box), "");
        EXPECT_EQ(contentOf(*box), expected);
        box->close();
    }
}

TEST_F(StorageBackendTest, LeftoverCompactionFileIsDroppedOrRestored)
{
    {
        auto box = store->openBox("b");
        box->put("a", 1);
        box->close();
    }
    const auto data = readBytes(file("b.burrow"));

    // Both files: the compaction never replaced the data file, which is the valid one.
    writeBytes(file("b.burrowc"), {0xde, 0xad});
    std::shared_ptr<Box> box;
    EXPECT_EQ(openCapturing("b", box), "");
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    EXPECT_EQ(box->get("a"), BoxValue(1));
    box->close();

    // Only the compaction file: it becomes the data file.
    std::filesystem::remove(file("b.burrow"));
    writeBytes(file("b.burrowc"), data);
    EXPECT_EQ(openCapturing("b", box), "Restoring compacted file.\n");
    EXPECT_EQ(box->get("a"), BoxValue(1));
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
}

struct WriteFault
{
    const char *name;
    Op op;
    std::size_t keepBytes; // of a failing write
    bool syncEachBatch;
    int truncateFailures; // the cut after the failure fails too, this many times
};

class WriteFaultTest : public StorageBackendTest, public ::testing::WithParamInterface<WriteFault>
{
};

// A failed write is reported, leaves the box exactly at its acknowledged state (in memory and
// on disk), and the box keeps working.
TEST_P(WriteFaultTest, FailedBatchLeavesTheAcknowledgedState)
{
    const auto fault = GetParam();
    auto box = store->openBox("b", {.syncEachBatch = fault.syncEachBatch});
    box->put("keep", 1);
    box->put("replace", "old");
    const Content acknowledged = contentOf(*box);

    fs->failNth(fault.op, 1, 1, fault.keepBytes);
    if (fault.truncateFailures > 0) {
        fs->failNth(Op::Truncate, 1, fault.truncateFailures);
    }
    try {
        // The long text goes to the file from its frame, between the other frames' bytes.
        box->putAll({{"replace", std::string(300, 'n')},
                     {"new", 2},
                     {"more", 3},
                     {"long", std::string(40000, 'L')}});
        FAIL() << "the write did not fail";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.isDiskFull());
    }
    EXPECT_EQ(contentOf(*box), acknowledged);

    fs->clearFaults();
    box->put("later", 4);
    Content expected = acknowledged;
    expected["later"] = 4;
    EXPECT_EQ(contentOf(*box), expected);
    box->close();

    std::shared_ptr<Box> reopened;
    EXPECT_EQ(openCapturing("b", reopened), "");
    EXPECT_EQ(contentOf(*reopened), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaultTest,
    ::testing::Values(WriteFault{"DiskFull", Op::Write, 0, false, 0},
                      WriteFault{"ShortWrite", Op::Write, 17, false, 0},
                      WriteFault{"ShortWriteOfWholeFrames", Op::Write, 320, false, 0},
                      WriteFault{"ShortWriteAndFailedCut", Op::Write, 320, false, 1},
                      WriteFault{"ShortWriteInsideALongText", Op::Write, 20383, false, 0},
                      WriteFault{"ShortWriteInTheCrcAfterALongText", Op::Write, 40385, false, 0},
                      WriteFault{"SyncFails", Op::Sync, 0, true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageBackendTest, FailedWriteAndFailedCutsFailTheNextWriteToo)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    fs->failNth(Op::Write, 1, 1, 10);
    fs->failNth(Op::Truncate, 1, 2);
    EXPECT_THROW(box->put("b", 2), FileError);
    // The leftover bytes still cannot be cut: writing behind them would be unsafe.
    EXPECT_THROW(box->put("c", 3), FileError);
    box->put("d", 4);
    box->close();
    auto again = store->openBox("b");
    EXPECT_EQ(contentOf(*again), (Content{{"a", 1}, {"d", 4}}));
}

struct OutsideChange
{
    const char *name;
    // Changes the data file behind the open box; `older` is a copy of it from before the
    // last write.
    std::function<void(const std::filesystem::path &data, const std::filesystem::path &older)>
        change;
    bool dataFileLeft; // whether a file is at the data file's name afterwards

    friend void PrintTo(const OutsideChange &change, std::ostream *out) { *out << change.name; }
};

class OutsideChangeTest : public StorageBackendTest,
                          public ::testing::WithParamInterface<OutsideChange>
{
};

// A data file deleted, replaced or resized by another program while the box is open: every
// write from then on fails with a message naming the file, writes nothing to any file, and
// leaves the box at its acknowledged state; opened again, the box holds what the file holds.
TEST_P(OutsideChangeTest, WritesAreRefusedAndNothingIsWritten)
{
    const auto param = GetParam();
    auto box = store->openBox("b", {.syncEachBatch = true});
    box->put("a", 1);
    std::filesystem::copy_file(file("b.burrow"), file("older"));
    box->put("b", std::string(100, 'b'));
    const Content acknowledged = contentOf(*box);

    try {
        param.change(file("b.burrow"), file("older"));
    } catch (const std::filesystem::filesystem_error &e) {
#ifdef _WIN32
        // Windows refuses some changes to a file that is open (a rename over it).
        GTEST_SKIP() << "this system refuses the change: " << e.what();
#else
        throw;
#endif
    }
#ifdef _WIN32
    if (!param.dataFileLeft && std::filesystem::exists(file("b.burrow"))) {
        GTEST_SKIP() << "this system keeps a deleted file that is open under its name";
    }
#endif
    const auto after =
        param.dataFileLeft ? readBytes(file("b.burrow")) : std::vector<std::uint8_t>();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            box->put("c", 3);
            FAIL() << "a write went into a changed file";
        } catch (const BurrowError &e) {
            EXPECT_NE(e.message().find(file("b.burrow").string()), std::string::npos)
                << e.message();
            EXPECT_NE(e.message().find("nothing was written"), std::string::npos) << e.message();
        }
    }
    EXPECT_EQ(contentOf(*box), acknowledged);
    EXPECT_EQ(std::filesystem::exists(file("b.burrow")), param.dataFileLeft);
    if (param.dataFileLeft) {
        EXPECT_EQ(readBytes(file("b.burrow")), after);
    }
    box->close();

    Content expected;
    for (const Frame &frame : framesIn(file("b.burrow"))) {
        expected[frame.key] = frame.value;
    }
    auto reopened = store->openBox("b");
    EXPECT_EQ(contentOf(*reopened), expected);
    reopened->put("c", 3);
    expected["c"] = 3;
    EXPECT_EQ(contentOf(*reopened), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OutsideChangeTest,
    ::testing::Values(
        OutsideChange{"CutInTheLastFrame",
                      [](const auto &data, const auto &) {
                          std::filesystem::resize_file(data, std::filesystem::file_size(data) - 1);
                      },
                      true},
        OutsideChange{"CutAtAFrame",
                      [](const auto &data, const auto &older) {
                          std::filesystem::resize_file(data, std::filesystem::file_size(older));
                      },
                      true},
        OutsideChange{"Extended",
                      [](const auto &data, const auto &) {
                          auto bytes = readBytes(data);
                          bytes.push_back(0);
                          writeBytes(data, bytes);
                      },
                      true},
        OutsideChange{
            "ReplacedByAnOlderCopy",
            [](const auto &data, const auto &older) { std::filesystem::rename(older, data); },
            true},
        OutsideChange{"ReplacedByACopyOfTheSameLength",
                      [](const auto &data, const auto &) {
                          const auto copy = data.parent_path() / "copy";
                          std::filesystem::copy_file(data, copy);
                          std::filesystem::rename(copy, data);
                      },
                      true},
        OutsideChange{"Deleted",
                      [](const auto &data, const auto &) { std::filesystem::remove(data); }, false},
        OutsideChange{"MovedAway",
                      [](const auto &data, const auto &) {
                          std::filesystem::rename(data, data.parent_path() / "moved");
                      },
                      false}),
    [](const auto &info) { return std::string(info.param.name); });

// The box's own compaction puts a new file in place of the old one: writes go on into it.
TEST_F(StorageBackendTest, WritesGoOnAfterTheBoxsOwnCompaction)
{
    auto box = store->openBox("b", {.syncEachBatch = true});
    for (std::uint32_t i = 0; i < 100; ++i) {
        box->put(i, 0);
    }
    for (std::uint32_t i = 0; i < 61; ++i) {
        box->put(i, 1); // the 61st overwrite compacts
    }
    EXPECT_EQ(framesIn(file("b.burrow")).size(), 100u);
    box->deleteKey(99u);
    box->compact();
    EXPECT_EQ(framesIn(file("b.burrow")).size(), 99u);
    box->put("after", 2);
    box->close();
    auto again = store->openBox("b");
    EXPECT_EQ(again->length(), 100u);
    EXPECT_EQ(again->get("after"), BoxValue(2));
    EXPECT_EQ(again->get(0u), BoxValue(1));
}

// A write holds the file while it writes and syncs; a read from another thread meanwhile
// answers at once, with what the file holds, and the write's value is there once it returns.
TEST_F(StorageBackendTest, ReadsDoNotWaitForAnotherThreadsWriteAndSync)
{
    auto box = store->openBox("b", {.syncEachBatch = true});
    box->put("k", "old");
    std::mutex mutex;
    std::condition_variable changed;
    bool inSync = false;
    bool release = false;
    fs->setSyncHook([&] {
        std::unique_lock lock(mutex);
        inSync = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    auto writer = std::async(std::launch::async, [&] { box->put("k", "new"); });
    bool reachedSync = false;
    {
        std::unique_lock lock(mutex);
        reachedSync = changed.wait_for(lock, std::chrono::seconds(10), [&] { return inSync; });
    }
    auto reader = std::async(std::launch::async, [&] { return box->get("k"); });
    const bool answered =
        reachedSync && reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    writer.get();
    fs->setSyncHook({});
    ASSERT_TRUE(reachedSync) << "the write never reached its sync";
    ASSERT_TRUE(answered) << "a read waited for another thread's write and sync";
    EXPECT_EQ(reader.get(), BoxValue("old"));
    EXPECT_EQ(box->get("k"), BoxValue("new"));
}

struct CrashCase
{
    std::string point;
    bool powerCut;
};

class CompactionCrashTest : public StorageBackendTest,
                            public ::testing::WithParamInterface<CrashCase>
{
};

struct SimulatedCrash
{
};

// Whatever step a compaction is stopped at, by a crash of the process or of the machine, the
// box reopens with the same content and no compaction file is left.
TEST_P(CompactionCrashTest, ReopensWithTheSameContent)
{
    const auto param = GetParam();
    Content expected;
    auto box = store->openBox("b", {.syncEachBatch = true});
    for (std::uint32_t i = 0; i < 50; ++i) {
        box->put(i, "first " + std::to_string(i));
    }
    for (std::uint32_t i = 0; i < 50; i += 2) {
        box->put(i, "second " + std::to_string(i));
    }
    box->deleteKey(49u);
    expected = contentOf(*box);
    fs->trackFolder(home);

    internal::setStopPointHookForTesting([&](std::string_view point) {
        if (point == param.point) {
            fs->cutPower(); // nothing reaches the disk from here on
            throw SimulatedCrash{};
        }
    });
    EXPECT_THROW(box->compact(), SimulatedCrash);
    internal::setStopPointHookForTesting({});
    box.reset();
    store.reset(); // the dead process's store; its calls fail without effect
    if (param.powerCut) {
        fs->restoreAfterPowerCut();
    } else {
        fs->restoreAfterProcessCrash();
    }
    std::filesystem::remove(file("b.lock")); // may or may not survive; never matters

    store = std::make_unique<BurrowImpl>(*fs);
    store->init(home);
    std::shared_ptr<Box> reopened;
    const std::string printed = openCapturing("b", reopened);
    EXPECT_EQ(printed.find("Recovering"), std::string::npos) << printed;
    EXPECT_EQ(contentOf(*reopened), expected);
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    reopened->put("after", 1);
    reopened->close();
    EXPECT_EQ(store->openBox("b")->length(), expected.size() + 1);
}

std::vector<CrashCase> crashCases()
{
    std::vector<CrashCase> cases;
    for (const auto point : internal::kCompactionStopPoints) {
        cases.push_back({std::string(point), false});
        cases.push_back({std::string(point), true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CompactionCrashTest, ::testing::ValuesIn(crashCases()),
                         [](const auto &info) {
                             std::string name =
                                 info.param.point +
                                 (info.param.powerCut ? "_power_cut" : "_process_crash");
                             for (char &c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Power cut after acknowledged writes with sync on: every acknowledged batch is there.
TEST_F(StorageBackendTest, SyncedBatchesSurviveAPowerCut)
{
    fs->trackFolder(home);
    auto box = store->openBox("b", {.syncEachBatch = true});
    for (std::uint32_t i = 0; i < 20; ++i) {
        box->put(i, static_cast<std::int64_t>(i));
    }
    fs->cutPower();
    box.reset();
    store.reset();
    fs->restoreAfterPowerCut();
    std::filesystem::remove(file("b.lock"));
    store = std::make_unique<BurrowImpl>(*fs);
    store->init(home);
    EXPECT_EQ(store->openBox("b")->length(), 20u);
}

struct CompactionFault
{
    const char *name;
    Op op;
    int nth;
    int times;
    bool compacted;
};

class CompactionFaultTest : public StorageBackendTest,
                            public ::testing::WithParamInterface<CompactionFault>
{
};

// A compaction that fails reports the error to the writer whose batch started it, keeps the
// batch, removes its compaction file and leaves the box writable.
TEST_P(CompactionFaultTest, BoxStaysWritable)
{
    const auto fault = GetParam();
    auto box = store->openBox("b");
    for (std::uint32_t i = 0; i < 100; ++i) {
        box->put(i, static_cast<std::int64_t>(i));
    }
    for (std::uint32_t i = 0; i < 60; ++i) {
        box->put(i, static_cast<std::int64_t>(i + 1));
    }
    fs->failNth(fault.op, fault.nth, fault.times);
    if (fault.compacted) {
        box->put(60u, 61); // the 61st overwrite compacts
    } else {
        EXPECT_THROW(box->put(60u, 61), FileError);
    }
    fs->clearFaults();
    EXPECT_EQ(box->get(60u), BoxValue(61));
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    EXPECT_EQ(framesIn(file("b.burrow")).size(), fault.compacted ? 100u : 161u);

    box->put("after", 1);
    box->close();
    auto again = store->openBox("b");
    EXPECT_EQ(again->length(), 101u);
    EXPECT_EQ(again->get(60u), BoxValue(61));
    EXPECT_EQ(again->get(0u), BoxValue(1));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CompactionFaultTest,
    ::testing::Values(CompactionFault{"CopyFails", Op::Write, 2, 1, false},
                      CompactionFault{"SyncFails", Op::Sync, 1, 1, false},
                      CompactionFault{"RenameRefusedForAWhile", Op::Rename, 1,
                                      StorageBackendVm::kRenameAttempts - 1, true},
                      CompactionFault{"RenameRefused", Op::Rename, 1,
                                      StorageBackendVm::kRenameAttempts, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A value longer than compaction's slice goes across in slices: the copy keeps it byte for
// byte, and a slice that cannot be written leaves the data file as it was.
TEST_F(StorageBackendTest, LongValuesCompactInSlices)
{
    std::string big(2 * StorageBackendVm::kCompactionSlice + 12345, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    auto box = store->openBox("b", {.syncEachBatch = true});
    for (std::uint32_t i = 0; i < 10; ++i) {
        box->put(i, "small " + std::to_string(i));
    }
    box->put("big", "old");
    box->put("big", big);
    const Content expected = contentOf(*box);
    const auto before = std::filesystem::file_size(file("b.burrow"));

    // The small frames go first in one write, then the slices: the third write is the
    // second slice.
    fs->failNth(Op::Write, 3, 1);
    EXPECT_THROW(box->compact(), FileError);
    fs->clearFaults();
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    EXPECT_EQ(std::filesystem::file_size(file("b.burrow")), before);
    EXPECT_EQ(contentOf(*box), expected);
    box->close();

    box = store->openBox("b", {.syncEachBatch = true});
    box->compact();
    EXPECT_LT(std::filesystem::file_size(file("b.burrow")), before);
    EXPECT_EQ(framesIn(file("b.burrow")).size(), 11u);
    box->close();
    box = store->openBox("b");
    EXPECT_EQ(contentOf(*box), expected);
    EXPECT_EQ(box->get("big"), BoxValue(big));
}

TEST_F(StorageBackendTest, CompactionStopsForTheSessionAfterAFailure)
{
    auto box = store->openBox("b");
    for (std::uint32_t i = 0; i < 100; ++i) {
        box->put(i, 0);
    }
    for (std::uint32_t i = 0; i < 60; ++i) {
        box->put(i, 1);
    }
    fs->failNth(Op::Rename, 1, 100);
    EXPECT_THROW(box->put(60u, 1), FileError);
    const int renames = fs->calls(Op::Rename);
    for (std::uint32_t i = 0; i < 100; ++i) {
        box->put(i, 2);
    }
    EXPECT_EQ(fs->calls(Op::Rename), renames);
    box->close();
    fs->clearFaults();
    // A new session compacts again.
    box = store->openBox("b");
    box->compact();
    EXPECT_EQ(framesIn(file("b.burrow")).size(), 100u);
}

} // namespace
} // namespace burrow
