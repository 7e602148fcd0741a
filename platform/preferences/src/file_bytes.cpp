/*
 * Loads a whole file into memory and writes a whole file back. Loading a large file first tries
 * pages filled by pread and falls back to a plain readAll when that gives nothing; either way the
 * bytes are seen through one view that is valid as long as the object lives. Writing sends pieces
 * to a StoredFileWriter and commits at the end.
 */
#include "file_bytes.h"

#include "platform/stored_file_writer.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform::Internal {

FileBytes::FileBytes(QByteArray bytes)
    : m_bytes(std::move(bytes))
    , m_view(m_bytes.constData(), std::size_t(m_bytes.size()))
{
}

FileBytes::~FileBytes()
{
#ifdef Q_OS_UNIX
    if (m_mapped != nullptr) {
        ::munmap(m_mapped, m_mappedSize);
    }
#endif
}

std::shared_ptr<const FileBytes> FileBytes::read(QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::fstat(file.handle(), &info) == 0 && info.st_size >= off_t(kSharedTextMin)) {
        if (auto mapped = readPopulated(file.handle(), std::size_t(info.st_size))) {
            return mapped;
        }
    }
#endif
    // pread does not move the file position, so after a failed attempt above this still starts
    // where the file stood.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return nullptr;
    }
    return std::make_shared<const FileBytes>(std::move(bytes));
}

#ifdef Q_OS_UNIX
std::shared_ptr<const FileBytes> FileBytes::readPopulated(int fd, std::size_t size)
{
    // Anonymous memory rather than a mapping of the file: a file cut short later can neither
    // change these bytes nor raise SIGBUS.
    void *pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    // From here the object owns the pages, so the early returns below unmap them through its
    // destructor.
    std::shared_ptr<FileBytes> bytes(new FileBytes());
    bytes->m_mapped = pages;
    bytes->m_mappedSize = size;
    auto *out = static_cast<char *>(pages);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return nullptr;
        }
        done += std::size_t(n);
    }
    char extra = 0;
    if (::pread(fd, &extra, 1, off_t(size)) != 0) {
        return nullptr; // it grew while it was read
    }
    bytes->m_view = std::string_view(out, size);
    return bytes;
}
#endif

void writeFileBytes(const QString &path,
                    const std::function<void(const std::function<void(std::string_view)> &)> &body,
                    const std::function<void()> &started)
{
    StoredFileWriter file(path);
    if (started) {
        started();
    }
    body([&file](std::string_view piece) { file.write(piece); });
    // A throw from started or body skips this line, so the writer is destroyed without a commit.
    file.commit();
}

} // namespace platform::Internal
