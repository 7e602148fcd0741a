// Which preference file the store's values came from, so that a read can
// tell whether another writer has replaced it since.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace platform::Internal {

// On POSIX systems: the file itself, kept open so that its inode cannot be
// given to another file. Every writer replaces the file by a rename, so the
// path still names the same inode (with the same size and change time)
// exactly when nobody has written since. Elsewhere: the size and hash of its
// bytes, which are read again to compare.
class FileIdentity
{
public:
    FileIdentity() = default;
    FileIdentity(const FileIdentity &) = delete;
    FileIdentity &operator=(const FileIdentity &) = delete;
    ~FileIdentity();

    void forget();

#ifdef Q_OS_UNIX
    // Takes over fd, the open file the values were read from or written to.
    void keep(int fd);

    // Whether the path names the kept file, unchanged.
    [[nodiscard]] bool isCurrent(const QString &path) const;
#else
    void keepBytes(std::size_t size, std::size_t hash);

    [[nodiscard]] bool holds(std::string_view bytes) const;
#endif

    // After a write, with the lock file still held: the file now on the
    // path is the one just written.
    void keepWritten(const QString &path);

private:
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::size_t m_size = 0;
    std::size_t m_hash = 0;
#endif
    bool m_hashKnown = false;
};

} // namespace platform::Internal
