// Small helpers for tests of Qt Quick views.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QString>

namespace testsupport {

// Items hang off their parents visually, not as QObject children, so
// QObject::findChild does not see them.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Runs what the event loop has queued (a few turns, no waiting).
inline void spin()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace testsupport
