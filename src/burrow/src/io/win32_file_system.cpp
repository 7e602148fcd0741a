/*
 * Implements the file layer on the Win32 API and hands it out as one shared object. File objects
 * own their handle and give each read and write its position through an OVERLAPPED structure, so
 * the handle's own file pointer is never relied on. Failures become a FileError with the system's
 * code and text. Whether a path still leads to an open file is decided by comparing volume serial
 * number and file index, both for size checks and after taking a lock, because a releasing holder
 * deletes the lock file.
 */
#ifdef _WIN32

#include "io/file_system.h"

#include <algorithm>
#include <windows.h>

namespace burrow::io {

namespace {

std::string lastErrorText(DWORD code)
{
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, as no arguments are given for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length > 0 && text ? std::string(text, length) : std::string();
    if (text) {
        LocalFree(text);
    }
    // System messages end in a line break, which would split the error text.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
        result.pop_back();
    }
    return result;
}

// The default code is fetched at the call. A caller that runs another API function after the
// failure saves the code first and passes it in, since that function may replace it.
[[noreturn]] void fail(const std::string &operation, const std::filesystem::path &path,
                       DWORD code = GetLastError())
{
    throw FileError(operation, path, static_cast<int>(code), lastErrorText(code));
}

// Every handle shares read, write and delete, so that a rename or delete of a box file by this
// process is not refused because of another handle of ours on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names a file independently of its path. The index is unique only within one volume, so the
// serial number has to match as well.
struct FileIdentity
{
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity &) const = default;
};

// On failure `out` is left as it was and the cause is still in GetLastError().
bool identityOf(HANDLE handle, FileIdentity &out)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Does not override writeAtV, so the pieces of a vectored write go out through writeAt one at a
// time.
class Win32File final : public File
{
public:
    // Takes ownership of the handle, which the destructor closes. The path serves error messages
    // only.
    Win32File(HANDLE handle, std::filesystem::path path)
        : handle_(handle)
        , path_(std::move(path))
    {
    }
    ~Win32File() override { CloseHandle(handle_); }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override
    {
        std::size_t done = 0;
        while (done < out.size()) {
            // The handle is opened without FILE_FLAG_OVERLAPPED, so the call still blocks until it
            // is done and the structure merely carries the position. That is split into 32-bit
            // halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
            OVERLAPPED at{};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            // ReadFile takes a 32-bit length, so larger requests go in steps of at most 1 GiB; 2.5
            // GiB takes three calls.
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(out.size() - done, std::size_t{1} << 30));
            DWORD read = 0;
            if (!ReadFile(handle_, out.data() + done, chunk, &read, &at)) {
                const DWORD code = GetLastError();
                // A read that starts at or past the end fails with this code when a position is
                // given, so it means the end of the file and not an error.
                if (code == ERROR_HANDLE_EOF) {
                    break;
                }
                fail("Cannot read file", path_, code);
            }
            if (read == 0) {
                break;
            }
            done += read;
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED at{};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            // The same 1 GiB limit per call as in readAt, for the same 32-bit length.
            const DWORD chunk = static_cast<DWORD>(
                std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data() + done, chunk, &written, &at)) {
                fail("Cannot write to file", path_);
            }
            done += written;
        }
    }

    void truncate(std::uint64_t size) override
    {
        // Sets the end of the file by value; SetEndOfFile would cut at the file pointer, which
        // would have to be moved there first. A size beyond the current end extends the file.
        FILE_END_OF_FILE_INFO info{};
        info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof(info))) {
            fail("Cannot truncate file", path_);
        }
    }

    void sync() override
    {
        // FlushFileBuffers needs write access, so this fails on a file opened with OpenMode::Read.
        if (!FlushFileBuffers(handle_)) {
            fail("Cannot flush file", path_);
        }
    }

    std::uint64_t size() override
    {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size)) {
            fail("Cannot get the size of file", path_);
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::optional<std::uint64_t> sizeIfNamedBy(const std::filesystem::path &path) override
    {
        BY_HANDLE_FILE_INFORMATION info{};
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandle(handle_, &info) ||
            !GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof(standard))) {
            fail("Cannot get the size of file", path_);
        }
        // A file deleted while open keeps its name until its last handle closes, with its
        // deletion pending, or has left its name already; a name replaced by a rename leads to
        // another file id.
        if (standard.DeletePending) {
            return std::nullopt;
        }
        // Access 0 is enough to query the identity and asks for neither reading nor writing.
        HANDLE probe = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Access denied is on this list because opening a name whose deletion is pending is
            // commonly refused that way. Other codes leave the question open and throw.
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                code == ERROR_ACCESS_DENIED || code == ERROR_DELETE_PENDING) {
                return std::nullopt;
            }
            fail("Cannot look up file", path, code);
        }
        FileIdentity named;
        const bool known = identityOf(probe, named);
        // Saved before CloseHandle can replace it; it has a meaning only when the identity could
        // not be read.
        const DWORD code = GetLastError();
        CloseHandle(probe);
        if (!known) {
            fail("Cannot look up file", path, code);
        }
        const FileIdentity open{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
        if (info.nNumberOfLinks == 0 || !(named == open)) {
            return std::nullopt;
        }
        // Joins the two halves: high 1 and low 5 give 4294967301. The numbers date from the query
        // at the top, before the name was looked up.
        return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }

private:
    HANDLE handle_;
    std::filesystem::path path_;
};

class Win32Lock final : public FileLock
{
public:
    // Expects a handle that already holds the lock and was opened with DELETE access, and takes
    // ownership of it.
    Win32Lock(HANDLE handle, std::filesystem::path path)
        : handle_(handle)
        , path_(std::move(path))
    {
    }
    ~Win32Lock() override { releaseAndDelete(); }

    // Results of the system calls are ignored, as nothing may be thrown here. The destructor runs
    // this as well, so a lock that is simply dropped also deletes its file.
    void releaseAndDelete() noexcept override
    {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return;
        }
        // Mark the file for deletion through our own handle while the lock is still held;
        // the name goes away when the handle closes.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        // This works only on a handle opened with DELETE access, which lockExclusive asks for.
        SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof(disposition));
        OVERLAPPED all{};
        // The range has to be exactly the one that was locked: from offset 0 with both length
        // halves at their maximum.
        UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &all);
        CloseHandle(handle_);
        // Marks the lock as released, so the destructor after an explicit call does not close the
        // handle a second time.
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
    std::filesystem::path path_;
};

class Win32FileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open(const std::filesystem::path &path, OpenMode mode) override
    {
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        switch (mode) {
        case OpenMode::Read:
            break;
        case OpenMode::ReadWrite:
            access |= GENERIC_WRITE;
            break;
        case OpenMode::CreateOrOpen:
            access |= GENERIC_WRITE;
            // OPEN_ALWAYS keeps the content of an existing file, while CREATE_ALWAYS below empties
            // it.
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::CreateTruncate:
            access |= GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            break;
        }
        HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // CreateFileW reports failure with this value and not with a null handle.
        if (handle == INVALID_HANDLE_VALUE) {
            fail("Cannot open file", path);
        }
        return std::make_unique<Win32File>(handle, path);
    }

    bool exists(const std::filesystem::path &path) override
    {
        // Each failure to read the attributes counts as absent; a folder at the path counts as
        // existing.
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    void rename(const std::filesystem::path &from, const std::filesystem::path &to) override
    {
        // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a
        // copy and a delete, which would not be one step.
        if (!MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fail("Cannot rename file to '" + displayPath(to) + "'", from);
        }
    }

    void remove(const std::filesystem::path &path) override
    {
        if (!DeleteFileW(path.c_str())) {
            const DWORD code = GetLastError();
            // A missing file or folder already is the wanted result.
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
                fail("Cannot delete file", path, code);
            }
        }
    }

    // Windows has no folder flush; MOVEFILE_WRITE_THROUGH makes the rename itself durable.
    void syncDirectory(const std::filesystem::path &) override {}

    std::unique_ptr<FileLock> lockExclusive(const std::filesystem::path &path) override
    {
        // A second round is for a holder that is just letting go: its file is either still pending
        // deletion or was deleted between our open and our lock.
        for (int attempt = 0; attempt < 2; ++attempt) {
            HANDLE handle =
                CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                const DWORD code = GetLastError();
                // A lock file that its holder has marked for deletion refuses new opens.
                if (code == ERROR_ACCESS_DENIED || code == ERROR_DELETE_PENDING) {
                    if (attempt == 0) {
                        // Waits 25 ms by default, time for the holder's handle to close and free
                        // the name.
                        pauseBeforeRetry(0);
                        continue;
                    }
                    throw FileError::lockHeld(path);
                }
                fail("Cannot open file", path, code);
            }
            OVERLAPPED all{};
            // Fails at once when another handle has the lock, even one of this process. The range
            // reaches far past the end of the file, which is allowed and lets an empty file be
            // locked.
            if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                            MAXDWORD, MAXDWORD, &all)) {
                const DWORD code = GetLastError();
                CloseHandle(handle);
                if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
                    throw FileError::lockHeld(path);
                }
                fail("Cannot lock file", path, code);
            }
            // The name must still lead to the file we locked (same volume and file id).
            FileIdentity locked;
            FileIdentity named;
            // Stays false when either identity cannot be read, so such a failure is treated like a
            // replaced file and leads to another round.
            bool same = false;
            if (identityOf(handle, locked)) {
                HANDLE probe = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
                if (probe != INVALID_HANDLE_VALUE) {
                    same = identityOf(probe, named) && named == locked;
                    CloseHandle(probe);
                }
            }
            if (same) {
                // The handle stays open and passes to the lock object, which unlocks and closes
                // it.
                return std::make_unique<Win32Lock>(handle, path);
            }
            OVERLAPPED unlockAll{};
            // Unlocks explicitly, since Windows does not promise how soon closing a handle frees
            // its locks, and the next round or another process may want this file at once.
            UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &unlockAll);
            CloseHandle(handle);
        }
        throw FileError::lockHeld(path);
    }
};

} // namespace

FileSystem &osFileSystem()
{
    // Built on the first call; the language makes that initialization thread-safe.
    static Win32FileSystem fs;
    return fs;
}

} // namespace burrow::io

#endif // _WIN32
