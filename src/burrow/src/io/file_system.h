#pragma once

#include "burrow/file_error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace burrow::io {

using burrow::FileError;

// The path as UTF-8 text for messages (path::string() would use the ANSI code page on Windows
// and throw for names it cannot represent).
std::string displayPath(const std::filesystem::path &path);

// One open file. Every read and write names its offset: there is no shared file position,
// so a rewind after a failed write can never be forgotten.
class File
{
public:
    virtual ~File() = default;

    // Reads up to out.size() bytes at the offset; returns how many were read (fewer only at the
    // end of the file).
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) = 0;
    // Writes all bytes at the offset or throws. After a throw an unknown prefix may have reached
    // the file; the caller truncates it away.
    virtual void writeAt(std::uint64_t offset, std::span<const std::byte> bytes) = 0;
    // Writes the pieces one after the other from the offset, as one write where the system has
    // a vectored write (pwritev); the same promise as writeAt.
    virtual void writeAtV(std::uint64_t offset, std::span<const std::span<const std::byte>> pieces);
    virtual void truncate(std::uint64_t size) = 0;
    // Makes the file's content durable (fdatasync / FlushFileBuffers).
    virtual void sync() = 0;
    virtual std::uint64_t size() = 0;
    // The file's size when `path` still names this open file; nothing once the file was deleted,
    // or renamed away or replaced under that name since it was opened. One look at the open
    // file and one at the name.
    [[nodiscard]] virtual std::optional<std::uint64_t>
    sizeIfNamedBy(const std::filesystem::path &path) = 0;
};

// An exclusive lock on a whole lock file, held until release() or destruction.
class FileLock
{
public:
    virtual ~FileLock() = default;
    // Deletes the lock file while the lock is still held, then releases it. Never throws.
    virtual void releaseAndDelete() noexcept = 0;
};

enum class OpenMode
{
    Read,          // existing file, read only
    ReadWrite,     // existing file, read and write
    CreateOrOpen,  // read and write, created when missing, content kept
    CreateTruncate // read and write, created when missing, emptied
};

// The file layer of the box store. All file access goes through it, so that tests can inject
// faults without touching anything else.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual std::unique_ptr<File> open(const std::filesystem::path &path, OpenMode mode) = 0;
    virtual bool exists(const std::filesystem::path &path) = 0;
    virtual void createDirectories(const std::filesystem::path &path);
    // Replaces `to` by `from` in one step.
    virtual void rename(const std::filesystem::path &from, const std::filesystem::path &to) = 0;
    // Deletes the file; a missing file is not an error.
    virtual void remove(const std::filesystem::path &path) = 0;
    // Makes created, renamed and deleted names in the folder durable. A no-op where the OS
    // has no such call.
    virtual void syncDirectory(const std::filesystem::path &path) = 0;
    // Opens (creating when missing, never truncating) the lock file and takes an exclusive
    // lock on it without waiting. Checks afterwards that the path still names the locked
    // file, retrying once when it was replaced meanwhile. Throws FileError with isLockHeld()
    // when another holder has it.
    virtual std::unique_ptr<FileLock> lockExclusive(const std::filesystem::path &path) = 0;
    // Waits before retrying an operation that may fail for a moment (a rename on a file that a
    // virus scanner or an indexer has open). Tests make it instant.
    virtual void pauseBeforeRetry(int attempt);
};

// The operating system's file layer.
FileSystem &osFileSystem();

// Reads the whole file from offset 0 into `buffer` (resized to fit), reusing its storage.
void readWholeFile(File &file, std::vector<std::uint8_t> &buffer);

} // namespace burrow::io
