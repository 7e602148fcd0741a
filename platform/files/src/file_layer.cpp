/*
 * Implements the file layer on the system's own calls, once for Windows and once for POSIX, and
 * turns their failures into StoredFileError with a readable reason. A durable replacement runs
 * createNew(), write(), flush(), sync(), close(), rename() and then syncFolder(). The order
 * matters on POSIX, where written bytes can wait in a buffer that only flush() or a later large
 * enough write empties; neither sync() nor close() does. One atomic pointer selects the layer that
 * current() hands out.
 */
#include "platform/file_layer.h"

#include <QFile>
#include <atomic>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// The reason of a system error in words that fit after "Cannot ...: ".
QString reasonFor(int code)
{
#ifdef Q_OS_WIN
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("the disk is full");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("permission denied");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("the disk is read-only");
    default:
        break;
    }
#else
    switch (code) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
#endif
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    default:
        break;
    }
#endif
    // Other codes get the system's own text, with its first letter lowered to fit after the colon:
    // "No such file" becomes "no such file". A text such as "I/O error" keeps its capital because
    // its second character is not a lower-case letter.
    QString text = qt_error_string(code);
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower()) {
        text[0] = text.at(0).toLower();
    }
    return text;
}

// Null stands for os(), so current() works without any setup.
std::atomic<FileLayer *> g_current{nullptr};

#ifdef Q_OS_WIN

std::wstring wide(const QString &path)
{
    // replace() changes the string in place, hence the copy of the caller's path.
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

class OsFile final : public WritableFile
{
public:
    OsFile(HANDLE handle, QString path)
        : m_handle(handle)
        , m_path(std::move(path))
    {
    }
    ~OsFile() override
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }

    void write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 1 GiB:
            // 2.5 GiB takes at least three calls.
            const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data(), chunk, &written, nullptr)) {
                throw StoredFileError::fromSystem(int(GetLastError()),
                                                  QStringLiteral("Cannot write %1").arg(m_path));
            }
            bytes.remove_prefix(written);
        }
    }
    // Writes go straight to the system.
    void flush() override {}
    void sync() override
    {
        if (!FlushFileBuffers(m_handle)) {
            throw StoredFileError::fromSystem(int(GetLastError()),
                                              QStringLiteral("Cannot sync %1").arg(m_path));
        }
    }
    void close() override
    {
        // The member is emptied before the call, so the destructor does not close the handle a
        // second time when this throws.
        const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        if (!CloseHandle(handle)) {
            throw StoredFileError::fromSystem(int(GetLastError()),
                                              QStringLiteral("Cannot close %1").arg(m_path));
        }
    }

private:
    HANDLE m_handle;
    QString m_path;
};

class OsFileLayer final : public FileLayer
{
public:
    // CREATE_NEW fails if the name exists, and the share mode of 0 keeps others from opening the
    // file until the handle is closed.
    std::unique_ptr<WritableFile> createNew(const QString &path, QFileDevice::Permissions) override
    {
        // The file takes the folder's access rules (the user's own folders
        // are the user's alone).
        const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw StoredFileError::fromSystem(int(GetLastError()),
                                              QStringLiteral("Cannot create %1").arg(path));
        }
        return std::make_unique<OsFile>(handle, path);
    }

    void rename(const QString &from, const QString &to) override
    {
        // MoveFileExW refuses an existing target without the replace flag. The write-through flag
        // makes it return only once the move is on the disk, which matters because syncFolder()
        // does nothing here.
        if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw StoredFileError::fromSystem(int(GetLastError()),
                                              QStringLiteral("Cannot replace %1").arg(to));
        }
    }

    void remove(const QString &path) noexcept override { DeleteFileW(wide(path).c_str()); }

    void syncFolder(const QString &) override {}
};

#else

class OsFile final : public WritableFile
{
public:
    OsFile(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~OsFile() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    void write(std::string_view bytes) override
    {
        // Buffered bytes must go out before newer ones to keep their order. With 60 KiB waiting, a
        // 10 KiB write flushes the 60 and then buffers the 10, so the buffer never holds more than
        // 64 KiB.
        if (m_buffer.size() + bytes.size() > kBufferSize) {
            flush();
        }
        // Data of at least a whole buffer skips the copy. Nothing older can still be waiting here:
        // any buffered byte would have pushed the sum over the limit and caused the flush above.
        if (bytes.size() >= kBufferSize) {
            writeAll(bytes);
        } else {
            m_buffer.append(bytes);
        }
    }

    void flush() override
    {
        writeAll(m_buffer);
        m_buffer.clear();
    }

    void sync() override
    {
        // Covers only what the system already has; bytes still in m_buffer need flush() first.
        if (::fsync(m_fd) != 0) {
            throw StoredFileError::fromSystem(errno, QStringLiteral("Cannot sync %1").arg(m_path));
        }
    }

    void close() override
    {
        // Giving up the descriptor first keeps the destructor from closing a number that the
        // system may have handed to another file by then.
        const int fd = std::exchange(m_fd, -1);
        // After EINTR the descriptor is gone all the same.
        if (::close(fd) != 0 && errno != EINTR) {
            throw StoredFileError::fromSystem(errno, QStringLiteral("Cannot close %1").arg(m_path));
        }
    }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    void writeAll(std::string_view bytes)
    {
        // write() may take only part of the data, so the loop drops what was taken and offers the
        // rest; a call interrupted by a signal before it took anything is simply repeated.
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A write that takes nothing without an error is a full disk.
                throw StoredFileError::fromSystem(n < 0 ? errno : ENOSPC,
                                                  QStringLiteral("Cannot write %1").arg(m_path));
            }
            bytes.remove_prefix(std::size_t(n));
        }
    }

    int m_fd;
    QString m_path;
    std::string m_buffer;
};

// Translates flag by flag instead of casting, since Qt's values differ from the system's:
// ReadOwner with WriteOwner gives 0400 | 0200 = 0600. The ReadUser, WriteUser and ExeUser flags
// have no entry and add nothing.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode;
}

class OsFileLayer final : public FileLayer
{
public:
    std::unique_ptr<WritableFile> createNew(const QString &path,
                                            QFileDevice::Permissions permissions) override
    {
        // O_EXCL makes an existing name an error, even a symbolic link. Passing the mode to open()
        // leaves no moment with wider permissions, and the process's umask can only take bits
        // away. O_CLOEXEC keeps the descriptor out of programs started later.
        int fd = -1;
        do {
            fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeOf(permissions));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            throw StoredFileError::fromSystem(errno, QStringLiteral("Cannot create %1").arg(path));
        }
        return std::make_unique<OsFile>(fd, path);
    }

    void rename(const QString &from, const QString &to) override
    {
        // The replacement is atomic, but both names must be on the same file system; otherwise the
        // call fails and this throws.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            throw StoredFileError::fromSystem(errno, QStringLiteral("Cannot replace %1").arg(to));
        }
    }

    void remove(const QString &path) noexcept override
    {
        ::unlink(QFile::encodeName(path).constData());
    }

    void syncFolder(const QString &folder) override
    {
        // A rename is recorded in the folder, not in the file, so the folder itself is opened and
        // synced.
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            throw StoredFileError::fromSystem(errno, QStringLiteral("Cannot open %1").arg(folder));
        }
        const int result = ::fsync(fd);
        // Saved at once, because close() may overwrite errno before the error is built.
        const int code = errno;
        ::close(fd);
        if (result != 0) {
            throw StoredFileError::fromSystem(code, QStringLiteral("Cannot sync %1").arg(folder));
        }
    }
};

#endif

} // namespace

// The text is stored as UTF-8, which message() relies on when it converts what() back.
StoredFileError::StoredFileError(const QString &message, QString reason, int systemCode)
    : std::runtime_error(message.toStdString())
    , m_reason(std::move(reason))
    , m_systemCode(systemCode)
{
}

StoredFileError StoredFileError::fromSystem(int code, const QString &doing)
{
    const QString reason = reasonFor(code);
    return StoredFileError(doing + QStringLiteral(": ") + reason, reason, code);
}

// A used-up quota (EDQUOT) does not count as a full disk here, although its reason reads much the
// same.
bool StoredFileError::diskFull() const
{
#ifdef Q_OS_WIN
    return m_systemCode == ERROR_DISK_FULL || m_systemCode == ERROR_HANDLE_DISK_FULL;
#else
    return m_systemCode == ENOSPC;
#endif
}

// On Windows this is just one of the two codes that diskFull() accepts, so test an error with
// diskFull() rather than by comparing codes.
int diskFullCode()
{
#ifdef Q_OS_WIN
    return ERROR_DISK_FULL;
#else
    return ENOSPC;
#endif
}

FileLayer &FileLayer::os()
{
    // Built on first use, which the language makes thread-safe; it holds no state, so threads can
    // share it.
    static OsFileLayer layer;
    return layer;
}

FileLayer &FileLayer::current()
{
    // Acquire pairs with the release in setCurrentForTesting(), so a thread that sees a new layer
    // also sees it fully constructed. The caller gets a plain reference, so the layer must outlive
    // whoever keeps it.
    FileLayer *layer = g_current.load(std::memory_order_acquire);
    return layer != nullptr ? *layer : os();
}

FileLayer *FileLayer::setCurrentForTesting(FileLayer *layer)
{
    // Swapping in one step returns exactly the pointer that was replaced, null for os(). Nested
    // overrides must be undone in reverse order for each to restore the right one.
    return g_current.exchange(layer, std::memory_order_acq_rel);
}

} // namespace platform
