// SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C) end the program the
// way closing its window does: the event loop quits, the app is torn down,
// its pending save is written and its boxes are closed.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace host {

class TerminationSignals final : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false when the signals cannot be caught (the
    // default actions then stay).
    [[nodiscard]] bool install();

signals:
    // On the event loop's thread, once per signal.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace host
