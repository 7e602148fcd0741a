// The preference file's bytes: read whole in one go, written out whole
// through the stored-file writer.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::Internal {

// Files at least this long are read into pages made present at once, and
// entries at least this long stay in those bytes instead of being copied out.
inline constexpr std::size_t kSharedTextMin = 64 * 1024;

// A file's bytes in memory. On POSIX systems a large file is read into pages
// made present in one call, instead of one fault per page of a fresh buffer
// (which on some virtual machines costs more than reading the file).
class FileBytes
{
public:
    explicit FileBytes(QByteArray bytes);
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    [[nodiscard]] std::string_view view() const { return m_view; }

    // The whole of an open file; nothing when it cannot be read.
    static std::shared_ptr<const FileBytes> read(QFile &file);

private:
#ifdef Q_OS_UNIX
    FileBytes() = default;

    // Exactly size bytes from the start of fd; nothing when the file holds
    // another number of bytes or a read fails (the caller reads it the plain
    // way then).
    static std::shared_ptr<const FileBytes> readPopulated(int fd, std::size_t size);

    void *m_mapped = nullptr;
    std::size_t m_mappedSize = 0;
#endif
    QByteArray m_bytes;
    std::string_view m_view;
};

// Replaces the file at path with the pieces body sends out, in order, through
// the stored-file writer: the file is whole and synced, or left as it was.
// started, when given, runs once the replacement is open and before the
// first piece. Throws StoredFileError when the file cannot be written; a
// throw from started or body abandons the replacement.
void writeFileBytes(const QString &path,
                    const std::function<void(const std::function<void(std::string_view)> &)> &body,
                    const std::function<void()> &started);

} // namespace platform::Internal
