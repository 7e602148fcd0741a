// The app-wide message area: short messages (snack bars) shown one at a time
// above everything, each for about four seconds, in the order asked. It
// belongs to the app, not to a page, so a message outlives the page that
// asked for it.
#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace app {

class MessageArea : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
public:
    static constexpr int kDisplayMs = 4000;

    explicit MessageArea(QObject *parent = nullptr);

    // Queues a message; it shows now when nothing else is shown.
    Q_INVOKABLE void show(const QString &text);
    // Ends the current message early (a tap on it); the next one follows.
    Q_INVOKABLE void dismiss();

    [[nodiscard]] QString current() const { return m_current; }
    [[nodiscard]] bool showing() const { return m_showing; }
    [[nodiscard]] int queued() const { return int(m_queue.size()); }
    // Every message shown so far, in order (tests, screenshots).
    [[nodiscard]] const QStringList &history() const { return m_history; }

signals:
    void currentChanged();
    void shown(const QString &text);

private:
    // Tests shorten how long a message shows (message_area_testing.h).
    friend void setDisplayMsForTesting(MessageArea &area, int ms);

    void next();

    QQueue<QString> m_queue;
    QString m_current;
    bool m_showing = false;
    QStringList m_history;
    QTimer m_timer;
};

} // namespace app
