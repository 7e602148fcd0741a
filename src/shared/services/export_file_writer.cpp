/*
 * Writes an export as UTF-8 into an existing folder, and separately creates the export subfolder
 * under a given parent. Both functions return the path on success and throw on failure. Writing
 * does not create a missing folder, so that has to happen beforehand.
 */
#include "export_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace app {

QString writeExportFile(const QString &folder, const QString &fileName, const QString &text)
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
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier export intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw ExportWriteError(QStringLiteral("Cannot write %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const QByteArray bytes = text.toUtf8();
    // The count is compared in UTF-8 bytes, which can exceed the number of characters.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ExportWriteError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    return path;
}

QString makeExportFolder(const QString &parent)
{
    const QString path = QDir(parent).filePath(kExportSubFolder);
    // mkpath also succeeds when the folder already exists, so repeated calls work.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        throw ledger::Error(
            QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(path)));
    }
    return QDir::cleanPath(path);
}

} // namespace app
