/*
 * Works out the app's folders from the platform's standard locations and two names fixed at build
 * time. The support folder's path is computed in one method; another also creates the folder and
 * reports failure as an empty string.
 */
#include "platform/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString AppFolders::companyName()
{
    return QStringLiteral(LW_COMPANY_NAME);
}

QString AppFolders::productName()
{
    return QStringLiteral(LW_PRODUCT_NAME);
}

QString AppFolders::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AppFolders::temporaryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString AppFolders::appSupportFolder()
{
#ifdef Q_OS_WIN
    // The roaming folder; Qt's generic data location is the local one.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    // With the base /data, company C and product P this gives /data/C/P. cleanPath also merges
    // doubled separators, as after a base that ends in a slash.
    return QDir::cleanPath(base + QLatin1Char('/') + companyName() + QLatin1Char('/') +
                           productName());
}

QString AppFolders::ensureAppSupportFolder()
{
    const QString path = appSupportFolder();
    // A folder that already exists is returned as it is, with its permissions unchanged.
    if (QFileInfo(path).isDir()) {
        return path;
    }
    // Create the parents normally and our own two levels owner-only.
    const QString company = QFileInfo(path).path();
    const QString parent = QFileInfo(company).path();
    if (!QDir().mkpath(parent)) {
        return {};
    }
    // The company folder comes first, since mkdir creates one level only.
    for (const QString &dir : {company, path}) {
        if (QFileInfo(dir).isDir()) {
            continue;
        }
        // mkdir also fails when another process created the folder just before; the second isDir
        // test accepts that case.
        if (!QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !QFileInfo(dir).isDir()) {
            return {};
        }
    }
    return path;
}

} // namespace platform
