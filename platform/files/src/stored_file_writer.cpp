/*
 * Replaces a file as a whole: the bytes go to a randomly named neighbour of the target, and
 * commit() renames that over the target once it is synced. The constructor creates the neighbour,
 * write() may follow several times, and commit() comes last, as it gives up the open file. A
 * StoredFileError in any of these goes through fail(), which removes the neighbour and keeps the
 * error for later calls to throw again. removeLeftovers() deletes neighbours that a stopped
 * process left behind.
 */
#include "platform/stored_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcFiles, "ledgerwick.files")

bool alreadyExists(const StoredFileError &error)
{
#ifdef Q_OS_WIN
    return error.systemCode() == ERROR_FILE_EXISTS || error.systemCode() == ERROR_ALREADY_EXISTS;
#else
    return error.systemCode() == EEXIST;
#endif
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kSuffixLength = 8;
const QLatin1StringView kTemporaryMark(".tmp-");

QString randomSuffix()
{
    QString suffix;
    for (int i = 0; i < kSuffixLength; ++i) {
        // bounded(36) gives 0 to 35, which covers the 26 letters and 10 digits but not the
        // terminating zero of kLetters. The number has to change along with the alphabet.
        suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    }
    return suffix;
}

} // namespace

StoredFileWriter::StoredFileWriter(QString path, QFileDevice::Permissions permissions,
                                   FileLayer &layer)
    : m_path(std::move(path))
    , m_layer(layer)
{
    // A name of its own, never a file that is already there: a leftover of
    // a crashed writer or another writer's replacement.
    for (int attempt = 0;; ++attempt) {
        m_temporaryPath = m_path + kTemporaryMark + randomSuffix();
        try {
            m_file = m_layer.createNew(m_temporaryPath, permissions);
            return;
        } catch (const StoredFileError &error) {
            // Only a taken name is worth another try. Attempts count from 0, so the eleventh taken
            // name is reported as a failure.
            if (!alreadyExists(error) || attempt >= 10) {
                // Cleared before fail(), which would otherwise delete the file of that name, and
                // that file is not this writer's.
                m_temporaryPath.clear();
                fail(error);
            }
        }
    }
}

StoredFileWriter::~StoredFileWriter()
{
    // True only for a writer dropped before commit(): fail() empties the path itself, and after
    // the rename the name is no longer this writer's to delete.
    if (!m_committed && !m_temporaryPath.isEmpty()) {
        m_file.reset();
        m_layer.remove(m_temporaryPath);
    }
}

void StoredFileWriter::fail(const StoredFileError &error)
{
    m_failure = std::make_unique<StoredFileError>(
        QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_path), error.reason()),
        error.reason(), error.systemCode());
    // Nothing of the replacement stays behind.
    m_file.reset();
    if (!m_temporaryPath.isEmpty()) {
        m_layer.remove(m_temporaryPath);
        m_temporaryPath.clear();
    }
    throw *m_failure;
}

void StoredFileWriter::write(std::string_view bytes)
{
    if (m_failure) {
        throw *m_failure;
    }
    try {
        m_file->write(bytes);
    } catch (const StoredFileError &error) {
        fail(error);
    }
}

void StoredFileWriter::commit()
{
    if (m_failure) {
        throw *m_failure;
    }
    try {
        m_file->flush();
        m_file->sync();
        m_file->close();
        m_file.reset();
        // The rename must come after the sync. Otherwise a power cut could leave the target's name
        // on contents that never reached the disk.
        m_layer.rename(m_temporaryPath, m_path);
    } catch (const StoredFileError &error) {
        fail(error);
    }
    m_committed = true;
    // The file is whole either way; the folder's sync only decides whether
    // a power cut now keeps the old one or the new one.
    try {
        m_layer.syncFolder(QFileInfo(m_path).absolutePath());
    } catch (const StoredFileError &error) {
        qCWarning(lcFiles, "%s", error.what());
    }
}

void StoredFileWriter::replace(const QString &path, std::string_view bytes,
                               QFileDevice::Permissions permissions)
{
    StoredFileWriter writer(path, permissions);
    writer.write(bytes);
    writer.commit();
}

int StoredFileWriter::removeLeftovers(const QString &path, FileLayer &layer)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + kTemporaryMark;
    // A writer still at work uses the same kind of name, so this must not run while one is open
    // for the path.
    QDir folder = info.absoluteDir();
    const QStringList candidates =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : candidates) {
        // Exactly the writer's own names: the mark and its eight letters or
        // digits, nothing before or after.
        const QStringView suffix = QStringView(name).sliced(prefix.size());
        // For "notes.json", "notes.json.tmp-ab12cd34" is removed, while "notes.json.tmp-ab12" and
        // "notes.json.tmp-ab12cd34.bak" stay.
        const bool own = suffix.size() == kSuffixLength &&
                         std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                             return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
                         });
        if (!own) {
            continue;
        }
        const QString leftover = folder.filePath(name);
        layer.remove(leftover);
        // Counted by looking at the folder again, so a file that could not be deleted is not
        // reported as removed.
        if (!QFileInfo::exists(leftover)) {
            ++removed;
            qCInfo(lcFiles, "Removed %s, left by a writer that was stopped",
                   qUtf8Printable(QDir::toNativeSeparators(leftover)));
        }
    }
    return removed;
}

} // namespace platform
