/*
 * Sends one HTTP request and turns its outcome into either a JSON object or a FirebaseException.
 * send() reports network failures in the RestResponse instead of throwing, with status 0 meaning
 * there is no usable answer. Callers pass that response to throwIfFailed() first and to
 * parseBody() after it, because parseBody() does not look at the status and would accept an error
 * object as a result.
 */
#include "plugins/firebase_rest.h"

#include "platform/json_nesting.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace plugins {

RestTransport::RestTransport()
    : m_nam(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
RestTransport::~RestTransport() = default;

QCoro::Task<RestResponse> RestTransport::send(RestRequest request)
{
    QNetworkRequest req(request.url);
    // Qt counts this time while no bytes move, so a slow but steady transfer may take longer in
    // total.
    req.setTransferTimeout(int(request.timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!request.body.isEmpty() || request.verb != "GET") {
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    }
    if (!request.bearerToken.isEmpty()) {
        req.setRawHeader("Authorization", "Bearer " + request.bearerToken.toUtf8());
    }
    QNetworkReply *reply = request.verb == "GET"
                               ? m_nam->get(req)
                               : m_nam->sendCustomRequest(req, request.verb, request.body);
    co_await reply;

    RestResponse out;
    // Without an HTTP answer the attribute is missing and toInt() gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may already be closed, and reading it would only draw a warning from Qt.
    if (reply->isOpen()) {
        out.body = reply->readAll();
    }
    const QNetworkReply::NetworkError error = reply->error();
    // The error text can hold the address, which carries the API key as a
    // query item: keep only the kind of failure.
    if (out.status >= 200 && out.status < 300 && error != QNetworkReply::NoError) {
        // A success whose body broke off or does not decompress is no
        // answer: what arrived is not the service's whole answer.
        out.status = 0;
        out.body.clear();
        out.transportError =
            QStringLiteral("the answer broke off or could not be decoded (network error %1)")
                .arg(int(error));
    } else if (out.status == 0) {
        // Qt ends a transfer time-out by aborting the request, which shows up as
        // OperationCanceledError.
        out.timedOut =
            error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        out.transportError = out.timedOut ? QStringLiteral("the request timed out")
                                          : QStringLiteral("network error %1").arg(int(error));
    }
    // The caller owns the reply. Deletion is deferred because this code may be running inside one
    // of the reply's own signals.
    reply->deleteLater();
    co_return out;
}

namespace {

// "INVALID_ARGUMENT" -> "invalid-argument"
QString kebab(QString status)
{
    return status.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Only a fallback: a status word in the error body replaces it in throwIfFailed(). A 409 alone
// gives "internal", but with "ABORTED" in the body it gives "aborted".
QString codeForStatus(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("invalid-argument");
    case 401:
        return QStringLiteral("unauthenticated");
    case 403:
        return QStringLiteral("permission-denied");
    case 404:
        return QStringLiteral("not-found");
    case 429:
        return QStringLiteral("resource-exhausted");
    case 503:
        return QStringLiteral("unavailable");
    default:
        return QStringLiteral("internal");
    }
}

} // namespace

void throwIfFailed(const RestResponse &response, const QString &service)
{
    if (response.status >= 200 && response.status < 300) {
        return;
    }
    if (response.status == 0) {
        throw FirebaseException(service,
                                response.timedOut ? QStringLiteral("deadline-exceeded")
                                                  : QStringLiteral("unavailable"),
                                response.transportError);
    }
    QString code = codeForStatus(response.status);
    QString message = QStringLiteral("HTTP status %1").arg(response.status);
    const Json body = platform::json::parseOrDiscarded<Json>(std::string_view(response.body));
    // Each contains() check is needed, since operator[] on a const Json must not be used with a
    // missing key. A body of another shape keeps the code and message made from the HTTP status.
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const Json &error = body["error"];
        if (error.contains("message") && error["message"].is_string()) {
            message = QString::fromStdString(error["message"].get<std::string>());
        }
        if (error.contains("status") && error["status"].is_string()) {
            code = kebab(QString::fromStdString(error["status"].get<std::string>()));
        }
    }
    throw FirebaseException(service, code, message);
}

Json parseBody(const RestResponse &response, const QString &service)
{
    Json body = platform::json::parseOrDiscarded<Json>(std::string_view(response.body));
    // Valid JSON that is not an object, such as a bare array, is refused too, so callers can look
    // up keys at once.
    if (body.is_discarded() || !body.is_object()) {
        throw FirebaseException(service, QStringLiteral("internal"),
                                QStringLiteral("the service answered with a malformed body"));
    }
    return body;
}

} // namespace plugins
