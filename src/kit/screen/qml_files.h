// Where the QML file of a page or dialog is. The kit, each feature and the
// app keep their QML files in their own module folders under
// qrc:/qt/qml/Coinvale; a file name is unique across them, so the name alone
// finds the file.
#pragma once

#include <QString>
#include <QUrl>

namespace app {

// The file "<component>.qml" in whichever module has it. A name no module has
// gives a URL in the app's own folder, which then fails to load with the
// engine's "No such file" error.
[[nodiscard]] QUrl qmlFileUrl(const QString &component);

} // namespace app
