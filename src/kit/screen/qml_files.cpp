#include "qml_files.h"

#include <QDirIterator>
#include <QHash>

namespace app {

namespace {

const QString modulesRoot = QStringLiteral(":/qt/qml/Coinvale");

// Every QML file of the app's modules by its name. The modules' resources
// are in place once the app library is loaded, before the first page opens.
QHash<QString, QString> indexModules()
{
    QHash<QString, QString> files;
    QDirIterator it(modulesRoot, {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(it.fileInfo().completeBaseName(), path);
    }
    return files;
}

} // namespace

QUrl qmlFileUrl(const QString &component)
{
    static const QHash<QString, QString> files = indexModules();
    const QString path =
        files.value(component, modulesRoot + QLatin1Char('/') + component + QStringLiteral(".qml"));
    return QUrl(QStringLiteral("qrc") + path);
}

} // namespace app
