// A local stand-in for the Firebase REST services the cloud plugins call:
// identity toolkit (signInWithIdp, lookup), secure token (refresh), Firestore
// documents (get, patch with or without an update mask and with the
// "currentDocument" preconditions, delete) and callable functions. It listens
// on 127.0.0.1 only, keeps everything in memory and gzips large answers at the
// fastest level.
//
// Failures can be injected per endpoint: an HTTP error, a damaged 200 answer,
// a request that never answers (until released or the server stops), a
// document-size limit, and expired ID tokens. Thread-safe: the server answers on its own threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fake_firebase {

enum class Endpoint
{
    SignIn,
    Lookup,
    Token,
    GetDocument,
    WriteDocument,
    DeleteDocument,
    Function
};

// A damaged answer: status 200 and no document to read.
enum class Damage
{
    EmptyBody,       // 200 with an empty body
    CutAfterHeaders, // the headers promise a body, then the connection closes
    BadCompression   // a body marked as gzip that does not decompress
};

// A callable function: gets the call's data and the caller's uid (empty when
// the call carried no valid ID token) and returns the result value, or throws
// FunctionError to answer an error.
struct FunctionError
{
    std::string status; // e.g. "UNAUTHENTICATED", "INTERNAL"
    std::string message;
};
using FunctionHandler =
    std::function<nlohmann::json(const nlohmann::json &data, const std::string &uid)>;

class FakeFirebase
{
public:
    explicit FakeFirebase(std::string projectId = "demo-ledgerwick");
    ~FakeFirebase();
    FakeFirebase(const FakeFirebase &) = delete;
    FakeFirebase &operator=(const FakeFirebase &) = delete;

    // Binds 127.0.0.1 (port 0: any free port) and serves on a thread.
    bool start(int port = 0);
    void stop();
    int port() const;
    const std::string &projectId() const;

    // --- failure injection ---
    // The next `count` requests to the endpoint answer `httpStatus` with a
    // Google API error body of that status text.
    void failNext(Endpoint endpoint, int httpStatus, const std::string &status = "INTERNAL",
                  int count = 1);
    // Every request to the endpoint fails until clearFailures().
    void failAlways(Endpoint endpoint, int httpStatus, const std::string &status = "UNAVAILABLE");
    void clearFailures();
    // The next `count` requests to the endpoint never answer until
    // releaseHanging() or stop(); then they get a 503.
    void hangNext(Endpoint endpoint, int count = 1);
    void releaseHanging();
    // The next `count` requests to the endpoint get a damaged 200 answer.
    void damageNext(Endpoint endpoint, Damage damage, int count = 1);
    // Writes whose document would be larger than this many bytes fail with
    // 400 INVALID_ARGUMENT, as the real store does past its limit. 0: none.
    void setDocumentSizeLimit(std::size_t bytes);
    // Makes every ID token handed out so far invalid (401 on use).
    void expireIdTokens();
    // Revokes every refresh token of the user (refresh answers 400).
    void revokeRefreshTokens(const std::string &uid);

    // --- inspection and seeding ---
    int requestCount(Endpoint endpoint) const;
    void resetCounts();
    // The stored document as plain JSON (typed values decoded), if it exists.
    std::optional<nlohmann::json> document(const std::string &path) const;
    // The stored document as the service answers a read of it (its typed
    // fields, without the times), for byte-for-byte comparisons.
    std::optional<std::string> documentText(const std::string &path) const;
    // The stored document in the service's typed form ("fields").
    std::optional<nlohmann::json> rawFields(const std::string &path) const;
    void putDocument(const std::string &path, const nlohmann::json &plain);
    void removeDocument(const std::string &path);
    // The uid the fake hands out for a Google credential (the token's text).
    static std::string uidForCredential(const std::string &credential);

    // The refresh tokens handed out to a user (tests look for them in files).
    std::vector<std::string> refreshTokensOf(const std::string &uid) const;

    void setFunction(const std::string &name, FunctionHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Helpers shared with the command-line server.
nlohmann::json encodeValue(const nlohmann::json &plain);
nlohmann::json decodeValue(const nlohmann::json &typed);

} // namespace fake_firebase
