/*
 * Checks the in-memory index from the bottom up: the key order, the skip list sorted by it, and
 * the Keystore with its transactions. The larger tests run random operations on the real structure
 * and on a plain std::map and compare the two. Transactions form a queue: beginTransaction applies
 * a batch at once and, if it returns true, leaves it pending until one commit or cancel, which
 * acts on the oldest batch. The random generators have fixed seeds, so a reported seed and step
 * can be replayed.
 */
#include "keystore/keystore.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace burrow;

namespace {

// The two overloads let the tables mix integer and text keys. A literal 0 would be ambiguous
// between the integer and the null pointer and would not compile.
Key k(std::uint32_t i)
{
    return Key(i);
}
Key k(const char *s)
{
    return Key(std::string(s));
}

Frame put(Key key, BoxValue value)
{
    return Frame::put(std::move(key), std::move(value));
}

TEST(KeyComparator, order)
{
    struct Case
    {
        Key a, b;
        int expected;
    };
    // Texts compare by UTF-16 code units although they are stored as UTF-8, and the two orders
    // differ above U+FFFF. U+1F600 begins with the unit D83D, below FF21, but its UTF-8 form
    // begins with F0, above EF. A comparison of bytes would therefore reverse the rows for U+FF21
    // and U+E000.
    const std::vector<Case> cases = {
        {k(2), k(10), -1},
        {k(10), k(10), 0},
        {k(4294967295u), k(""), -1}, // integers before strings
        {k("B"), k("a"), -1},        // code-unit order, not case-folded
        {k("a"), k("ab"), -1},       // a proper prefix first
        {k(""), k("a"), -1},
        {k("é"), k("z"), 1},             // U+00E9 above U+007A
        {k("\xEF\xBC\xA1"), k("😀"), 1},  // U+FF21 above U+1F600 in UTF-16
        {k("\xEE\x80\x80"), k("😀"), 1},  // U+E000 likewise
        {k("\xED\x9F\xBF"), k("😀"), -1}, // U+D7FF below the surrogates
        {k("😀"), k("😁"), -1},
        {k("a😀"), k("a\xEF\xBC\xA1"), -1},
        {k("\xEF\xBC\xA1"), k("\xEE\x80\x80"), 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(defaultKeyComparator(c.a, c.b), c.expected)
            << keyToString(c.a) << " vs " << keyToString(c.b);
        // Swapping the operands must flip the sign exactly. An order that disagrees with itself
        // would break the searches in the skip list.
        EXPECT_EQ(defaultKeyComparator(c.b, c.a), -c.expected);
    }
}

// The model map is ordered by KeyLess and the list by KeyCompare, so the walk at the end also
// shows that both give the same order.
TEST(IndexableSkipList, matchesAnOrderedMapAndStaysWithinTwelveLevels)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        IndexableSkipList<Key, int, KeyCompare> list;
        list.seedForTesting(seed);
        std::map<Key, int, KeyLess> model;
        std::mt19937 random(seed);
        for (int step = 0; step < 3000; ++step) {
            // Two thirds of the keys are integers below 500 and the rest are texts of numbers
            // below 300. So few keys over 3000 steps make replacements and successful removals
            // common.
            const Key key = random() % 3 ? Key(std::uint32_t(random() % 500))
                                         : Key(std::to_string(random() % 300));
            if (random() % 4 == 0) {
                const auto removed = list.remove(key);
                ASSERT_EQ(removed.has_value(), model.erase(key) == 1);
            } else {
                const int value = static_cast<int>(random());
                // Insert hands back the value it replaced, so the model is looked up before it is
                // updated.
                const auto previous = list.insert(key, value);
                const auto it = model.find(key);
                ASSERT_EQ(previous.has_value(), it != model.end());
                if (previous) {
                    ASSERT_EQ(*previous, it->second);
                }
                model.insert_or_assign(key, value);
            }
            // The height is checked after every step, and it must be at least 1 even when the list
            // holds nothing.
            ASSERT_LE(list.height(), 12);
            ASSERT_GE(list.height(), 1);
        }
        ASSERT_EQ(list.length(), model.size());
        auto it = model.begin();
        // The lengths were asserted equal above, so both iterators should reach their ends
        // together.
        for (auto node = list.begin(); node != list.end(); ++node, ++it) {
            ASSERT_EQ(node.key(), it->first);
            ASSERT_EQ(node.value(), it->second);
        }
        for (const auto &[key, value] : model) {
            ASSERT_EQ(*list.get(key), value);
        }
        // Removing every key in turn must bring the list back to empty, with begin() equal to
        // end().
        for (const auto &[key, value] : model) {
            ASSERT_TRUE(list.remove(key));
        }
        EXPECT_EQ(list.length(), 0u);
        EXPECT_EQ(list.begin(), list.end());
    }
}

// Expects exactly 12, so the list must reach the cap as well as not exceed it. The seed fixes the
// random heights that this depends on.
TEST(IndexableSkipList, heightIsCappedForLargeLists)
{
    IndexableSkipList<Key, int, KeyCompare> list;
    list.seedForTesting(3);
    for (std::uint32_t i = 0; i < 200000; ++i) {
        (void)list.insert(Key(i), 0);
    }
    EXPECT_EQ(list.height(), 12);
}

// Keys that arrive in order append at the tail; ascending runs start from the previous
// insertion. Runs that interleave, repeat a key or go backwards must still give one ordered map.
TEST(IndexableSkipList, ascendingRunsMatchAnOrderedMap)
{
    IndexableSkipList<Key, int, KeyCompare> list;
    list.seedForTesting(5);
    std::map<Key, int, KeyLess> model;
    std::mt19937 random(5);
    for (int run = 0; run < 200; ++run) {
        // A run starts below 20000 and moves on by 0 to 3 for each of at most 300 keys, so
        // different runs often cover the same range and land between each other's keys.
        std::uint32_t key = random() % 20000;
        const int length = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i) {
            // Each insertion gets its own value, as i stays below 1000: run 12, step 5 gives
            // 12005. A stale value left by an earlier run would therefore show.
            const int value = run * 1000 + i;
            (void)list.insert(Key(key), value);
            model.insert_or_assign(Key(key), value);
            key += random() % 4; // 0 repeats the key
        }
        // A removal between runs can take out the very key inserted last, from which the next
        // insertion might otherwise start.
        if (run % 7 == 0) {
            const Key gone(std::uint32_t(random() % 20000));
            ASSERT_EQ(list.remove(gone).has_value(), model.erase(gone) == 1);
        }
    }
    ASSERT_EQ(list.length(), model.size());
    auto it = model.begin();
    for (auto node = list.begin(); node != list.end(); ++node, ++it) {
        ASSERT_EQ(node.key(), it->first);
        ASSERT_EQ(node.value(), it->second);
    }
    for (const auto &[key, value] : model) {
        ASSERT_EQ(*list.get(key), value);
    }
}

// Integers sort by number, 2 before 10, and come ahead of all texts. Uppercase B (42 hex) then
// sorts before lowercase a (61 hex).
TEST(Keystore, keysIterateInOrder)
{
    Keystore store;
    EXPECT_EQ(store.length(), 0u);
    EXPECT_TRUE(store.getKeys().empty());
    EXPECT_EQ(store.deletedEntries(), 0u);
    for (const Key &key : {k(10), k("b"), k(2), k("B"), k("a")}) {
        (void)store.insert(put(key, BoxValue(1)));
    }
    EXPECT_EQ(store.getKeys(), (std::vector<Key>{k(2), k(10), k("B"), k("a"), k("b")}));
}

TEST(Keystore, countsOvertakenFramesAndNotifies)
{
    Keystore store;
    std::vector<std::string> events;
    store.notifier().subscribe([&](const BoxEvent &e) {
        events.push_back(keyToString(e.key) + (e.deleted ? " removed" : "=" + e.value.toString()));
    });
    // The first insert overtakes nothing and the next two replace a live frame each, which gives a
    // count of 2. The deletion below overtakes the third frame and raises it to 3.
    for (int i = 0; i < 3; ++i) {
        (void)store.insert(put(k("x"), BoxValue(i)));
    }
    EXPECT_EQ(store.length(), 1u);
    EXPECT_EQ(store.deletedEntries(), 2u);
    (void)store.insert(Frame::deletion(k("x")));
    EXPECT_EQ(store.length(), 0u);
    EXPECT_EQ(store.deletedEntries(), 3u);
    (void)store.insert(Frame::deletion(k("absent")));
    // Deleting a key that is not there changes no count and sends no event. The event list below
    // confirms the latter.
    EXPECT_EQ(store.deletedEntries(), 3u);
    (void)store.insert(put(k("quiet"), BoxValue()), false);
    // The insert called with false is missing from this list, as that argument turns its
    // notification off.
    EXPECT_EQ(events, (std::vector<std::string>{"x=0", "x=1", "x=2", "x removed"}));

    // After close, an insert must no longer reach the subscriber, so the number of events stays at
    // 4.
    store.close();
    (void)store.insert(put(k("late"), BoxValue()));
    EXPECT_EQ(events.size(), 4u);
}

class KeyTransactions : public ::testing::Test
{
protected:
    // Absent keys map to a marker text, so that they differ from keys whose value is null. No test
    // may store that text as a value.
    BoxValue valueOf(const Key &key) const
    {
        const Frame *f = store.get(key);
        return f ? f->value : BoxValue("<absent>");
    }
    Keystore store;
};

// A false result means nothing was queued, so the caller must not commit or cancel for it: that
// would act on another batch.
TEST_F(KeyTransactions, emptyOrNoOpBatchesQueueNothing)
{
    EXPECT_FALSE(store.beginTransaction({}));
    EXPECT_FALSE(store.beginTransaction({Frame::deletion(k("absent"))}));
    EXPECT_EQ(store.pendingTransactionCount(), 0u);
}

TEST_F(KeyTransactions, cancelUndoesTheBatch)
{
    (void)store.insert(put(k("old"), BoxValue("before")));
    // The deletion names an absent key, so it has nothing to undo and must cause no event on
    // cancel.
    ASSERT_TRUE(store.beginTransaction(
        {put(k("new"), BoxValue(1)), put(k("old"), BoxValue(2)), Frame::deletion(k("gone"))}));
    EXPECT_EQ(valueOf(k("new")), BoxValue(1));
    std::vector<std::string> events;
    // Subscribing after the batch was applied leaves only the events of the cancel in the list.
    store.notifier().subscribe([&](const BoxEvent &e) {
        events.push_back(keyToString(e.key) + (e.deleted ? " removed" : "=" + e.value.toString()));
    });
    store.cancelTransaction();
    EXPECT_EQ(valueOf(k("new")), BoxValue("<absent>"));
    EXPECT_EQ(valueOf(k("old")), BoxValue("before"));
    EXPECT_EQ(store.pendingTransactionCount(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"new removed", "old=before"}));
}

TEST_F(KeyTransactions, aKeyNamedTwiceInOneBatchRestoresTheStateBeforeIt)
{
    (void)store.insert(put(k("a"), BoxValue("before")));
    // The undo must keep the state from before the first mention of a key. Keeping the one before
    // the last mention would restore 1 for "a", and for "n" the value 1 that its deletion removed.
    ASSERT_TRUE(store.beginTransaction({put(k("a"), BoxValue(1)), put(k("a"), BoxValue(2)),
                                        put(k("n"), BoxValue(1)), Frame::deletion(k("n"))}));
    EXPECT_EQ(valueOf(k("a")), BoxValue(2));
    store.cancelTransaction();
    EXPECT_EQ(valueOf(k("a")), BoxValue("before"));
    EXPECT_EQ(valueOf(k("n")), BoxValue("<absent>"));
}

TEST_F(KeyTransactions, laterBatchesKeepTheirValuesAndInheritTheRestore)
{
    (void)store.insert(put(k("a"), BoxValue("before")));
    ASSERT_TRUE(store.beginTransaction({put(k("a"), BoxValue(1)), put(k("n"), BoxValue(1))}));
    ASSERT_TRUE(store.beginTransaction({put(k("a"), BoxValue(2)), put(k("n"), BoxValue(2))}));
    // Cancels the first batch while the second is still pending. The newer values stay visible,
    // but the second batch must now restore "before" instead of the 1 it found, and "n" must
    // become absent again, because the first batch no longer counts.
    store.cancelTransaction(); // the first write failed
    EXPECT_EQ(valueOf(k("a")), BoxValue(2));
    EXPECT_EQ(valueOf(k("n")), BoxValue(2));
    store.cancelTransaction(); // and the second one too
    EXPECT_EQ(valueOf(k("a")), BoxValue("before"));
    EXPECT_EQ(valueOf(k("n")), BoxValue("<absent>"));
}

// After any sequence of batches, commits and cancels, the index holds what
// the file holds plus the pending batches applied in order, and its live byte
// count is the sum of its frames' lengths.
TEST_F(KeyTransactions, agreeWithAModelOfFileAndPendingBatches)
{
    using State = std::map<Key, BoxValue, KeyLess>;
    // Applies a batch the plain way, in order and with the last mention of a key winning. The
    // expected states are all built with it.
    auto apply = [](State &state, const std::vector<Frame> &batch) {
        for (const Frame &f : batch) {
            if (f.deleted) {
                state.erase(f.key);
            } else {
                state.insert_or_assign(f.key, f.value);
            }
        }
    };
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        Keystore keystore;
        std::mt19937 random(seed);
        State file;
        std::deque<std::vector<Frame>> pending;
        int counter = 0;
        for (int step = 0; step < 200; ++step) {
            // Half of the steps start a batch, a third commit and a sixth cancel. With nothing
            // pending, the last two kinds do nothing.
            const int op = static_cast<int>(random() % 6);
            if (op < 3) {
                std::vector<Frame> batch;
                // Batches of 0 to 3 frames over only five keys make repeated keys, empty batches
                // and overlaps between pending batches frequent. The counter makes each stored
                // value unique, so a wrong restore cannot pass as the right one.
                const int n = static_cast<int>(random() % 4);
                for (int i = 0; i < n; ++i) {
                    const Key key = Key(std::uint32_t(random() % 5));
                    Frame frame =
                        random() % 3 == 0 ? Frame::deletion(key) : put(key, BoxValue(++counter));
                    // Nothing is written to a file here, so each frame gets a made-up length
                    // between 10 and 59 for the live byte count to add up.
                    frame.length = 10 + random() % 50;
                    batch.push_back(std::move(frame));
                }
                State before = file;
                for (const auto &b : pending) {
                    apply(before, b);
                }
                State after = before;
                apply(after, batch);
                const bool changed = keystore.beginTransaction(batch);
                if (changed) {
                    pending.push_back(batch);
                } else {
                    // Only this direction is checked: false must mean that the state is unchanged.
                    // A batch that puts and then deletes a new key also changes nothing in the
                    // end, yet it may still return true.
                    ASSERT_EQ(before, after) << "seed " << seed;
                }
            } else if (!pending.empty() && op < 5) {
                keystore.commitTransaction();
                // A commit moves the oldest batch into the file state, while a cancel below only
                // drops it. Neither touches the newer batches in the queue.
                apply(file, pending.front());
                pending.pop_front();
            } else if (!pending.empty()) {
                keystore.cancelTransaction();
                pending.pop_front();
            }
            // The expected state is rebuilt from the file at every step, so it does not depend on
            // any undo logic of its own.
            State expected = file;
            for (const auto &b : pending) {
                apply(expected, b);
            }
            State actual;
            std::uint64_t liveBytes = 0;
            for (auto it = keystore.index().begin(); it != keystore.index().end(); ++it) {
                actual.emplace(it.key(), it.value().value);
                liveBytes += it.value().length;
            }
            ASSERT_EQ(actual, expected) << "seed " << seed << " step " << step;
            // The store's byte count must follow every replacement, removal and restore, so it is
            // compared with a fresh sum over the index.
            ASSERT_EQ(keystore.liveBytes(), liveBytes) << "seed " << seed << " step " << step;
            ASSERT_EQ(keystore.pendingTransactionCount(), pending.size());
        }
    }
}

} // namespace
