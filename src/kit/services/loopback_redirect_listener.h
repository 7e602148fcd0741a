// A one-shot HTTP listener on 127.0.0.1 for the browser's sign-in redirect.
// It answers exactly one request (the first complete request line that
// arrives) with the success page, then stops listening.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace app {

class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackRedirectListener(QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Binds 127.0.0.1 on a port the system chooses; false when it cannot.
    [[nodiscard]] bool listen();
    [[nodiscard]] quint16 port() const;
    // The query of the one request, or nothing when none came in time (the
    // listener is then closed too).
    QCoro::Task<std::optional<QUrlQuery>> waitForRedirect(std::chrono::milliseconds timeout);
    void close();

    // The page every redirect gets.
    static QByteArray successPage();

signals:
    void finished();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void finish(std::optional<QUrlQuery> query);

    QTcpServer *m_server;
    QList<QPointer<QTcpSocket>> m_pending;
    QTimer m_timeout;
    bool m_done = false;
    std::optional<QUrlQuery> m_query;
};

} // namespace app
