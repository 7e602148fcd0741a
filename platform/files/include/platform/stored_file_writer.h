// Writes a stored file by replacing it whole: the bytes go to a new
// temporary file beside it, and only once every write, the flush and the
// sync have succeeded is that file renamed over the old one. Any failure
// leaves the old file exactly as it was and throws StoredFileError.
#pragma once

#include "platform/file_layer.h"

#include <QString>
#include <memory>
#include <string_view>

namespace platform {

class StoredFileWriter
{
public:
    // Read and write for the owner alone: how stored files are created.
    static constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Creates the temporary file (with these permissions from the start)
    // through layer.
    explicit StoredFileWriter(QString path, QFileDevice::Permissions permissions = ownerOnly,
                              FileLayer &layer = FileLayer::current());
    // Without a successful commit() the temporary file is deleted.
    ~StoredFileWriter();
    StoredFileWriter(const StoredFileWriter &) = delete;
    StoredFileWriter &operator=(const StoredFileWriter &) = delete;

    void write(std::string_view bytes);
    // Flushes, syncs and closes the temporary file, then renames it over
    // the file. After a failed write it only throws that failure again.
    void commit();

    [[nodiscard]] const QString &path() const { return m_path; }

    // The whole replacement in one call.
    static void replace(const QString &path, std::string_view bytes,
                        QFileDevice::Permissions permissions = ownerOnly);

    // Deletes the temporary files of earlier writers of path that were
    // killed before they renamed or removed them, through layer; answers how
    // many it deleted. Only names of the writer's own form are touched. The
    // caller must know that no other writer of path is at work (it holds
    // the file's lock), or it would delete that writer's replacement.
    static int removeLeftovers(const QString &path, FileLayer &layer = FileLayer::current());

private:
    // Cleans up and throws the failure as a failure to write m_path.
    [[noreturn]] void fail(const StoredFileError &error);

    QString m_path;
    QString m_temporaryPath;
    FileLayer &m_layer;
    std::unique_ptr<WritableFile> m_file;
    std::unique_ptr<StoredFileError> m_failure;
    bool m_committed = false;
};

} // namespace platform
