/*
 * Remembers which state of a file was last read or written, so that a later check can tell whether
 * it is still there. On POSIX it holds an open descriptor and compares it with the path; elsewhere
 * it compares the size and hash of the bytes. With nothing kept, the checks answer no.
 */
#include "file_identity.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include "file_bytes.h"

#include <functional>
#include <memory>
#endif

namespace platform::Internal {

FileIdentity::~FileIdentity()
{
    forget();
}

void FileIdentity::forget()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
#endif
    m_hashKnown = false;
}

#ifdef Q_OS_UNIX
// fd must not be the descriptor already kept, because forget() closes that one first.
void FileIdentity::keep(int fd)
{
    forget();
    m_fd = fd;
}

bool FileIdentity::isCurrent(const QString &path) const
{
    if (m_fd < 0) {
        return false;
    }
    struct stat kept = {};
    struct stat now = {};
    if (::fstat(m_fd, &kept) != 0 || ::stat(QFile::encodeName(path).constData(), &now) != 0) {
        return false;
    }
    // Device and inode reveal a replacement by rename, size and times a change in place.
    return kept.st_dev == now.st_dev && kept.st_ino == now.st_ino && kept.st_size == now.st_size &&
           kept.st_mtim.tv_sec == now.st_mtim.tv_sec &&
           kept.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
           kept.st_ctim.tv_sec == now.st_ctim.tv_sec && kept.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}
#else
void FileIdentity::keepBytes(std::size_t size, std::size_t hash)
{
    m_size = size;
    m_hash = hash;
    m_hashKnown = true;
}

bool FileIdentity::holds(std::string_view bytes) const
{
    // m_hashKnown tells "nothing kept" from an empty file, whose size is 0 like the initial
    // m_size.
    return m_hashKnown && bytes.size() == m_size && std::hash<std::string_view>{}(bytes) == m_hash;
}
#endif

void FileIdentity::keepWritten(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        keep(fd);
    } else {
        forget(); // read again next time
    }
#else
    // Forgetting first means that a failed open or read leaves nothing kept, so the next holds()
    // answers false.
    forget();
    QFile file(path);
    std::shared_ptr<const FileBytes> bytes;
    if (file.open(QIODevice::ReadOnly) && (bytes = FileBytes::read(file)) != nullptr) {
        const std::string_view read = bytes->view();
        keepBytes(read.size(), std::hash<std::string_view>{}(read));
    }
#endif
}

} // namespace platform::Internal
