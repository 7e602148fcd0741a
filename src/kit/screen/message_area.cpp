/*
 * Shows queued messages in turn: next() takes one and starts the timer, and its timeout or a tap
 * leads to dismiss(), which calls next() until the queue is empty.
 */
#include "message_area.h"

#include "message_area_testing.h"

namespace app {

MessageArea::MessageArea(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDisplayMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageArea::dismiss);
}

void MessageArea::show(const QString &text)
{
    m_queue.enqueue(text);
    if (!m_showing) {
        next();
    }
}

void MessageArea::dismiss()
{
    // After a tap on the last message, a timer left running would dismiss again.
    m_timer.stop();
    m_showing = false;
    if (!m_queue.isEmpty()) {
        next();
        return;
    }
    emit currentChanged();
}

void MessageArea::next()
{
    m_current = m_queue.dequeue();
    m_showing = true;
    m_history.append(m_current);
    m_timer.start();
    emit currentChanged();
    emit shown(m_current);
}

void setDisplayMsForTesting(MessageArea &area, int ms)
{
    area.m_timer.setInterval(ms);
}

} // namespace app
