/*
 * Plays both ends of an authorization-code sign-in with PKCE over a local HTTP server. The consent
 * route records the query, mints a code, files the code challenge under it and redirects; the
 * token route looks that code up, checks the client and the verifier, and spends it. Handlers run
 * on the server's threads while a test calls the setters and getters, so what both touch sits in
 * Impl behind one mutex. start() has to succeed before the port and the URLs are usable.
 */
#include "fake_oauth_server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <httplib.h>
#include <netdb.h>
#include <thread>

namespace {

// Splits at "&" and the first "=" before decoding, so an encoded "%26" or "%3D" stays inside its
// value. Order and duplicate keys are kept; "a=1&&flag" gives ("a", "1") and ("flag", "").
std::vector<std::pair<std::string, std::string>> parsePairs(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            out.emplace_back(httplib::detail::decode_url(key, true),
                             httplib::detail::decode_url(value, true));
        }
        // For "a=1" end is 3, so start becomes 4 and the loop ends; "a=1&" takes one more turn
        // with an empty item, which is skipped.
        start = end + 1;
    }
    return out;
}

// The first of several equal keys wins, and a missing key looks the same as an empty value.
std::string valueOf(const std::vector<std::pair<std::string, std::string>> &pairs,
                    const std::string &key)
{
    for (const auto &[k, v] : pairs) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

// The S256 form of PKCE: the 32 hash bytes become 43 base64url characters, without the padding
// that would break the comparison with the client's challenge.
std::string challengeOf(const std::string &verifier)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

} // namespace

struct FakeOAuthServer::Impl
{
    std::string clientId, clientSecret;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards the fields below it. The port stays outside: start() writes it and no handler reads
    // it.
    mutable std::mutex mutex;
    Consent consent = Consent::Grant;
    int tokenStatus = 0;
    std::string tokenBody;
    std::vector<std::pair<std::string, std::string>> lastConsent, lastTokenForm;
    std::map<std::string, std::string> challengeForCode; // code -> PKCE challenge
    int codes = 0;
    int tokenRequests = 0;
};

FakeOAuthServer::FakeOAuthServer(std::string clientId, std::string clientSecret)
    : d(std::make_unique<Impl>())
{
    d->clientId = std::move(clientId);
    d->clientSecret = std::move(clientSecret);

    d->server.Get("/o/oauth2/v2/auth", [this](const httplib::Request &req, httplib::Response &res) {
        // Parsed from the raw target, since httplib's own parameter map does not keep the order of
        // the query.
        const size_t q = req.target.find('?');
        const auto pairs = parsePairs(q == std::string::npos ? "" : req.target.substr(q + 1));
        std::lock_guard lock(d->mutex);
        d->lastConsent = pairs;
        const std::string redirect = valueOf(pairs, "redirect_uri");
        const std::string state = valueOf(pairs, "state");
        const std::string code = "code-" + std::to_string(++d->codes);
        // Stored whatever the consent mode. A request without a challenge stores an empty string,
        // which no 43-character hash equals, so its code can't be redeemed.
        d->challengeForCode[code] = valueOf(pairs, "code_challenge");
        std::string query;
        switch (d->consent) {
        case Consent::Grant:
            query = "state=" + state + "&code=" + code + "&scope=email";
            break;
        case Consent::WrongState:
            query = "state=forged&code=" + code;
            break;
        case Consent::NoState:
            query = "code=" + code;
            break;
        case Consent::Deny:
            query = "error=access_denied&state=" + state;
            break;
        case Consent::OtherError:
            query = "error=invalid_scope&state=" + state;
            break;
        case Consent::NoCode:
            query = "state=" + state;
            break;
        }
        // The "/?" supplies both the root path and the start of the query, so it suits a
        // redirect_uri that ends at the port.
        res.set_redirect(redirect + "/?" + query);
    });

    d->server.Post("/token", [this](const httplib::Request &req, httplib::Response &res) {
        const auto form = parsePairs(req.body);
        std::lock_guard lock(d->mutex);
        // Counted before any check, so refused and overridden requests count too.
        ++d->tokenRequests;
        d->lastTokenForm = form;
        // A set status bypasses the checks and leaves the code unspent; it can still be redeemed
        // after the status goes back to 0.
        if (d->tokenStatus != 0) {
            res.status = d->tokenStatus;
            res.set_content(d->tokenBody, "application/json");
            return;
        }
        const std::string code = valueOf(form, "code");
        const auto it = d->challengeForCode.find(code);
        // The lookup result is tested first because the last operand dereferences it. A failed
        // check doesn't spend the code, so a retry with the right values succeeds.
        const bool ok = it != d->challengeForCode.end() &&
                        valueOf(form, "client_id") == d->clientId &&
                        valueOf(form, "client_secret") == d->clientSecret &&
                        valueOf(form, "grant_type") == "authorization_code" &&
                        challengeOf(valueOf(form, "code_verifier")) == it->second;
        if (!ok) {
            res.status = 400;
            res.set_content(R"({"error":"invalid_grant"})", "application/json");
            return;
        }
        d->challengeForCode.erase(it); // a code works once
        // The tokens carry the code, so a test can tell sign-ins apart: "code-1" yields
        // "google-access-code-1" and "google-id-code-1".
        res.set_content(R"({"access_token":"google-access-)" + code +
                            R"(","id_token":"google-id-)" + code +
                            R"(","token_type":"Bearer","expires_in":3599})",
                        "application/json");
    });
}

FakeOAuthServer::~FakeOAuthServer()
{
    // Stopping comes before the join, because the thread ends only when listen_after_bind()
    // returns. Without a successful start() there is no thread to join.
    d->server.stop();
    if (d->thread.joinable()) {
        d->thread.join();
    }
}

bool FakeOAuthServer::start()
{
    // Binding on the caller's thread makes the port known, and a failure reportable, before the
    // listener thread exists.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0) {
        return false;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    while (!d->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int FakeOAuthServer::port() const
{
    return d->port;
}

std::string FakeOAuthServer::authorizationUrl() const
{
    return "http://127.0.0.1:" + std::to_string(d->port) + "/o/oauth2/v2/auth";
}

std::string FakeOAuthServer::tokenUrl() const
{
    return "http://127.0.0.1:" + std::to_string(d->port) + "/token";
}

void FakeOAuthServer::setConsent(Consent consent)
{
    std::lock_guard lock(d->mutex);
    d->consent = consent;
}

// Stays in force for each later token request until it is set again.
void FakeOAuthServer::setTokenAnswer(int status, std::string body)
{
    std::lock_guard lock(d->mutex);
    d->tokenStatus = status;
    d->tokenBody = std::move(body);
}

// Returns a copy made under the lock, so a later request can't change it while a test reads it.
std::vector<std::pair<std::string, std::string>> FakeOAuthServer::lastConsent() const
{
    std::lock_guard lock(d->mutex);
    return d->lastConsent;
}

std::vector<std::pair<std::string, std::string>> FakeOAuthServer::lastTokenForm() const
{
    std::lock_guard lock(d->mutex);
    return d->lastTokenForm;
}

int FakeOAuthServer::tokenRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->tokenRequests;
}

std::string FakeOAuthServer::localhostProblem()
{
    // A resolver that asks an unreachable name server can take far longer
    // than a test should wait: the lookup gets a few seconds on its own thread.
    auto lookup = std::make_shared<std::promise<std::pair<int, bool>>>();
    std::future<std::pair<int, bool>> answer = lookup->get_future();
    // Detached, as joining would wait for the slow resolver after all. The lambda holds its own
    // share of the promise, which therefore outlives a caller that has given up.
    std::thread([lookup] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int rc = getaddrinfo("localhost", nullptr, &hints, &found);
        bool loopback = false;
        for (const addrinfo *a = found; rc == 0 && a; a = a->ai_next) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            loopback = loopback || (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        }
        if (found) {
            freeaddrinfo(found);
        }
        lookup->set_value({rc, loopback});
    }).detach();
    const std::string why = " (the sign-in redirect goes to http://localhost:<port>; "
                            "is /etc/hosts missing?)";
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return "`localhost` does not resolve: no answer within 10 s" + why;
    }
    const auto [rc, loopback] = answer.get();
    if (rc != 0) {
        return "`localhost` does not resolve: " + std::string(gai_strerror(rc)) + why;
    }
    if (!loopback) {
        return "`localhost` does not resolve to an IPv4 loopback address" + why;
    }
    return {};
}
