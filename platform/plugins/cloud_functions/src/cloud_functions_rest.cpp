/*
 * Posts a function's arguments as JSON to its HTTPS endpoint and returns the "result" of the
 * answer. call() first waits for a token, if it has a source for one, then sends, then sorts the
 * answer into a result or a FirebaseException.
 */
#include "platform/json_nesting.h"
#include "plugins/cloud_functions.h"
#include "plugins/firebase_rest.h"

namespace plugins {

namespace {
const QString kService = QStringLiteral("functions");
}

CloudFunctionsRest::CloudFunctionsRest(FirebaseOptions options, FirebaseEndpoints endpoints,
                                       OptionalIdTokenSource tokens)
    : m_options(std::move(options))
    , m_endpoints(std::move(endpoints))
    , m_tokens(std::move(tokens))
    , m_transport(std::make_unique<RestTransport>())
{
}

CloudFunctionsRest::~CloudFunctionsRest() = default;

QCoro::Task<Json> CloudFunctionsRest::call(QString name, QString region, Json data,
                                           std::chrono::milliseconds timeout)
{
    RestRequest request;
    request.verb = "POST";
    request.url = m_endpoints.functionUrl(m_options.projectId, region, name);
    request.body = QByteArray::fromStdString(Json{{"data", data}}.dump());
    request.timeout = timeout;
    if (m_tokens) {
        // The copy lives in this coroutine's frame, so the callable and what it captured stay
        // alive while its own coroutine is suspended.
        OptionalIdTokenSource tokens = m_tokens;
        request.bearerToken = co_await tokens();
    }
    const RestResponse response = co_await m_transport->send(std::move(request));
    // No HTTP answer has status 0, so the failure is raised before the body is looked at.
    if (response.status == 0) {
        throwIfFailed(response, kService);
    }
    // Callable functions answer {"result": ...} or {"error": {"status", "message"}}.
    const Json body = platform::json::parseOrDiscarded<Json>(std::string_view(response.body));
    if (response.status < 200 || response.status >= 300 || !body.is_object() ||
        !body.contains("result")) {
        if (body.is_object() && body.contains("error") && body["error"].is_object()) {
            throwIfFailed(response, kService);
        }
        // Also reached if throwIfFailed() returns. An HTML page with status 500, for example, ends
        // here as "internal".
        throw FirebaseException(
            kService, QStringLiteral("internal"),
            QStringLiteral("The function answered HTTP status %1 without a result")
                .arg(response.status));
    }
    co_return body["result"];
}

} // namespace plugins
