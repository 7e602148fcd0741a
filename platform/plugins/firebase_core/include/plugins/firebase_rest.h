// The HTTP transport the Firebase clients share: one request, a time-out,
// and the translation of an error answer into FirebaseException.
#pragma once

#include "plugins/firebase_core.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace plugins {

struct RestRequest
{
    QByteArray verb = "GET";
    QUrl url;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Sent as "Authorization: Bearer <token>" when not empty. Never logged.
    QString bearerToken;
    std::chrono::milliseconds timeout{30000};
};

struct RestResponse
{
    int status = 0; // 0: no HTTP answer, or a success whose body broke off
    QByteArray body;
    bool timedOut = false;
    QString transportError; // set when the request never got an answer
};

class RestTransport
{
public:
    RestTransport();
    ~RestTransport();
    RestTransport(const RestTransport &) = delete;
    RestTransport &operator=(const RestTransport &) = delete;

    QCoro::Task<RestResponse> send(RestRequest request);

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// Throws FirebaseException for a failed answer (no answer, time-out or a
// status outside 2xx); the code comes from the service's error status.
void throwIfFailed(const RestResponse &response, const QString &service);
// Parses a JSON answer body; a malformed one throws "internal".
Json parseBody(const RestResponse &response, const QString &service);

} // namespace plugins
