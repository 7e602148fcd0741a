/*
 * Implements the file layer on POSIX calls and hands it out as one shared object. Opening yields a
 * file object that owns its descriptor and passes an explicit offset with each read and write, so
 * no seek position is involved. Interrupted reads, writes, truncations, opens and lock calls are
 * repeated, and other failures become a FileError built from errno. Locking ties a flock to the
 * file's inode and then checks that the path still leads to that inode, because a releasing holder
 * deletes the lock file.
 */
#ifndef _WIN32

#include "io/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace burrow::io {

namespace {

[[noreturn]] void fail(const std::string &operation, const std::filesystem::path &path)
{
    // errno is copied first, since strerror and building the exception may change it. A caller
    // that closes a descriptor before coming here has to put the saved code back into errno.
    const int code = errno;
    throw FileError(operation, path, code, std::strerror(code));
}

class PosixFile final : public File
{
public:
    // Takes ownership of the descriptor, which the destructor closes. The path serves error
    // messages only and goes stale when the file is renamed.
    PosixFile(int fd, std::filesystem::path path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    ~PosixFile() override { ::close(fd_); }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override
    {
        std::size_t done = 0;
        // pread may return less than asked for before the end of the file, so only a result of 0
        // ends the loop early. Asking for 100 bytes at offset 40 of a 90-byte file gets 50, then
        // 0, and returns 50.
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Cannot read file", path_);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Cannot write to file", path_);
            }
            // After a short write the loop goes on with the rest, at an offset moved by the same
            // amount.
            done += static_cast<std::size_t>(n);
        }
    }

    void writeAtV(std::uint64_t offset, std::span<const std::span<const std::byte>> pieces) override
    {
        // A private list, because a short write below changes its entries while the caller's spans
        // must stay as they are.
        std::vector<iovec> vectors;
        vectors.reserve(pieces.size());
        for (const auto &piece : pieces) {
            if (!piece.empty()) {
                // iov_base is a non-const pointer since readv shares the type; pwritev only reads
                // through it, so the const_cast modifies nothing.
                vectors.push_back(iovec{const_cast<std::byte *>(piece.data()), piece.size()});
            }
        }
        std::size_t first = 0;
        while (first < vectors.size()) {
            // The system refuses more than IOV_MAX entries in one call, so a longer list takes
            // several rounds, each starting at the first unfinished entry.
            const int count =
                static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
            const ssize_t n =
                ::pwritev(fd_, vectors.data() + first, count, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Cannot write to file", path_);
            }
            // A short write: step over what was written and go on from there.
            auto left = static_cast<std::size_t>(n);
            offset += left;
            // Pieces of 4, 6 and 5 bytes with 7 written: the first is finished and leaves 3, so
            // the second now starts 3 bytes further on with 3 bytes to go, and the offset has
            // grown by 7.
            while (first < vectors.size() && left >= vectors[first].iov_len) {
                left -= vectors[first].iov_len;
                ++first;
            }
            if (left > 0) {
                vectors[first].iov_base = static_cast<std::byte *>(vectors[first].iov_base) + left;
                vectors[first].iov_len -= left;
            }
        }
    }

    void truncate(std::uint64_t size) override
    {
        while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) {
                fail("Cannot truncate file", path_);
            }
        }
    }

    void sync() override
    {
#if defined(__APPLE__)
        // On Apple systems a plain fsync may leave data in the drive's own cache; F_FULLFSYNC asks
        // the drive to write that out too.
        const int rc = ::fcntl(fd_, F_FULLFSYNC);
#else
        const int rc = ::fdatasync(fd_);
#endif
        if (rc != 0) {
            fail("Cannot flush file", path_);
        }
    }

    std::uint64_t size() override
    {
        struct stat st
        {
        };
        if (::fstat(fd_, &st) != 0) {
            fail("Cannot get the size of file", path_);
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::optional<std::uint64_t> sizeIfNamedBy(const std::filesystem::path &path) override
    {
        struct stat open
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd_, &open) != 0) {
            fail("Cannot get the size of file", path_);
        }
        if (::stat(path.c_str(), &named) != 0) {
            // Either code means that the name leads nowhere, which is an answer. Other errors
            // leave the question open, so they throw.
            if (errno == ENOENT || errno == ENOTDIR) {
                return std::nullopt;
            }
            fail("Cannot look up file", path);
        }
        // A deleted file keeps its inode while it is open: the link count tells.
        if (open.st_nlink == 0 || named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(open.st_size);
    }

private:
    int fd_;
    std::filesystem::path path_;
};

class PosixLock final : public FileLock
{
public:
    // Expects a descriptor that already holds the flock and takes ownership of it.
    PosixLock(int fd, std::filesystem::path path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    ~PosixLock() override { releaseAndDelete(); }

    // Results of the system calls are ignored, as nothing may be thrown here. The destructor runs
    // this as well, so a lock that is simply dropped also deletes its file.
    void releaseAndDelete() noexcept override
    {
        if (fd_ < 0) {
            return;
        }
        // Delete while still holding the lock: another process that opens the name afterwards
        // gets a new file, and one that opened the old file finds that the name has moved on.
        ::unlink(path_.c_str());
        ::close(fd_); // releases the lock
        // Marks the lock as released, so that the destructor after an explicit call neither
        // deletes a successor's lock file nor closes a reused descriptor number.
        fd_ = -1;
    }

private:
    int fd_;
    std::filesystem::path path_;
};

// Has no fields, so the shared instance carries no state between calls. Creating folders and
// pausing before a retry come from the base class.
class PosixFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open(const std::filesystem::path &path, OpenMode mode) override
    {
        // Keeps the descriptor from leaking into programs started through exec.
        int flags = O_CLOEXEC;
        switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateOrOpen:
            flags |= O_RDWR | O_CREAT;
            break;
        case OpenMode::CreateTruncate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        }
        int fd;
        do {
            // The mode counts only when the file is created, and the process umask is taken off
            // it.
            fd = ::open(path.c_str(), flags, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            fail("Cannot open file", path);
        }
        return std::make_unique<PosixFile>(fd, path);
    }

    bool exists(const std::filesystem::path &path) override
    {
        struct stat st
        {
        };
        // Each stat failure reads as absent, whether the name is missing or a folder on the way
        // cannot be searched. A folder at the path counts as existing.
        return ::stat(path.c_str(), &st) == 0;
    }

    void rename(const std::filesystem::path &from, const std::filesystem::path &to) override
    {
        // rename replaces an existing target atomically, but only within one file system; across
        // two it fails and nothing is copied.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            fail("Cannot rename file to '" + displayPath(to) + "'", from);
        }
    }

    void remove(const std::filesystem::path &path) override
    {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            fail("Cannot delete file", path);
        }
    }

    void syncDirectory(const std::filesystem::path &path) override
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail("Cannot open directory", path);
        }
        const int rc = ::fsync(fd);
        // Saved before close, which may overwrite errno; it has a meaning only when rc is not 0.
        const int code = errno;
        ::close(fd);
        // Some file systems cannot sync a directory at all; their renames are as durable as
        // they get.
        if (rc != 0 && code != EINVAL && code != ENOTSUP) {
            errno = code;
            fail("Cannot flush directory", path);
        }
    }

    std::unique_ptr<FileLock> lockExclusive(const std::filesystem::path &path) override
    {
        // The second round serves one case: we opened the file just before its holder deleted it,
        // then locked the orphan. Opening again creates or finds the file that has the name now.
        // Losing this race twice is reported as a held lock.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int fd;
            do {
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                fail("Cannot open file", path);
            }
            // flock locks belong to the open file description, so a second open in this
            // process is refused as well, and closing an unrelated descriptor of the same file
            // does not drop the lock (both are wrong with classic fcntl locks).
            int rc;
            do {
                // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for
                // the holder.
                rc = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                const int code = errno;
                ::close(fd);
                if (code == EWOULDBLOCK) {
                    throw FileError::lockHeld(path);
                }
                errno = code;
                fail("Cannot lock file", path);
            }
            // The holder before us deletes the file while holding the lock; when we locked
            // such a deleted file, the name now belongs to another file (or to none).
            struct stat locked
            {
            };
            struct stat named
            {
            };
            if (::fstat(fd, &locked) != 0) {
                const int code = errno;
                ::close(fd);
                errno = code;
                fail("Cannot lock file", path);
            }
            // A failed stat counts as a mismatch too, since the name may just have been deleted.
            // Device and inode have to agree, as inode numbers repeat across file systems.
            if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
                named.st_ino == locked.st_ino) {
                // The descriptor stays open and passes to the lock object; closing it here would
                // drop the flock.
                return std::make_unique<PosixLock>(fd, path);
            }
            ::close(fd);
        }
        throw FileError::lockHeld(path);
    }
};

} // namespace

FileSystem &osFileSystem()
{
    // Built on the first call; the language makes that initialization thread-safe.
    static PosixFileSystem fs;
    return fs;
}

} // namespace burrow::io

#endif // !_WIN32
