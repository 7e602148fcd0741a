// Small helpers for tests of Qt Quick views.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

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

// Asks the window for a frame and waits until it has drawn it: the event
// loop has then run what was queued before, and the scene shows the state
// it left. False when no frame came within limitMs.
[[nodiscard]] inline bool nextFrameDrawn(QQuickWindow *window, int limitMs = 5000)
{
    bool drawn = false;
    QEventLoop loop;
    const QMetaObject::Connection swapped =
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            drawn = true;
            loop.quit();
        });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    window->update();
    if (!drawn) {
        loop.exec();
    }
    QObject::disconnect(swapped);
    return drawn;
}

// Text items under root that would interpret markup in what they show:
// every one whose text holds "<" or "&" must be plain text. Returns the
// offending texts (empty when all is well).
inline QStringList textsShownAsMarkup(QQuickItem *root)
{
    QStringList offending;
    if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) {
        const QString text = root->property("text").toString();
        const int format = root->property("textFormat").toInt();
        constexpr int plainText = 0;
        if ((text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('&')))
            && format != plainText) {
            offending.append(text);
        }
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        offending.append(textsShownAsMarkup(child));
    }
    return offending;
}

} // namespace testsupport
