#pragma once

#include "binary/binary_writer_impl.h"
#include "binary/frame.h"
#include "io/file_system.h"
#include "keystore/keystore.h"
#include "registry/type_registry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace burrow {

struct BackendOptions
{
    bool syncEachBatch = false;
    // initialize() keeps the long texts it reads in their frames (see Frame::onDisk).
    bool keepLongTexts = false;
};

// A batch of frames ready for the file: the encoded bytes and, between them, the large texts
// left in their frames (see BinaryWriterImpl::writeFrame).
struct EncodedFrames
{
    std::vector<std::uint8_t> bytes;
    std::vector<BinaryWriterImpl::InPlaceText> inPlace;
    std::uint64_t size = 0; // of the whole batch in the file
};

// The files of one open box: the data file, its lock, and compaction.
class StorageBackend
{
public:
    virtual ~StorageBackend() = default;

    // Texts at least this long are not kept in memory once the file holds them: the box reads
    // them from there when asked (one copy of a large value, not two).
    static constexpr std::size_t kOnDiskTextMin = 64 * 1024;

    virtual const std::filesystem::path &path() const = 0;
    virtual bool supportsCompaction() const { return true; }
    // The bytes of the data file that hold frames (where the next batch goes).
    virtual std::uint64_t dataSize() const = 0;
    // Loads the data file into the keystore, cutting a damaged tail away.
    virtual void initialize(const TypeRegistry &registry, Keystore &keystore) = 0;
    // Encodes the frames for the end of the file: sets each frame's length and offset and
    // returns the bytes. Large texts are not copied: the result points into the frames, which
    // must stay alive and unchanged until writeEncoded() returns. Throws (and changes nothing)
    // when a frame cannot be encoded.
    virtual EncodedFrames encodeFrames(std::vector<Frame> &frames) = 0;
    // Writes a batch encoded by encodeFrames() at the end of the file. All of it reaches the
    // file or, after a throw, none of it does.
    virtual void writeEncoded(const EncodedFrames &encoded) = 0;
    // The value of a frame left in the file (Frame::onDisk), read again and checked; throws a
    // BurrowError when the file no longer holds that frame whole.
    virtual BoxValue readValue(const Frame &frame) const = 0;
    // Rewrites the data file with only the keystore's current frames and gives them their new
    // offsets.
    virtual void compact(Keystore &keystore) = 0;
    virtual void close() = 0;
    virtual void deleteFromDisk() = 0;
};

// The file backend of the box store.
class StorageBackendVm final : public StorageBackend
{
public:
    StorageBackendVm(io::FileSystem &fs, std::filesystem::path folder, std::filesystem::path data,
                     std::filesystem::path compaction, std::unique_ptr<io::FileLock> lock,
                     BackendOptions options);
    ~StorageBackendVm() override;

    const std::filesystem::path &path() const override { return dataPath_; }
    std::uint64_t dataSize() const override { return writeOffset_; }
    void initialize(const TypeRegistry &registry, Keystore &keystore) override;
    EncodedFrames encodeFrames(std::vector<Frame> &frames) override;
    void writeEncoded(const EncodedFrames &encoded) override;
    BoxValue readValue(const Frame &frame) const override;
    void compact(Keystore &keystore) override;
    void close() override;
    void deleteFromDisk() override;

    std::uint64_t writeOffset() const { return writeOffset_; }
    void setSyncEachBatch(bool on) { options_.syncEachBatch = on; }
    bool compactionDisabled() const { return compactionDisabled_; }

    // How often a refused rename is tried before compaction gives up for the session.
    static constexpr int kRenameAttempts = 5;
    // Texts at least this long go to the file from their frames, without a copy.
    static constexpr std::size_t kInPlaceTextMin = 16 * 1024;
    // Compaction copies a frame longer than its read buffer in slices of this many bytes.
    static constexpr std::size_t kCompactionSlice = 1 << 20;

private:
    void open();
    void closeHandles();
    // Throws when the data file was deleted, replaced or resized from outside since the box
    // last wrote it.
    void checkFileUnchanged();
    void truncateBack();
    // The end of initialize: a damaged tail (from recovery on) is cut away and synced, and
    // writing goes on at the end of what was read.
    void settleLoadedEnd(std::int64_t recovery, std::uint64_t fileSize);
    void copyLiveFrames(const std::vector<const Frame *> &frames, io::File &target);

    io::FileSystem &fs_;
    std::filesystem::path folder_;
    std::filesystem::path dataPath_;
    std::filesystem::path compactionPath_;
    std::unique_ptr<io::FileLock> lock_;
    BackendOptions options_;
    const TypeRegistry *registry_ = nullptr;
    std::unique_ptr<io::File> file_;
    std::uint64_t writeOffset_ = 0;
    // A failed write whose bytes could not be cut away yet; cut before the next write.
    bool truncatePending_ = false;
    bool compactionDisabled_ = false;
};

} // namespace burrow
