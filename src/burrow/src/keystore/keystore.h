#pragma once

#include "binary/frame.h"
#include "burrow/key.h"
#include "keystore/indexable_skip_list.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace burrow {

// A change of one key: its new value, or a removal.
struct BoxEvent
{
    Key key;
    BoxValue value;
    bool deleted = false;
};

// A list of callbacks told of every key change. Closing drops them all and
// ignores later subscriptions.
class ChangeNotifier
{
public:
    using Callback = std::function<void(const BoxEvent &)>;

    // Returns an id for unsubscribe(); 0 when closed.
    std::size_t subscribe(Callback callback);
    void unsubscribe(std::size_t id);
    void notify(const BoxEvent &event) const;
    void close();
    bool isClosed() const { return m_closed; }
    // Whether notify() would call anyone.
    bool hasListeners() const { return !m_closed && !m_callbacks.empty(); }

private:
    std::vector<std::pair<std::size_t, Callback>> m_callbacks;
    std::size_t m_nextId = 1;
    bool m_closed = false;
};

struct KeyCompare
{
    int operator()(const Key &a, const Key &b) const { return defaultKeyComparator(a, b); }
};

using KeyIndex = IndexableSkipList<Key, Frame, KeyCompare>;

// One pending batch of writes: every key it touched, with what the index held
// for the key just before the batch touched it first (its frame, or nullopt
// when absent). Deletions of absent keys count too: once the batch is in the
// file, its deletion frame removes whatever an earlier, failed batch had
// restored.
struct KeyTransaction
{
    std::map<Key, std::optional<Frame>, KeyLess> prior;
};

// The in-memory index of one box: every key with its current frame, the
// batches whose file write is still pending, and the count of frames in the
// file that no longer hold a current value.
class Keystore
{
public:
    Keystore() = default;
    Keystore(const Keystore &) = delete;
    Keystore &operator=(const Keystore &) = delete;

    std::size_t length() const { return m_index.length(); }
    bool containsKey(const Key &key) const { return m_index.get(key) != nullptr; }
    // The key's current frame, or nullptr.
    const Frame *get(const Key &key) const { return m_index.get(key); }
    std::vector<Frame> frames() const { return m_index.values(); }
    std::vector<Key> getKeys() const { return m_index.keys(); }
    const KeyIndex &index() const { return m_index; }

    // Applies one frame: a value frame sets the key's frame, a deletion frame
    // removes the key. Returns the frame it replaced or removed.
    std::optional<Frame> insert(Frame frame, bool notify = true);

    // Applies a batch and queues it as pending; false (nothing queued) when
    // it changed nothing.
    bool beginTransaction(std::vector<Frame> frames);
    // The oldest pending batch reached the file.
    void commitTransaction();
    // The oldest pending batch failed to reach the file: undo it, handing
    // restores on to later pending batches that touch the same keys.
    void cancelTransaction();

    std::size_t pendingTransactionCount() const { return m_transactions.size(); }
    std::size_t deletedEntries() const { return m_deletedEntries; }
    void resetDeletedEntries() { m_deletedEntries = 0; }
    // The bytes the current frames take in the file (their lengths summed).
    std::uint64_t liveBytes() const { return m_liveBytes; }

    // Leaves the key's current value in the file when it is a text of at
    // least minBytes that the file already holds.
    void leaveLongTextOnDisk(const Key &key, std::size_t minBytes);
    // The text kept in memory of the key's value left in the file (see
    // Frame::onDisk), taken out: nothing when none is kept.
    std::optional<BoxValue> takeKeptText(const Key &key);
    // Lets go of every kept text.
    void dropKeptTexts();

    ChangeNotifier &notifier() { return m_notifier; }
    void close() { m_notifier.close(); }

    KeyIndex &indexForTesting() { return m_index; }

private:
    void publish(const Key &key, const Frame *frame);
    // The index's insert and remove, keeping the live byte count.
    std::optional<Frame> indexInsert(Key key, Frame frame);
    std::optional<Frame> indexRemove(const Key &key);

    KeyIndex m_index;
    std::deque<KeyTransaction> m_transactions;
    std::size_t m_deletedEntries = 0;
    std::uint64_t m_liveBytes = 0;
    ChangeNotifier m_notifier;
};

} // namespace burrow
