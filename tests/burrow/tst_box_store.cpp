// Boxes and the store instance: naming, reads, writes, closing, deleting, compaction, and a
// model check of random operations against a std::map.

#include "burrow/burrow_error.h"
#include "burrow/file_error.h"
#include "burrow_impl.h"
#include "io/fault_file_system.h"
#include "store_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace burrow {
namespace {

using testing::framesIn;
using testing::readBytes;
using testing::writeBytes;

class BoxStoreTest : public testing::StoreFolder
{
protected:
    void SetUp() override
    {
        // The base creates the folder and sets its path, which the store needs for its init, so it
        // has to run first.
        StoreFolder::SetUp();
        store = std::make_unique<BurrowImpl>();
        store->init(home);
    }

    std::unique_ptr<BurrowImpl> store;
};

// Turns a thrown BurrowException into its message so that tests can compare texts. Other exception
// types pass through and fail the test; a call that returns normally gives a text that matches no
// expected error.
template<class F> std::string errorOf(F &&call)
{
    try {
        call();
    } catch (const BurrowException &e) {
        return e.message();
    }
    return "(no error)";
}

TEST_F(BoxStoreTest, NamesAreCaseInsensitiveAndFilesLowerCase)
{
    auto box = store->openBox("appBox");
    // Pointers are compared here: opening or looking up the name in another case must give the
    // same box object, not a second one on the same file.
    EXPECT_EQ(store->box("APPBOX"), box);
    EXPECT_TRUE(store->isBoxOpen("AppBox"));
    EXPECT_EQ(store->openBox("APPbox"), box);
    EXPECT_EQ(box->name(), "appbox");
    EXPECT_TRUE(std::filesystem::exists(file("appbox.burrow")));
    EXPECT_TRUE(std::filesystem::exists(file("appbox.lock")));

    box->close();
    // The lock file exists only while the box is open; the data file stays behind.
    EXPECT_FALSE(std::filesystem::exists(file("appbox.lock")));
    EXPECT_FALSE(store->isBoxOpen("appBox"));
    EXPECT_EQ(errorOf([&] { store->box("appBox"); }),
              "Box not found. Did you forget to call Burrow.openBox()?");
    box->close(); // a second close does nothing
}

TEST_F(BoxStoreTest, ClosedBoxObjectRefusesEveryOperation)
{
    auto box = store->openBox("b");
    box->put("k", 1);
    box->close();
    // Reads are refused as well as writes, and a fallback value does not soften that: a closed box
    // throws instead of answering with the default.
    const std::string closed = "Box has already been closed.";
    EXPECT_EQ(errorOf([&] { box->get("k"); }), closed);
    EXPECT_EQ(errorOf([&] { box->get("k", 2); }), closed);
    EXPECT_EQ(errorOf([&] { box->containsKey("k"); }), closed);
    EXPECT_EQ(errorOf([&] { box->keys(); }), closed);
    EXPECT_EQ(errorOf([&] { box->put("k", 2); }), closed);
    EXPECT_EQ(errorOf([&] { box->putAll({{"k", 2}}); }), closed);
    EXPECT_EQ(errorOf([&] { box->deleteKey("k"); }), closed);
    EXPECT_EQ(errorOf([&] { box->compact(); }), closed);

    // Reopening reads the file again into a new box object.
    auto again = store->openBox("b");
    // The old object stays closed for good, so callers holding it must fetch the new one.
    EXPECT_NE(again, box);
    EXPECT_EQ(again->get("k"), BoxValue(1));
}

TEST_F(BoxStoreTest, OpenBeforeInitFails)
{
    BurrowImpl bare;
    EXPECT_EQ(errorOf([&] { bare.openBox("x"); }),
              "You need to initialize Burrow or provide a path to store the box.");
    EXPECT_FALSE(bare.isBoxOpen("x"));
    // Deleting without a folder is reported with another exception type than opening, which is why
    // errorOf is not used here.
    EXPECT_THROW(bare.deleteBoxFromDisk("x"), std::invalid_argument);
}

TEST_F(BoxStoreTest, NamesThatAreNotPlainFileNamesAreRefused)
{
    // An empty name, a parent folder and both kinds of separator are covered, the backslash also
    // on systems where it is an ordinary character.
    for (const std::string name : {"", "..", "../outside", "a/b", "a\\b"}) {
        EXPECT_THROW(store->openBox(name), BurrowError) << name;
    }
    // This is where "../outside" would have ended up, one level above the store's folder.
    EXPECT_FALSE(std::filesystem::exists(home.parent_path() / "outside.burrow"));
}

TEST_F(BoxStoreTest, MissingFolderIsCreated)
{
    // A second init moves the store to a new folder; the empty last part makes the path end in a
    // separator, which must not disturb the file names.
    store->init(home / "deeper" / "still" / "");
    auto box = store->openBox("b");
    box->put(1u, "x");
    EXPECT_TRUE(std::filesystem::exists(home / "deeper" / "still" / "b.burrow"));
}

TEST_F(BoxStoreTest, GetDistinguishesStoredNullFromAbsentKey)
{
    auto box = store->openBox("b");
    EXPECT_TRUE(box->get("absent").isNull());
    EXPECT_EQ(box->get("absent", "fallback"), BoxValue("fallback"));
    box->put("n", nullptr);
    EXPECT_TRUE(box->containsKey("n"));
    // The fallback stands in for a missing key only, so a stored null wins over it.
    EXPECT_TRUE(box->get("n", "fallback").isNull());
}

TEST_F(BoxStoreTest, ValuesKeysAndDeletionsSurviveReopen)
{
    {
        auto box = store->openBox("b");
        box->put("text", "héllo");
        box->put(7u, 3.5);
        box->putAll({{"flag", true}, {"list", BoxList{1, "two", nullptr}}, {"flag", false}});
        box->put("gone", 1);
        box->deleteKey("gone");
        // Deleting a key that is not there is no error.
        box->deleteKey("never-there");
        box->close();
    }
    auto box = store->openBox("b");
    // Keys come back in key order, not write order: integers first, then strings, so "text",
    // written first, is last.
    EXPECT_EQ(box->keys(), (std::vector<Key>{7u, "flag", "list", "text"}));
    EXPECT_EQ(box->get("text"), BoxValue("héllo"));
    EXPECT_EQ(box->get(7u), BoxValue(3.5));
    EXPECT_EQ(box->get("flag"), BoxValue(false)); // the later entry of a batch wins
    EXPECT_EQ(box->get("list"), BoxValue(BoxList{1, "two", nullptr}));
    EXPECT_FALSE(box->containsKey("gone"));
}

TEST_F(BoxStoreTest, BatchesThatChangeNothingWriteNothing)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    // Writes append to the file, so an unchanged size shows that no frame was added.
    const auto size = std::filesystem::file_size(file("b.burrow"));
    box->putAll({});
    box->deleteKey("absent");
    box->deleteAll({});
    EXPECT_EQ(std::filesystem::file_size(file("b.burrow")), size);
}

TEST_F(BoxStoreTest, UnstorableInputFailsBeforeAnythingChanges)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    const auto size = std::filesystem::file_size(file("b.burrow"));
    // A key of 256 characters is too long to store, and the refusal must come before the file is
    // touched.
    EXPECT_THROW(box->put(std::string(256, 'k'), 2), BurrowError);
    struct Unregistered
    {
        bool operator==(const Unregistered &) const = default;
    };
    // The entry for "a" could be stored by itself, but the record beside it has no adapter. The
    // whole batch must fail before memory or file changes, so "a" keeps 1 and not 5.
    EXPECT_THROW(box->putAll({{"a", 5}, {"b", BoxValue::record(Unregistered{})}}), BurrowError);
    EXPECT_EQ(box->get("a"), BoxValue(1));
    EXPECT_FALSE(box->containsKey("b"));
    EXPECT_EQ(std::filesystem::file_size(file("b.burrow")), size);
}

// One row of the threshold table: the number of live keys, the single overwrites made after them,
// and whether the last overwrite should trigger a compaction.
struct CompactionCase
{
    int keys;
    int overwrites;
    bool compacts;
};

class BoxCompactionTest : public BoxStoreTest, public ::testing::WithParamInterface<CompactionCase>
{
};

// Garbage above 60 frames and above 15 % of the live keys starts a compaction after the write.
TEST_P(BoxCompactionTest, CompactsWhenGarbageOutweighsLiveEntries)
{
    const auto param = GetParam();
    auto box = store->openBox("b");
    std::vector<std::pair<Key, BoxValue>> all;
    for (int i = 0; i < param.keys; ++i) {
        all.emplace_back(static_cast<std::uint32_t>(i), i);
    }
    // Each key is new in this batch, so it leaves no garbage behind.
    box->putAll(all);
    for (int i = 0; i < param.overwrites; ++i) {
        // Each overwrite supersedes exactly one frame, so the garbage count equals the number of
        // overwrites, whichever keys the remainder selects.
        box->put(static_cast<std::uint32_t>(i % param.keys), i + 1000);
    }
    const auto frames = framesIn(file("b.burrow"));
    // With 100 keys, 60 overwrites leave 160 frames, while the 61st triggers a compaction that
    // leaves 100. The compaction has to happen on the very last write, or later overwrites would
    // add frames again.
    const std::size_t expected =
        param.compacts ? param.keys : static_cast<std::size_t>(param.keys + param.overwrites);
    EXPECT_EQ(frames.size(), expected);
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
}

// The rows sit on both sides of each limit. For 100 keys the limit of 60 frames decides; for 1000
// keys 61 passes that one but not the 15 %, which is 150, so only 151 compacts.
INSTANTIATE_TEST_SUITE_P(Thresholds, BoxCompactionTest,
                         ::testing::Values(CompactionCase{100, 60, false},
                                           CompactionCase{100, 61, true},
                                           CompactionCase{1000, 61, false},
                                           CompactionCase{1000, 151, true}));

TEST_F(BoxStoreTest, RepeatedOverwritesKeepTheFileSmallAndTheLastValues)
{
    auto box = store->openBox("b");
    for (int round = 0; round < 200; ++round) {
        for (std::uint32_t key = 0; key < 100; ++key) {
            box->put(key, "value " + std::to_string(round) + "/" + std::to_string(key));
        }
    }
    box->close();
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    const auto frames = framesIn(file("b.burrow"));
    // At most 60 superseded frames may stay beside the 100 live ones, 160 in all, so the bound has
    // one to spare. Without compaction there would be 20000 frames.
    EXPECT_LE(frames.size(), 161u);
    std::map<Key, BoxValue, KeyLess> last;
    for (const Frame &frame : frames) {
        // Frames come in file order, so a later one replaces an earlier one of the same key and
        // the newest value remains.
        last[frame.key] = frame.value;
    }
    // The count is asserted first because the lookups below would silently add a missing key.
    ASSERT_EQ(last.size(), 100u);
    for (std::uint32_t key = 0; key < 100; ++key) {
        EXPECT_EQ(last[key], BoxValue("value 199/" + std::to_string(key)));
    }
}

// A few large values overwritten again and again: the frame rule alone would let the file grow
// to about 61 times its live data; the byte rule keeps superseded bytes within three times the
// live bytes after every write.
TEST_F(BoxStoreTest, LargeOverwritesKeepTheFileWithinFourTimesItsLiveData)
{
    auto box = store->openBox("b");
    box->put("setting", true);
    // The sizes go up and down on purpose: when 120000 characters replace 300000, the superseded
    // bytes far exceed the live ones at once.
    const std::size_t sizes[] = {300000, 120000, 450000};
    std::uint64_t largest = 0;
    for (int round = 0; round < 100; ++round) {
        const std::size_t size = sizes[round % 3] + static_cast<std::size_t>(round) * 1000;
        box->put("ledger", std::string(size, static_cast<char>('a' + round % 26)));

        std::map<Key, std::uint64_t, KeyLess> live;
        for (const Frame &frame : framesIn(file("b.burrow"))) {
            // The last frame of a key is its live one, so assigning in file order drops the
            // lengths of superseded frames from the sum.
            live[frame.key] = frame.length;
        }
        std::uint64_t liveBytes = 0;
        for (const auto &[key, length] : live) {
            liveBytes += length;
        }
        const auto fileBytes = std::filesystem::file_size(file("b.burrow"));
        largest = std::max<std::uint64_t>(largest, fileBytes);
        // One share of live bytes plus at most three shares of superseded bytes gives the factor
        // of four.
        ASSERT_LE(fileBytes, 4 * liveBytes) << "after overwrite " << round;
    }
    // No text is longer than 450000 + 99 * 1000 characters, and 64 bytes leave room for the frame
    // around it and the small entry.
    EXPECT_LE(largest, 4u * (450000 + 99 * 1000 + 64));
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    box->close();

    auto again = store->openBox("b");
    EXPECT_EQ(again->get("setting"), BoxValue(true));
    // The last round is 99: 99 % 3 picks the first size, giving 399000 characters, and 99 % 26 is
    // 21, the letter 'v'.
    EXPECT_EQ(again->get("ledger"),
              BoxValue(std::string(sizes[0] + 99 * 1000, static_cast<char>('a' + 99 % 26))));
}

// Long texts are not held in memory once the file has them: they are read back from the file,
// and a file damaged or cut short in place since then gives a clear error, never another value.
TEST_F(BoxStoreTest, LongTextsAreReadFromTheFileAndADamagedFileFailsClearly)
{
    // One text reaches the box through an open and the other through a put, and their letters
    // differ, so a stale text cannot pass for the current one.
    const std::string loaded(200000, 'l');
    const std::string written(150000, 'w');
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "a byte changed");
        {
            auto box = store->openBox("b");
            box->put("ledger", loaded);
            box->put("setting", true);
            box->close();
        }
        auto box = store->openBox("b");
        EXPECT_EQ(box->get("ledger"), BoxValue(loaded)); // read at open
        EXPECT_EQ(box->get("ledger"), BoxValue(loaded)); // and again
        box->put("ledger", written);
        EXPECT_EQ(box->get("ledger"), BoxValue(written)); // as written

        // The file is changed behind the back of the open box, which still expects its text at the
        // old place.
        std::vector<std::uint8_t> bytes = readBytes(file("b.burrow"));
        const std::vector<Frame> frames = framesIn(file("b.burrow"));
        const Frame &last = frames.back();
        ASSERT_EQ(last.key, Key("ledger"));
        // The frame is mostly text, so its middle lies well inside the 150000 letters 'w'. Writing
        // 'x' there is a real change, and cutting there leaves half a frame.
        const auto middle = static_cast<std::size_t>(last.offset) + last.length / 2;
        if (cut) {
            bytes.resize(middle);
        } else {
            bytes[middle] = 'x';
        }
        writeBytes(file("b.burrow"), bytes);

        const std::string error = errorOf([&] { box->get("ledger"); });
        EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
        EXPECT_NE(error.find("damaged or cut short"), std::string::npos) << error;
        // The damage touches only the last frame, so the other entry must remain readable.
        EXPECT_EQ(box->get("setting"), BoxValue(true));
        EXPECT_EQ(readBytes(file("b.burrow")), bytes); // a failed read changes nothing
        // The second pass uses the same box name and would otherwise start on the damaged file.
        box->deleteFromDisk();
    }
}

// A box opened to keep its long texts hands the open's copy of each to its first read, so that
// the file is read once; later reads, reads after the copies were dropped and reads in a box
// opened without keeping read the file. A write or a compaction meanwhile changes nothing of
// what is read.
TEST_F(BoxStoreTest, KeptLongTextsSpareASecondReadOfTheFile)
{
    const std::string ledger(200000, 'l');
    const std::string notes(150000, 'n');
    // Rebuilds the same file for every case. The box must be closed at the end, since another
    // store opens it next and would find it locked.
    const auto fill = [&] {
        std::filesystem::remove(file("b.burrow"));
        auto box = store->openBox("b");
        box->put("ledger", std::string(100000, 'o')); // superseded: dropped at the open
        box->put("ledger", ledger);
        box->put("notes", notes);
        box->put("setting", true);
        box->close();
    };
    fill();
    const std::uint64_t size = std::filesystem::file_size(file("b.burrow"));
    std::uint64_t ledgerFrame = 0;
    for (const Frame &frame : framesIn(file("b.burrow"))) {
        // The superseded "ledger" frame comes first, so the length that remains is that of the
        // live one; the assertion after the loop confirms it.
        ledgerFrame = frame.key == Key("ledger") ? frame.length : ledgerFrame;
    }
    ASSERT_GT(ledgerFrame, ledger.size());

    struct Case
    {
        // The name labels failures; the flags choose whether the open keeps long texts, and
        // whether they are dropped or the file is compacted before the first read.
        const char *name;
        bool keep;
        bool dropFirst;
        bool compactFirst;
    };
    for (const Case &c : {Case{"kept", true, false, false}, Case{"not kept", false, false, false},
                          Case{"kept, then dropped", true, true, false},
                          Case{"kept through a compaction", true, false, true}}) {
        SCOPED_TRACE(c.name);
        fill();
        // This file system counts the bytes read per file, which shows whether a text came from
        // memory or from disk.
        io::FaultFileSystem fs;
        BurrowImpl counted(fs);
        counted.init(home);
        auto box = counted.openBox("b", {.keepLongTextsUntilRead = c.keep});
        const auto read = [&] { return fs.bytesRead(file("b.burrow")); };
        EXPECT_EQ(read(), size); // the open reads the file once
        if (c.dropFirst) {
            box->dropKeptTexts();
        }
        if (c.compactFirst) {
            box->compact();
        }
        // Taken after the optional compaction, so that whatever it reads itself is not charged to
        // the reads below.
        const std::uint64_t before = read();
        // A compaction does not appear here because the kept copies must survive it.
        const bool taken = c.keep && !c.dropFirst;
        EXPECT_EQ(box->get("ledger"), BoxValue(ledger));
        // A kept text costs nothing on the first read and one frame on the second; otherwise the
        // two reads cost one frame each, two in total.
        EXPECT_EQ(read(), before + (taken ? 0 : ledgerFrame));
        EXPECT_EQ(box->get("ledger"), BoxValue(ledger)); // from the file now
        EXPECT_EQ(read(), before + (taken ? 1 : 2) * ledgerFrame);
        EXPECT_EQ(box->get("setting"), BoxValue(true));
        // A kept text written over is the new one.
        box->put("notes", std::string(120000, 'm'));
        // "notes" has not been read yet, so a kept copy of the old text may still be waiting; the
        // put must displace it.
        EXPECT_EQ(box->get("notes"), BoxValue(std::string(120000, 'm')));
        box->close();
    }
}

TEST_F(BoxStoreTest, CompactionKeepsFileOrderAndAppendsAfter)
{
    auto box = store->openBox("b");
    box->put("z", 1);
    box->put("a", 2);
    box->put("z", 3);
    box->put("m", 4);
    // One superseded frame is far too little to start a compaction by itself, so it is requested.
    // Live frames keep their file order; sorting by key would put "m" before "z".
    box->compact();
    box->put("b", 5);
    std::vector<Key> order;
    for (const Frame &frame : framesIn(file("b.burrow"))) {
        order.push_back(frame.key);
    }
    // "z" was rewritten after "a", so it follows it; the new frame comes last.
    EXPECT_EQ(order, (std::vector<Key>{"a", "z", "m", "b"}));
    box->close();
    auto again = store->openBox("b");
    EXPECT_EQ(again->get("z"), BoxValue(3));
    EXPECT_EQ(again->get("b"), BoxValue(5));
}

TEST_F(BoxStoreTest, DeleteBoxThatIsNotOpenRemovesAllItsFiles)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    box->close();
    // Leftovers of a box that nobody holds: a compaction file with meaningless bytes and a lock
    // file without an owner. Neither may stop the deletion.
    writeBytes(file("b.burrowc"), {1, 2, 3});
    writeBytes(file("b.lock"), {});
    writeBytes(file("other.burrow"), {});
    // The name is given in upper case, so deletion has to fold it just as opening does.
    store->deleteBoxFromDisk("B");
    EXPECT_FALSE(std::filesystem::exists(file("b.burrow")));
    EXPECT_FALSE(std::filesystem::exists(file("b.burrowc")));
    EXPECT_FALSE(std::filesystem::exists(file("b.lock")));
    EXPECT_TRUE(std::filesystem::exists(file("other.burrow")));
    store->deleteBoxFromDisk("never-existed"); // nothing to delete is fine
}

TEST_F(BoxStoreTest, DeleteOpenBoxClosesItAndNothingComesBack)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    // A compaction file left behind by an earlier crash must not resurrect the data.
    writeBytes(file("b.burrowc"), readBytes(file("b.burrow")));
    store->deleteBoxFromDisk("b");
    EXPECT_FALSE(box->isOpen());
    EXPECT_FALSE(store->isBoxOpen("b"));
    for (const char *name : {"b.burrow", "b.burrowc", "b.lock"}) {
        EXPECT_FALSE(std::filesystem::exists(file(name))) << name;
    }
    // Opening again must start empty; had the compaction file survived, its copy of "a" could
    // return.
    auto fresh = store->openBox("b");
    EXPECT_EQ(fresh->length(), 0u);

    // deleteFromDisk on a box object that was already closed goes through the lock too.
    fresh->put("x", 1);
    fresh->close();
    fresh->deleteFromDisk();
    EXPECT_FALSE(std::filesystem::exists(file("b.burrow")));
}

TEST_F(BoxStoreTest, SecondStoreInThisProcessCannotOpenAHeldBox)
{
    auto box = store->openBox("b");
    box->put("a", 1);
    BurrowImpl other;
    other.init(home);
    // The exception is caught by hand because its kind matters: the failure has to be the held
    // lock and not some other file error.
    try {
        other.openBox("b");
        FAIL() << "opened a box that is held";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.isLockHeld());
    }
    // A refused deletion must leave the holder's files and data intact, and once the holder
    // closes, the second store can open the box normally.
    EXPECT_THROW(other.deleteBoxFromDisk("b"), FileError);
    EXPECT_TRUE(std::filesystem::exists(file("b.burrow")));
    EXPECT_TRUE(std::filesystem::exists(file("b.lock")));
    EXPECT_EQ(box->get("a"), BoxValue(1));
    box->close();
    EXPECT_EQ(other.openBox("b")->get("a"), BoxValue(1));
}

TEST_F(BoxStoreTest, StoreClosesItsBoxesWhenItGoesAway)
{
    auto box = store->openBox("b");
    // The test still owns the box object, so it outlives its store: it must report itself closed,
    // its lock file must be gone, and deleting through it must throw.
    store.reset();
    EXPECT_FALSE(box->isOpen());
    EXPECT_FALSE(std::filesystem::exists(file("b.lock")));
    EXPECT_THROW(box->deleteFromDisk(), BurrowError);
}

// Random puts, batches, deletions, compactions, reopens and damaged tails against a map.
TEST_F(BoxStoreTest, RandomOperationsMatchAMapModel)
{
    // Each seed has its own box, and the trace names the seed, so a failing sequence can be run
    // again.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::string name = "model" + std::to_string(seed);
        std::map<Key, BoxValue, KeyLess> model;
        auto box = store->openBox(name);
        auto randomKey = [&]() -> Key {
            // Only 40 keys exist, the integers 0 to 19 and the strings "k20" to "k39", so
            // overwrites and deletions often hit a stored key.
            const auto n = random() % 40;
            if (n < 20) {
                return static_cast<std::uint32_t>(n);
            }
            return "k" + std::to_string(n);
        };
        auto randomValue = [&]() -> BoxValue {
            switch (random() % 4) {
            case 0:
                return static_cast<std::int64_t>(random() % 1000);
            case 1:
                return std::string(random() % 50, 'v');
            case 2:
                return nullptr;
            default:
                return BoxList{static_cast<std::int64_t>(random() % 7), "x"};
            }
        };
        for (int step = 0; step < 600; ++step) {
            // Out of 100 draws, about 50 are puts, 15 batches, 15 deletions, 5 compactions, 10
            // reopens and 5 damaged tails.
            const auto op = random() % 100;
            if (op < 50) {
                const Key key = randomKey();
                const BoxValue value = randomValue();
                box->put(key, value);
                model[key] = value;
            } else if (op < 65) {
                std::vector<std::pair<Key, BoxValue>> batch;
                for (auto n = random() % 6; n > 0; --n) {
                    batch.emplace_back(randomKey(), randomValue());
                }
                box->putAll(batch);
                // A batch may hold a key twice; assigning in batch order lets the later entry win,
                // as the box must do.
                for (const auto &[key, value] : batch) {
                    model[key] = value;
                }
            } else if (op < 80) {
                const Key key = randomKey();
                box->deleteKey(key);
                model.erase(key);
            } else if (op < 85) {
                box->compact();
            } else if (op < 95) {
                box->close();
                box = store->openBox(name);
            } else {
                // A crash in the middle of a write leaves a torn frame at the end of the file.
                box->close();
                // The box was closed first, so the file is complete and unlocked, and the 1 to 12
                // random bytes form the only damage. The next open must drop them and keep every
                // earlier entry.
                auto bytes = readBytes(file(name + ".burrow"));
                for (auto n = 1 + random() % 12; n > 0; --n) {
                    bytes.push_back(static_cast<std::uint8_t>(random()));
                }
                writeBytes(file(name + ".burrow"), bytes);
                ::testing::internal::CaptureStdout();
                // Output of this open is captured and thrown away to keep the test log readable.
                box = store->openBox(name);
                ::testing::internal::GetCapturedStdout();
            }
            // Checking the size at every step pins a difference to the operation that caused it;
            // the values are compared once at the end.
            ASSERT_EQ(box->length(), model.size()) << "step " << step;
        }
        std::vector<Key> keys;
        for (const auto &[key, value] : model) {
            keys.push_back(key);
            EXPECT_EQ(box->get(key), value);
        }
        // The model sorts with the same KeyLess, so the order of the keys is checked too.
        EXPECT_EQ(box->keys(), keys);
        box->close();
    }
}

struct Point
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Point &) const = default;
};

class PointAdapter final : public TypeAdapter<Point>
{
public:
    int typeId() const override { return 1; }
    Point read(BinaryReader &reader) const override
    {
        // The fields must be read in the order in which write puts them, since nothing in the data
        // names them.
        Point p;
        p.x = reader.readInt();
        p.y = reader.readInt();
        return p;
    }
    void write(BinaryWriter &writer, const Point &p) const override
    {
        writer.writeInt(p.x);
        writer.writeInt(p.y);
    }
};

TEST_F(BoxStoreTest, RecordsAreReadBackThroughTheStoresAdapters)
{
    store->registerAdapter(PointAdapter());
    EXPECT_TRUE(store->isAdapterRegistered(1));
    EXPECT_EQ(errorOf([&] { store->registerAdapter(PointAdapter()); }),
              "There is already a TypeAdapter for typeId 1.");
    store->openBox("points")->put("p", BoxValue::record(Point{3, -4}));
    // Closing makes the next open decode the record from the file. The adapter stays registered,
    // so it need not be added again.
    store->close();
    auto box = store->openBox("points");
    const Point *p = box->get("p").recordIf<Point>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, (Point{3, -4}));

    BurrowImpl withoutAdapter;
    withoutAdapter.init(home);
    // Frees the lock, so that the other store fails over the missing adapter and not over a held
    // box.
    box->close();
    EXPECT_EQ(errorOf([&] { withoutAdapter.openBox("points"); }),
              "Cannot read, unknown typeId: 33. Did you forget to register an adapter?");
    EXPECT_FALSE(withoutAdapter.isBoxOpen("points"));
    // An open that fails halfway must also give up its lock, or the box would stay blocked.
    EXPECT_FALSE(std::filesystem::exists(file("points.lock")));
}

TEST_F(BoxStoreTest, BurrowListsResolveAgainstTheStoresOpenBoxes)
{
    store->openBox("refs")->put("list", BurrowList("Target", {1u, "a", "gone"}));
    // Reopening gives a list decoded from the file, without ties to the object that was put.
    store->close();
    auto refs = store->openBox("refs");
    const BoxValue value = refs->get("list");
    const auto *list = value.getIf<BurrowList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(errorOf([&] { list->length(); }),
              "To use this list, you have to open the box \"Target\" first.");

    const BoxValue again = refs->get("list"); // a fresh copy, not yet resolved
    auto target = store->openBox("target");
    target->putAll({{1u, "one"}, {"a", "A"}});
    const auto &resolved = again.as<BurrowList>();
    // Three keys were stored, but "gone" has no entry in the target box and is left out, so the
    // length is 2 and the rest keep their order.
    EXPECT_EQ(resolved.length(), 2u);
    EXPECT_EQ(resolved[0], BoxValue("one"));
    EXPECT_EQ(resolved[1], BoxValue("A"));
}

TEST_F(BoxStoreTest, GlobalStoreIsOneInstance)
{
    EXPECT_EQ(&Burrow(), &Burrow());
    // Adapters belong to one store: id 1, registered on a fixture's store in another test, must
    // not show up in the global one.
    EXPECT_TRUE(Burrow().isAdapterRegistered(1) == false);
}

} // namespace
} // namespace burrow
