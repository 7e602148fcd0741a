#include "box/box_impl.h"

#include "burrow/burrow_error.h"
#include "registry/type_registry.h"

#include <algorithm>
#include <optional>

namespace burrow {

BoxImpl::BoxImpl(std::string name, BoxOwner &owner, CompactionStrategy strategy,
                 std::unique_ptr<StorageBackend> backend)
    : name_(std::move(name))
    , owner_(&owner)
    , strategy_(std::move(strategy))
    , backend_(std::move(backend))
{
}

BoxImpl::~BoxImpl() = default; // the backend releases the files and the lock

void BoxImpl::initialize()
{
    std::lock_guard write(writeMutex_);
    std::lock_guard lock(mutex_);
    backend_->initialize(owner_->boxTypeRegistry(), keystore_);
}

bool BoxImpl::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

void BoxImpl::checkOpen() const
{
    if (!open_) {
        throw BurrowError("Box has already been closed.");
    }
}

BoxValue BoxImpl::get(const Key &key) const
{
    return get(key, BoxValue());
}

BoxValue BoxImpl::get(const Key &key, const BoxValue &defaultValue) const
{
    {
        std::lock_guard lock(mutex_);
        checkOpen();
        const Frame *frame = keystore_.get(key);
        if (frame == nullptr || !frame->onDisk) {
            return frame ? frame->value : defaultValue;
        }
        // The copy the open kept: the first read takes it, later ones read the file.
        if (std::optional<BoxValue> kept = mutableKeystore().takeKeptText(key)) {
            return std::move(*kept);
        }
    }
    // A long text left in the file: read while no write or compaction moves it.
    std::lock_guard write(writeMutex_);
    std::lock_guard lock(mutex_);
    checkOpen();
    const Frame *frame = keystore_.get(key);
    if (frame == nullptr || !frame->onDisk) {
        return frame ? frame->value : defaultValue;
    }
    return backend_->readValue(*frame);
}

void BoxImpl::dropKeptTexts()
{
    std::lock_guard lock(mutex_);
    keystore_.dropKeptTexts();
}

bool BoxImpl::containsKey(const Key &key) const
{
    std::lock_guard lock(mutex_);
    checkOpen();
    return keystore_.containsKey(key);
}

std::vector<Key> BoxImpl::keys() const
{
    std::lock_guard lock(mutex_);
    checkOpen();
    return keystore_.getKeys();
}

std::size_t BoxImpl::length() const
{
    std::lock_guard lock(mutex_);
    checkOpen();
    return keystore_.length();
}

void BoxImpl::put(const Key &key, const BoxValue &value)
{
    std::vector<Frame> frames;
    frames.push_back(Frame::put(key, value));
    writeFrames(std::move(frames));
}

void BoxImpl::put(const Key &key, BoxValue &&value)
{
    std::vector<Frame> frames;
    frames.push_back(Frame::put(key, std::move(value)));
    writeFrames(std::move(frames));
}

void BoxImpl::putAll(const std::vector<std::pair<Key, BoxValue>> &entries)
{
    std::vector<Frame> frames;
    frames.reserve(entries.size());
    for (const auto &[key, value] : entries) {
        frames.push_back(Frame::put(key, value));
    }
    writeFrames(std::move(frames));
}

void BoxImpl::putAll(std::vector<std::pair<Key, BoxValue>> &&entries)
{
    std::vector<Frame> frames;
    frames.reserve(entries.size());
    for (auto &[key, value] : entries) {
        frames.push_back(Frame::put(std::move(key), std::move(value)));
    }
    entries.clear();
    writeFrames(std::move(frames));
}

void BoxImpl::deleteKey(const Key &key)
{
    std::vector<Frame> frames;
    frames.push_back(Frame::deletion(key));
    writeFrames(std::move(frames));
}

void BoxImpl::deleteAll(const std::vector<Key> &keys)
{
    std::vector<Frame> frames;
    frames.reserve(keys.size());
    for (const Key &key : keys) {
        frames.push_back(Frame::deletion(key));
    }
    writeFrames(std::move(frames));
}

void BoxImpl::writeFrames(std::vector<Frame> frames)
{
    std::lock_guard write(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        checkOpen();
        if (frames.empty()) {
            return;
        }
        for (const Frame &frame : frames) {
            checkKey(frame.key);
        }
        // Deletions of absent keys only: nothing changes, nothing is written.
        if (std::none_of(frames.begin(), frames.end(), [this](const Frame &frame) {
                return !frame.deleted || keystore_.containsKey(frame.key);
            })) {
            return;
        }
    }
    // Encoding first: a value that cannot be stored fails the call before anything changes.
    // The encoded batch points into the frames' long texts, so the frames move into the index
    // only once the file has them; a failed write leaves the index as it was. Reads go on
    // meanwhile: only writes wait for the file.
    const EncodedFrames encoded = backend_->encodeFrames(frames);
    backend_->writeEncoded(encoded);
    CompactionStats stats;
    {
        std::lock_guard lock(mutex_);
        std::vector<Key> written;
        written.reserve(frames.size());
        for (const Frame &frame : frames) {
            written.push_back(frame.key);
        }
        if (keystore_.beginTransaction(std::move(frames))) {
            keystore_.commitTransaction();
        }
        // The file holds them now: long texts are read from there when asked.
        for (const Key &key : written) {
            keystore_.leaveLongTextOnDisk(key, StorageBackend::kOnDiskTextMin);
        }
        stats = CompactionStats{keystore_.length(), keystore_.deletedEntries(),
                                keystore_.liveBytes(), backend_->dataSize()};
    }
    if (strategy_ && strategy_(stats)) {
        compactWriting();
    }
}

void BoxImpl::compact()
{
    std::lock_guard write(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        checkOpen();
    }
    compactWriting();
}

// With the write lock held, so the index changes under nobody: the copy reads the current
// frames without the state lock, and reads of the box go on meanwhile. Only the frames'
// offsets change, which reads never look at.
void BoxImpl::compactWriting()
{
    // Deletion frames of absent keys are garbage without being counted: the bytes tell too.
    const bool garbage =
        keystore_.deletedEntries() != 0 || backend_->dataSize() > keystore_.liveBytes();
    if (backend_->supportsCompaction() && garbage) {
        backend_->compact(keystore_);
    }
    std::lock_guard lock(mutex_);
    keystore_.resetDeletedEntries();
}

void BoxImpl::close()
{
    BoxOwner *owner = nullptr;
    {
        std::lock_guard write(writeMutex_); // after the write in progress, if any
        std::lock_guard lock(mutex_);
        if (!open_) {
            return;
        }
        open_ = false;
        keystore_.close();
        backend_->close();
        owner = owner_;
    }
    if (owner) {
        owner->unregisterBox(name_, this);
    }
}

void BoxImpl::deleteFromDisk()
{
    std::unique_lock write(writeMutex_);
    std::unique_lock lock(mutex_);
    BoxOwner *owner = owner_;
    if (!open_) {
        lock.unlock();
        write.unlock();
        if (!owner) {
            throw BurrowError("Box has already been closed.");
        }
        // This object no longer holds the box's lock: delete the way the store deletes a box
        // that is not open, taking the lock first.
        owner->deleteBoxFromDisk(name_);
        return;
    }
    open_ = false;
    keystore_.close();
    std::exception_ptr error;
    try {
        backend_->deleteFromDisk();
    } catch (...) {
        error = std::current_exception();
    }
    lock.unlock();
    write.unlock();
    if (owner) {
        owner->unregisterBox(name_, this);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void BoxImpl::setSyncEachBatch(bool on)
{
    std::lock_guard write(writeMutex_);
    if (auto *file = dynamic_cast<StorageBackendVm *>(backend_.get())) {
        file->setSyncEachBatch(on);
    }
}

void BoxImpl::detachFromOwner()
{
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
}

std::size_t BoxImpl::deletedEntriesForTesting() const
{
    std::lock_guard lock(mutex_);
    return keystore_.deletedEntries();
}

} // namespace burrow
