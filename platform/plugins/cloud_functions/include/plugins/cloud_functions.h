// Callable cloud functions: call a function by name and region with a
// time-out. The app talks to CloudFunctions; the host's plugin (and tools and
// tests) use CloudFunctionsRest, which posts to the HTTPS callable endpoint
// with the signed-in user's ID token.
#pragma once

#include "plugins/firebase_core.h"

#include <chrono>
#include <functional>
#include <memory>

namespace plugins {

class CloudFunctions
{
public:
    virtual ~CloudFunctions() = default;
    // The function's result; a failure throws FirebaseException (service
    // "functions"; code from the function's error status, "deadline-exceeded"
    // after the time-out, "unimplemented" where the host has no plugin).
    virtual QCoro::Task<Json> call(QString name, QString region, Json data,
                                   std::chrono::milliseconds timeout) = 0;

    // The host's functions plugin over the messenger.
    static std::unique_ptr<CloudFunctions> overChannel(vellum::Messenger &messenger);
};

// An ID token of the signed-in user, or an empty text when nobody is signed
// in (the call then goes without one).
using OptionalIdTokenSource = std::function<QCoro::Task<QString>()>;

class CloudFunctionsRest final : public CloudFunctions
{
public:
    CloudFunctionsRest(FirebaseOptions options, FirebaseEndpoints endpoints,
                       OptionalIdTokenSource tokens);
    ~CloudFunctionsRest() override;
    QCoro::Task<Json> call(QString name, QString region, Json data,
                           std::chrono::milliseconds timeout) override;

private:
    FirebaseOptions m_options;
    FirebaseEndpoints m_endpoints;
    OptionalIdTokenSource m_tokens;
    std::unique_ptr<class RestTransport> m_transport;
};

} // namespace plugins
