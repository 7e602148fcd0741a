/*
 * Serves one browser redirect and hands its query to a waiting coroutine. Connections gather in
 * m_pending until one delivers a usable request line; that socket is answered and released, and
 * finish() stores the query, closes everything else and emits finished(). The timeout ends in
 * finish() too, with no query, and m_done lets only the first outcome count. Call listen() first,
 * then port() to build the redirect address, then waitForRedirect().
 */
#include "loopback_redirect_listener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace app {

namespace {
// A redirect is a short GET; anything longer is not one.
constexpr qsizetype kMaxRequestLine = 16 * 1024;
} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::onNewConnection);
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

bool LoopbackRedirectListener::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackRedirectListener::port() const
{
    // Zero until listen() has succeeded, and zero again once the server is closed.
    return m_server->serverPort();
}

QByteArray LoopbackRedirectListener::successPage()
{
    return QByteArrayLiteral(
        "<!DOCTYPE html>\n<html>\n<head><title>Authentication Success</title></head>\n"
        "<body style=\"font-family: Arial, sans-serif; text-align: center; padding: 50px;\">\n"
        "<h1>Authentication Successful!</h1>\n"
        "<p>You can now close this window and return to the app.</p>\n"
        "</body>\n</html>\n");
}

void LoopbackRedirectListener::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_done) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        m_pending.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Deletion waits for the event loop, because the signal can come from inside the socket's
        // own abort(). The QPointer entry in m_pending then turns null.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackRedirectListener::onReadyRead(QTcpSocket *socket)
{
    if (m_done) {
        return;
    }
    // Only the request line matters; wait until it is complete.
    if (!socket->canReadLine()) {
        // Without a line end, 16384 waiting bytes are still tolerated and 16385 end the
        // connection.
        if (socket->bytesAvailable() > kMaxRequestLine) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequestLine).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    // "GET /?code=abc&state=x HTTP/1.1" splits into three parts, and the second one carries the
    // query. A line with no space gives one part: that socket is dropped, and the listener goes on
    // waiting for another.
    if (parts.size() < 2) {
        socket->abort();
        return;
    }
    const QUrl target(QString::fromLatin1(parts.at(1)));
    const QUrlQuery query(target);

    const QByteArray body = successPage();
    QByteArray response = QByteArrayLiteral("HTTP/1.1 200 OK\r\n"
                                            "Content-Type: text/html; charset=utf-8\r\n"
                                            "Connection: close\r\n"
                                            "Content-Length: ");
    response += QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The socket must be off the list before finish(), whose close() would abort it with the page
    // unsent.
    m_pending.removeAll(socket);
    // The answer outlives the listener, which the flow may close at once.
    socket->disconnect(this);
    // With no parent left, the socket is freed by its disconnected connection to deleteLater. That
    // one survives the disconnect above because its receiver is the socket, not the listener.
    socket->setParent(nullptr);
    socket->write(response);
    // The page may go out in several pieces, so the connection is closed only when nothing is left
    // to send.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0) {
            socket->disconnectFromHost();
        }
    });
    finish(query);
}

void LoopbackRedirectListener::finish(std::optional<QUrlQuery> query)
{
    if (m_done) {
        return;
    }
    m_done = true;
    // The query is stored before finished() is emitted, since waitForRedirect() reads it when that
    // signal resumes it.
    m_query = std::move(query);
    close();
    emit finished();
}

void LoopbackRedirectListener::close()
{
    m_timeout.stop();
    m_server->close();
    for (const auto &other : std::as_const(m_pending)) {
        if (other) {
            other->abort();
        }
    }
    m_pending.clear();
}

QCoro::Task<std::optional<QUrlQuery>>
LoopbackRedirectListener::waitForRedirect(std::chrono::milliseconds timeout)
{
    // A request may have been answered before the wait begins. Its signal is already past, so the
    // stored query is returned without waiting.
    if (!m_done) {
        m_timeout.start(timeout);
        // The listener may be deleted during the wait; self is then null, and m_query must not be
        // touched.
        QPointer<LoopbackRedirectListener> self(this);
        co_await qCoro(this, &LoopbackRedirectListener::finished);
        if (!self) {
            co_return std::nullopt;
        }
    }
    // A copy: QCoro 0.8 moves from an lvalue it is given.
    co_return std::optional<QUrlQuery>(m_query);
}

} // namespace app
