#include "backend/buffered_file.h"
#include "backend/stop_points.h"
#include "backend/storage_backend.h"
#include "binary/binary_writer_impl.h"
#include "burrow/burrow_error.h"
#include "burrow/diagnostics.h"
#include "burrow/file_error.h"
#include "burrow/key.h"
#include "keystore/frame_helper.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace burrow {

namespace {

// Opening reads the data file in pieces of this size (more only for a longer frame), so the
// memory needed beyond the index does not grow with the file.
constexpr std::size_t kLoadChunk = 1 << 20;

std::uint32_t readLength(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Frames are applied to the index in runs sorted by key: inserting neighbours one after the
// other walks the same part of the skip list, which matters when a file's keys came in random
// order. The sort is stable, so the frames of one key still apply in file order, and the index
// and its garbage count end exactly as with file order.
// A run also ends after this many bytes of frames, so that large superseded values are
// dropped soon instead of all being held until the run ends.
constexpr std::size_t kSortRun = 8192;
constexpr std::size_t kSortRunBytes = std::size_t{1} << 20;

void applyInKeyOrder(std::vector<Frame> &frames, Keystore &keystore)
{
    const auto byKey = [](const Frame &a, const Frame &b) {
        return defaultKeyComparator(a.key, b.key) < 0;
    };
    if (!std::is_sorted(frames.begin(), frames.end(), byKey)) {
        std::stable_sort(frames.begin(), frames.end(), byKey);
    }
    for (Frame &frame : frames) {
        keystore.insert(std::move(frame), false);
    }
    frames.clear();
}

BurrowError unexpectedEof()
{
    return BurrowError("Could not compact box: Unexpected EOF.");
}

// The keystore's frames in file order.
std::vector<const Frame *> framesByOffset(Keystore &keystore)
{
    std::vector<const Frame *> frames;
    frames.reserve(keystore.length());
    for (auto it = keystore.index().begin(); it != keystore.index().end(); ++it) {
        frames.push_back(&it.value());
    }
    std::sort(frames.begin(), frames.end(),
              [](const Frame *a, const Frame *b) { return a->offset < b->offset; });
    return frames;
}

} // namespace

StorageBackendVm::StorageBackendVm(io::FileSystem &fs, std::filesystem::path folder,
                                   std::filesystem::path data, std::filesystem::path compaction,
                                   std::unique_ptr<io::FileLock> lock, BackendOptions options)
    : fs_(fs)
    , folder_(std::move(folder))
    , dataPath_(std::move(data))
    , compactionPath_(std::move(compaction))
    , lock_(std::move(lock))
    , options_(options)
{
    open();
}

StorageBackendVm::~StorageBackendVm()
{
    close();
}

void StorageBackendVm::open()
{
    file_ = fs_.open(dataPath_, io::OpenMode::ReadWrite);
    writeOffset_ = file_->size();
}

void StorageBackendVm::closeHandles()
{
    file_.reset();
}

void StorageBackendVm::initialize(const TypeRegistry &registry, Keystore &keystore)
{
    registry_ = &registry;
    const std::uint64_t fileSize = file_->size();

    // Parse piece by piece: a frame cut by the end of a piece is moved to the front of the
    // buffer and completed by the next read.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kLoadChunk)));
    std::uint64_t base = 0; // file offset of buffer[0]
    std::size_t valid = 0;
    std::uint64_t fileRead = 0;
    std::int64_t recovery = -1;
    std::vector<Frame> pending;
    std::size_t pendingBytes = 0;
    pending.reserve(kSortRun);
    while (fileRead < fileSize || valid > 0) {
        const std::size_t read =
            fileRead < fileSize
                ? file_->readAt(fileRead, std::as_writable_bytes(std::span(buffer).subspan(valid)))
                : 0;
        fileRead += read;
        valid += read;
        const bool atEnd = fileRead >= fileSize || read == 0;

        const auto piece = std::span<const std::uint8_t>(buffer).first(valid);
        const std::int64_t bad = forEachFrame(piece, registry, [&](Frame &&frame) {
            frame.offset += static_cast<std::int64_t>(base);
            if (frame.value.kind() == BoxValue::Kind::String &&
                frame.value.as<std::string>().size() >= kOnDiskTextMin) {
                // Read from the file when asked for (once the kept copy is taken).
                if (!options_.keepLongTexts) {
                    frame.value = BoxValue();
                }
                frame.onDisk = true;
            }
            pendingBytes += frame.length;
            pending.push_back(std::move(frame));
            if (pending.size() == kSortRun || pendingBytes >= kSortRunBytes) {
                applyInKeyOrder(pending, keystore);
                pendingBytes = 0;
            }
        });
        if (bad < 0) {
            base += valid;
            valid = 0;
            if (atEnd) {
                break;
            }
            continue;
        }

        const auto cut = static_cast<std::size_t>(bad);
        const std::size_t rest = valid - cut;
        const std::uint64_t at = base + cut;
        std::size_t needed = 4;
        if (rest >= 4) {
            const std::uint32_t length = readLength(piece.data() + cut);
            // Bad for good: too short, beyond the end of the file, or whole and still refused.
            if (length < 8 || at + length > fileSize || rest >= length) {
                recovery = static_cast<std::int64_t>(at);
                break;
            }
            needed = length;
        }
        if (atEnd) {
            recovery = static_cast<std::int64_t>(at);
            break;
        }
        std::memmove(buffer.data(), buffer.data() + cut, rest);
        base = at;
        valid = rest;
        if (buffer.size() < needed) {
            buffer.resize(needed);
        }
    }

    applyInKeyOrder(pending, keystore);
    settleLoadedEnd(recovery, fileSize);
}

void StorageBackendVm::settleLoadedEnd(std::int64_t recovery, std::uint64_t fileSize)
{
    if (recovery >= 0) {
        diagnose("Recovering corrupted box.");
        file_->truncate(static_cast<std::uint64_t>(recovery));
        // The cut must be on the disk before anything is appended behind it.
        file_->sync();
        writeOffset_ = static_cast<std::uint64_t>(recovery);
    } else {
        writeOffset_ = fileSize;
    }
}

EncodedFrames StorageBackendVm::encodeFrames(std::vector<Frame> &frames)
{
    assert(registry_ != nullptr);
    // Room for the short texts up front, so that a batch of many takes one buffer instead of
    // several doublings; long ones stay in their frames.
    std::size_t expected = 4096;
    for (const Frame &frame : frames) {
        expected += 64;
        if (frame.value.kind() == BoxValue::Kind::String) {
            const std::size_t size = frame.value.as<std::string>().size();
            expected += size < kInPlaceTextMin ? size : 0;
        }
    }
    BinaryWriterImpl writer(*registry_, expected);
    std::vector<std::pair<std::uint32_t, std::int64_t>> placed;
    placed.reserve(frames.size());
    for (const Frame &frame : frames) {
        const auto start = static_cast<std::int64_t>(writer.size() + writer.inPlaceBytes());
        const std::uint32_t length = writer.writeFrame(frame, kInPlaceTextMin);
        placed.emplace_back(length, static_cast<std::int64_t>(writeOffset_) + start);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].length = placed[i].first;
        frames[i].offset = placed[i].second;
    }
    EncodedFrames encoded;
    encoded.size = writer.size() + writer.inPlaceBytes();
    encoded.inPlace = writer.inPlaceTexts();
    encoded.bytes = std::move(writer).takeBytes();
    return encoded;
}

void StorageBackendVm::writeEncoded(const EncodedFrames &encoded)
{
    if (!file_) {
        throw BurrowError("The box's file is not open.");
    }
    checkFileUnchanged();
    if (truncatePending_) {
        file_->truncate(writeOffset_);
        truncatePending_ = false;
    }
    // The encoded bytes cut where the texts go in.
    std::vector<std::span<const std::byte>> pieces;
    pieces.reserve(2 * encoded.inPlace.size() + 1);
    const auto bytes = std::as_bytes(std::span(encoded.bytes));
    std::size_t from = 0;
    for (const auto &text : encoded.inPlace) {
        pieces.push_back(bytes.subspan(from, text.at - from));
        pieces.push_back(std::as_bytes(text.bytes));
        from = text.at;
    }
    pieces.push_back(bytes.subspan(from));
    try {
        // Always at the write offset: after a failed batch the next one overwrites what the
        // failed one left, which an append-mode handle would not.
        file_->writeAtV(writeOffset_, pieces);
        if (options_.syncEachBatch) {
            file_->sync();
        }
    } catch (...) {
        truncateBack();
        throw;
    }
    writeOffset_ += encoded.size;
}

BoxValue StorageBackendVm::readValue(const Frame &frame) const
{
    if (!file_) {
        throw BurrowError("The box's file is not open.");
    }
    const auto damaged = [&] {
        return BurrowError("The value of " + keyToString(frame.key) +
                           " cannot be read: the box's file " + dataPath_.string() +
                           " no longer holds it whole (it was damaged or cut short).");
    };
    if (frame.offset < 0 || frame.length < kMinFrameLength) {
        throw damaged();
    }
    std::vector<std::uint8_t> bytes(frame.length);
    std::size_t read = 0;
    try {
        read = file_->readAt(static_cast<std::uint64_t>(frame.offset),
                             std::as_writable_bytes(std::span(bytes)));
    } catch (const FileError &) {
        throw damaged();
    }
    if (read != bytes.size()) {
        throw damaged();
    }
    std::optional<Frame> found;
    std::int64_t bad = 0;
    try {
        bad = forEachFrame(bytes, *registry_, [&](Frame &&f) { found = std::move(f); });
    } catch (const BurrowError &) {
        throw damaged();
    }
    if (bad >= 0 || !found || found->deleted || found->onDisk || !(found->key == frame.key)) {
        throw damaged();
    }
    return std::move(found->value);
}

void StorageBackendVm::checkFileUnchanged()
{
    // Another program may have deleted the data file, put another file (an older copy) in its
    // place or cut it. A write into the old descriptor would go to a file nobody reads any
    // more, and one past a cut would leave a hole that ends the file at the next open: nothing
    // is written, and the box says why. Its own compaction reopens the file by its name, so it
    // passes.
    const std::optional<std::uint64_t> size = file_->sizeIfNamedBy(dataPath_);
    if (!size) {
        throw BurrowError("The box's file " + io::displayPath(dataPath_) +
                          " was deleted, moved or replaced while the box was open; nothing was "
                          "written. Open the box again to use the file that is there now.");
    }
    // A failed write whose cut is still pending may have left bytes behind the write offset.
    if (*size < writeOffset_ || (*size > writeOffset_ && !truncatePending_)) {
        throw BurrowError("The box's file " + io::displayPath(dataPath_) +
                          " was changed while the box was open (it has " + std::to_string(*size) +
                          " bytes where the box wrote " + std::to_string(writeOffset_) +
                          "); nothing was written. Open the box again to use the file as it is "
                          "now.");
    }
}

void StorageBackendVm::truncateBack()
{
    // Part of a failed batch may be in the file; cut it away now, so that a later open does
    // not stop at it and drop every batch written after it.
    try {
        file_->truncate(writeOffset_);
    } catch (...) {
        truncatePending_ = true;
    }
}

void StorageBackendVm::copyLiveFrames(const std::vector<const Frame *> &frames, io::File &target)
{
    BufferedFileReader reader(*file_);
    BufferedFileWriter writer(target);
    // A frame longer than the reader's buffer goes across in slices of one buffer, read and
    // written straight: a box whose values are tens of megabytes is compacted without holding
    // (and first filling) a buffer the size of each.
    std::unique_ptr<std::uint8_t[]> slice;
    for (const Frame *frame : frames) {
        if (frame->offset < 0) {
            continue;
        }
        const auto offset = static_cast<std::uint64_t>(frame->offset);
        if (offset < reader.offset()) {
            throw unexpectedEof();
        }
        reader.skipAhead(offset - reader.offset());
        if (frame->length > BufferedFileReader::kDefaultBufferSize) {
            if (!slice) {
                slice = std::make_unique_for_overwrite<std::uint8_t[]>(kCompactionSlice);
            }
            for (std::uint64_t done = 0; done < frame->length;) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kCompactionSlice, frame->length - done));
                const std::span<std::uint8_t> bytes(slice.get(), n);
                if (file_->readAt(offset + done, std::as_writable_bytes(bytes)) != n) {
                    throw unexpectedEof();
                }
                writer.writeThrough(bytes);
                done += n;
            }
            reader.skipAhead(frame->length);
            continue;
        }
        if (reader.remainingInBuffer() < frame->length &&
            reader.loadBytes(frame->length) < frame->length) {
            throw unexpectedEof();
        }
        writer.write(reader.viewBytes(frame->length));
    }
    writer.flush();
}

void StorageBackendVm::compact(Keystore &keystore)
{
    if (compactionDisabled_ || !file_) {
        return;
    }
    const std::vector<const Frame *> frames = framesByOffset(keystore);

    // 1. Write the live frames to the compaction file and make it durable. Any failure leaves
    //    the data file as it was; the compaction file is removed so it cannot come back.
    try {
        auto target = fs_.open(compactionPath_, io::OpenMode::CreateTruncate);
        internal::reachStopPoint("compaction-started");
        copyLiveFrames(frames, *target);
        internal::reachStopPoint("compaction-copied");
        target->sync();
        internal::reachStopPoint("compaction-synced");
    } catch (...) {
        compactionDisabled_ = true;
        try {
            fs_.remove(compactionPath_);
        } catch (...) {
        }
        throw;
    }

    // 2. Replace the data file. Windows refuses to replace an open file, and scanners and sync
    //    clients hold files open for a moment, so a refused rename is retried.
    closeHandles();
    std::exception_ptr renameError;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        try {
            fs_.rename(compactionPath_, dataPath_);
            renameError = nullptr;
            break;
        } catch (const FileError &) {
            renameError = std::current_exception();
            if (attempt + 1 < kRenameAttempts) {
                fs_.pauseBeforeRetry(attempt);
            }
        }
    }
    if (renameError) {
        // The data file is untouched: go on writing to it, without compaction this session.
        compactionDisabled_ = true;
        try {
            fs_.remove(compactionPath_);
        } catch (...) {
        }
        open();
        std::rethrow_exception(renameError);
    }
    internal::reachStopPoint("compaction-renamed");

    // 3. Make the rename durable, then carry on with the new file.
    std::exception_ptr folderError;
    try {
        fs_.syncDirectory(folder_);
    } catch (...) {
        folderError = std::current_exception();
    }
    open();
    std::uint64_t offset = 0;
    for (const Frame *frame : frames) {
        if (frame->offset < 0) {
            continue;
        }
        // The index owns its frames; compaction changes only where they sit in the file.
        auto *moved = const_cast<Frame *>(frame);
        moved->offset = static_cast<std::int64_t>(offset);
        offset += moved->length;
    }
    assert(offset == writeOffset_);
    internal::reachStopPoint("compaction-finished");
    if (folderError) {
        std::rethrow_exception(folderError);
    }
}

void StorageBackendVm::close()
{
    closeHandles();
    if (lock_) {
        lock_->releaseAndDelete();
        lock_.reset();
    }
}

void StorageBackendVm::deleteFromDisk()
{
    closeHandles();
    std::exception_ptr error;
    try {
        // The compaction file first: left behind, it would bring the deleted data back as the
        // data file at the next open.
        fs_.remove(compactionPath_);
        fs_.remove(dataPath_);
        fs_.syncDirectory(folder_);
    } catch (...) {
        error = std::current_exception();
    }
    if (lock_) {
        lock_->releaseAndDelete();
        lock_.reset();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace burrow
