// The file layer under every stored file the app writes (preferences,
// notifications, the key file, exports): the few system calls a whole-file
// replacement needs. Tests put a layer that fails on purpose in its place.
#pragma once

#include <QFileDevice>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace platform {

// A stored file that could not be written. what() is the whole message
// ("Cannot write <path>: the disk is full"); reason() is the part after the
// colon, for messages that name the file in their own words.
class StoredFileError : public std::runtime_error
{
public:
    StoredFileError(const QString &message, QString reason, int systemCode);

    // The error of a failed system call: code is errno (GetLastError() on
    // Windows); doing says what failed ("Cannot write <path>").
    [[nodiscard]] static StoredFileError fromSystem(int code, const QString &doing);

    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
    [[nodiscard]] const QString &reason() const { return m_reason; }
    [[nodiscard]] int systemCode() const { return m_systemCode; }
    [[nodiscard]] bool diskFull() const;

private:
    QString m_reason;
    int m_systemCode = 0;
};

// The system's code for a full disk (ENOSPC, or ERROR_DISK_FULL on Windows).
[[nodiscard]] int diskFullCode();

// A new file open for writing. Every call throws StoredFileError when the
// system reports a failure; nothing is ever reported by a return value.
class WritableFile
{
public:
    virtual ~WritableFile() = default;
    // Takes the bytes; they may wait in a buffer until flush().
    virtual void write(std::string_view bytes) = 0;
    // Hands every buffered byte to the system.
    virtual void flush() = 0;
    // Makes what was flushed durable on the disk.
    virtual void sync() = 0;
    virtual void close() = 0;
};

class FileLayer
{
public:
    virtual ~FileLayer() = default;

    // Creates a file that must not exist yet, with these permissions (where
    // the system has them) from its first byte on.
    [[nodiscard]] virtual std::unique_ptr<WritableFile>
    createNew(const QString &path, QFileDevice::Permissions permissions) = 0;
    // Puts `from` in the place of `to` in one step, replacing it.
    virtual void rename(const QString &from, const QString &to) = 0;
    // Deletes the file if it is there; never throws.
    virtual void remove(const QString &path) noexcept = 0;
    // Makes names created or renamed in the folder durable (a no-op where
    // the system has no such call).
    virtual void syncFolder(const QString &folder) = 0;

    // The operating system's layer.
    [[nodiscard]] static FileLayer &os();
    // The layer stored files are written through: os() unless a test put
    // another in its place.
    [[nodiscard]] static FileLayer &current();
    // Puts layer in place of os() (nullptr: os() again) for every thread.
    // Answers the one it replaced.
    static FileLayer *setCurrentForTesting(FileLayer *layer);
};

// Puts a layer in place for its own lifetime (tests).
class FileLayerOverrideForTesting
{
public:
    explicit FileLayerOverrideForTesting(FileLayer &layer)
        : m_previous(FileLayer::setCurrentForTesting(&layer))
    {
    }
    ~FileLayerOverrideForTesting() { FileLayer::setCurrentForTesting(m_previous); }
    FileLayerOverrideForTesting(const FileLayerOverrideForTesting &) = delete;
    FileLayerOverrideForTesting &operator=(const FileLayerOverrideForTesting &) = delete;

private:
    FileLayer *m_previous;
};

} // namespace platform
