// A local stand-in for Google's consent and token endpoints. The consent
// address answers with a redirect to the caller's redirect_uri; the token
// address checks the code, the client and the PKCE verifier. It listens on
// 127.0.0.1 only and answers on its own thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeOAuthServer
{
public:
    // How the consent address answers.
    enum class Consent
    {
        Grant,      // state and a code
        WrongState, // a state the app did not send
        NoState,    // a code without a state
        Deny,       // error=access_denied
        OtherError, // error=invalid_scope
        NoCode,     // the state alone
    };

    FakeOAuthServer(std::string clientId, std::string clientSecret);
    ~FakeOAuthServer();

    bool start();
    int port() const;
    std::string authorizationUrl() const;
    std::string tokenUrl() const;

    void setConsent(Consent consent);
    // The token address's answer: status and body. Status 0: the default
    // answer (both tokens) after the usual checks.
    void setTokenAnswer(int status, std::string body);

    // The query of the last consent request as ordered pairs, and the form of
    // the last token request.
    std::vector<std::pair<std::string, std::string>> lastConsent() const;
    std::vector<std::pair<std::string, std::string>> lastTokenForm() const;
    int tokenRequests() const;

    // Empty when the name `localhost` resolves to an IPv4 loopback address,
    // where the app's sign-in listener is; otherwise why it does not. Without
    // it the browser never reaches the redirect and a sign-in waits for it
    // until its timeout, so tests that sign in check this first.
    static std::string localhostProblem();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
