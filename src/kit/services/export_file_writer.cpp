/*
 * Writes export text to a file and makes the folders that exports go into. A write checks the name
 * and the folder, fills a StoredFileWriter and commits it as the very last step, so each earlier
 * way out leaves without a commit. Name, folder and storage failures of a write come out as
 * ExportWriteError, while the folder functions throw a plain ledger::Error, and callers tell the
 * two apart by type. The folder functions build on one another: makeExportFolder on
 * makePrivateFolder, and that on makeFolder.
 */
#include "export_file_writer.h"

#include "platform/stored_file_writer.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace app {

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes path and its missing parents, each one it makes owner-only.
bool makeFolders(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return true;
    }
    const QString parent = info.absolutePath();
    // A root is its own parent, so the equality ends the recursion when nothing on the way up is a
    // folder. With only /a present, /a/b/c climbs to /a, then makes /a/b and /a/b/c on the way
    // back.
    if (parent == info.absoluteFilePath() || !makeFolders(parent)) {
        return false;
    }
    // mkdir also fails when the folder already exists, for instance because another process made
    // it since the check above. The second look counts that as success.
    return QDir().mkdir(info.absoluteFilePath(), kOwnerFolder) ||
           QFileInfo(info.absoluteFilePath()).isDir();
}

[[noreturn]] void cannotCreate(const QString &path)
{
    throw ledger::Error(
        QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace

QString writeExportFile(const QString &folder, const QString &fileName, const QString &text)
{
    // The empty function skips the question before the commit.
    return writeExportFile(folder, fileName, text, {});
}

QString writeExportFile(const QString &folder, const QString &fileName, const QString &text,
                        const std::function<bool()> &mayReplace)
{
    // The name comes from account data: it must never reach another folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
        fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..")) {
        throw ExportWriteError(QStringLiteral("Not a file name: %1").arg(fileName));
    }
    const QString path = QDir(folder).filePath(fileName);
    if (!QFileInfo(folder).isDir()) {
        throw ExportWriteError(
            QStringLiteral("Folder not found: %1").arg(QDir::toNativeSeparators(folder)));
    }
    try {
        platform::StoredFileWriter writer(path);
        {
            // The bytes live only as long as the write needs them.
            const QByteArray bytes = text.toUtf8();
            writer.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        }
        // This has to stand between write and commit: the new bytes are complete, and the old file
        // is still untouched. On false the writer goes out of scope uncommitted.
        if (mayReplace && !mayReplace()) {
            return QString();
        }
        writer.commit();
    } catch (const platform::StoredFileError &error) {
        throw ExportWriteError(error.message());
    }
    return path;
}

void makeFolder(const QString &path)
{
    if (!makeFolders(path)) {
        cannotCreate(path);
    }
}

void makePrivateFolder(const QString &path)
{
    makeFolder(path);
#ifdef Q_OS_UNIX
    // A folder of ours from an earlier version may be open to others.
    const QFileInfo info(path);
    constexpr QFileDevice::Permissions kGroupOther =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A folder with mode 0755 has group and other bits set and becomes 0700; one with 0700 is left
    // alone. A folder of another owner is accepted as it stands, without an error.
    if ((info.permissions() & kGroupOther) && info.ownerId() == ::getuid() &&
        !QFile::setPermissions(path, kOwnerFolder)) {
        throw ledger::Error(
            QStringLiteral("Cannot make folder %1 private").arg(QDir::toNativeSeparators(path)));
    }
#endif
}

QString makeExportFolder(const QString &parent)
{
    // Only this last folder is tightened; a parent that already exists keeps its permissions.
    const QString path = QDir::cleanPath(QDir(parent).filePath(kExportSubFolder));
    makePrivateFolder(path);
    return path;
}

} // namespace app
