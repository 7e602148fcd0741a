#pragma once

#include "backend/storage_backend.h"
#include "box/box_owner.h"
#include "box/compaction_strategy.h"
#include "burrow/burrow.h"
#include "keystore/keystore.h"

#include <memory>
#include <mutex>
#include <string>

namespace burrow {

// A box that keeps all of its values in memory and writes every change to its file before the
// change returns. Two locks: the write lock puts batch writes, compactions, closing and deleting
// one after the other and is held across the file's work; the state lock guards the index and
// the open flag and is held only for moments, so reads from other threads never wait for a
// write or a sync. The write lock is always taken first.
class BoxImpl final : public Box
{
public:
    BoxImpl(std::string name, BoxOwner &owner, CompactionStrategy strategy,
            std::unique_ptr<StorageBackend> backend);
    ~BoxImpl() override;

    // Locks and loads the box's file (the backend repairs a damaged tail).
    void initialize();

    const std::string &name() const override { return name_; }
    bool isOpen() const override;

    BoxValue get(const Key &key) const override;
    BoxValue get(const Key &key, const BoxValue &defaultValue) const override;
    bool containsKey(const Key &key) const override;
    std::vector<Key> keys() const override;
    std::size_t length() const override;

    void put(const Key &key, const BoxValue &value) override;
    void put(const Key &key, BoxValue &&value) override;
    void putAll(const std::vector<std::pair<Key, BoxValue>> &entries) override;
    void putAll(std::vector<std::pair<Key, BoxValue>> &&entries) override;
    void deleteKey(const Key &key) override;
    void deleteAll(const std::vector<Key> &keys) override;

    void compact() override;
    void close() override;
    void deleteFromDisk() override;
    void dropKeptTexts() override;

    void setSyncEachBatch(bool on);
    // Called by the store when it goes away before this box object does.
    void detachFromOwner();

    StorageBackend &backendForTesting() { return *backend_; }
    std::size_t deletedEntriesForTesting() const;

private:
    void checkOpen() const;
    // A read takes the long texts the open kept (the state lock is held).
    Keystore &mutableKeystore() const { return const_cast<Keystore &>(keystore_); }
    void writeFrames(std::vector<Frame> frames);
    // Compacts; the write lock is held.
    void compactWriting();

    mutable std::mutex writeMutex_;
    mutable std::mutex mutex_; // the state lock
    std::string name_;
    BoxOwner *owner_;
    CompactionStrategy strategy_;
    std::unique_ptr<StorageBackend> backend_;
    Keystore keystore_;
    bool open_ = true;
};

} // namespace burrow
