/*
 * An HTTP server on the local machine that plays the sign-in, token, document and
 * callable-function services from maps in memory. The constructor registers the routes, start
 * binds a port and runs the server on its own thread, and stop or the destructor ends it. A
 * request first passes intercept, which counts it and may hang, damage or fail it; then the route
 * works on the maps under Impl's mutex. Sign-in hands out the tokens that the document routes
 * later trace back to a user. Tests steer and inspect the same state through the public methods,
 * under the same mutex.
 */
#include "fake_firebase.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>
#include <zlib.h>

namespace fake_firebase {

using json = nlohmann::json;

namespace {

// Sizes the arrays indexed by the numeric value of Endpoint, so it has to grow with that enum.
constexpr int kEndpointCount = 7;

// A content type the server library does not compress again on its own (it
// would use its slowest level).
const char *const kJsonType = "application/json; charset=utf-8";

std::string randomToken(std::size_t length)
{
    // One generator per thread, so requests served in parallel need no lock for it.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // The terminating zero of the alphabet is left out of the range, otherwise a token could
        // contain it.
        out.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
    }
    return out;
}

// UTC with microseconds in fixed-width fields, so comparing two of these texts as strings compares
// the times. nextUpdateTime depends on that.
std::string nowText()
{
    const auto now = std::chrono::system_clock::now();
    const auto secs = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm tm{};
    // The reentrant form, because several server threads may ask for the time at once.
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(micros));
    return buf;
}

std::string statusText(int httpStatus)
{
    switch (httpStatus) {
    case 400:
        return "INVALID_ARGUMENT";
    case 401:
        return "UNAUTHENTICATED";
    case 403:
        return "PERMISSION_DENIED";
    case 404:
        return "NOT_FOUND";
    case 409:
        return "ALREADY_EXISTS";
    case 429:
        return "RESOURCE_EXHAUSTED";
    case 503:
        return "UNAVAILABLE";
    default:
        return "INTERNAL";
    }
}

// Used for callable functions, whose errors name a status and leave the HTTP code to be derived; a
// name not listed here gives 500.
int httpStatusFor(const std::string &status)
{
    if (status == "INVALID_ARGUMENT" || status == "FAILED_PRECONDITION") {
        return 400;
    }
    if (status == "UNAUTHENTICATED") {
        return 401;
    }
    if (status == "PERMISSION_DENIED") {
        return 403;
    }
    if (status == "NOT_FOUND") {
        return 404;
    }
    if (status == "UNAVAILABLE") {
        return 503;
    }
    return 500;
}

// Without a status the name follows from the HTTP code. Code 400 stands for two names, so a failed
// precondition passes its own, or it would read INVALID_ARGUMENT.
void answerError(httplib::Response &res, int httpStatus, const std::string &message,
                 const std::string &status = {})
{
    res.status = httpStatus;
    json body = {{"error",
                  {{"code", httpStatus},
                   {"message", message},
                   {"status", status.empty() ? statusText(httpStatus) : status}}}};
    res.set_content(body.dump(), kJsonType);
}

void answerJson(httplib::Response &res, const json &body)
{
    res.status = 200;
    res.set_content(body.dump(), kJsonType);
}

// Splits a Firestore field path: dot-separated segments, each either simple
// or quoted in backticks with backslash escapes.
std::vector<std::string> splitFieldPath(const std::string &path)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (quoted) {
            if (c == '\\' && i + 1 < path.size()) {
                current.push_back(path[++i]);
            } else if (c == '`') {
                quoted = false;
            } else {
                current.push_back(c);
            }
        } else if (c == '`') {
            quoted = true;
        } else if (c == '.') {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last segment is added even when empty, so the result has at least one element and setAt
    // may call back() on it.
    out.push_back(current);
    return out;
}

// Looks up a path in typed fields, where a nested map sits under mapValue and fields: a.b goes
// through a, mapValue, fields and then b. Returns null if a step is absent or not a map. The
// pointer leads into the argument and is good only while that stays unchanged.
const json *findAt(const json &fields, const std::vector<std::string> &segments)
{
    const json *map = &fields;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!map->is_object() || !map->contains(segments[i])) {
            return nullptr;
        }
        const json &value = (*map)[segments[i]];
        if (i + 1 == segments.size()) {
            return &value;
        }
        if (!value.contains("mapValue")) {
            return nullptr;
        }
        const json &mv = value["mapValue"];
        // A map value may come without fields and then counts as empty. The object is static
        // because map still points to it in the next round.
        static const json empty = json::object();
        map = mv.contains("fields") ? &mv["fields"] : &empty;
    }
    return nullptr;
}

// Writes a value at a path, or erases the field when value is null. A write mask uses both.
void setAt(json &fields, const std::vector<std::string> &segments, const json *value)
{
    json *map = &fields;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        json &slot = (*map)[segments[i]];
        if (!slot.is_object() || !slot.contains("mapValue")) {
            if (!value) {
                return; // nothing to delete below a non-map
            }
            // When writing, a parent that is missing or holds another type becomes an empty map,
            // so writing a.b over a plain a replaces it.
            slot = {{"mapValue", {{"fields", json::object()}}}};
        }
        json &mv = slot["mapValue"];
        if (!mv.contains("fields")) {
            mv["fields"] = json::object();
        }
        map = &mv["fields"];
    }
    if (value) {
        (*map)[segments.back()] = *value;
    } else {
        map->erase(segments.back());
    }
}

// Reads one field of a form-encoded body. A missing key and an empty value both give an empty
// string, which the callers treat alike.
std::string formValue(const std::string &body, const std::string &key)
{
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    auto it = params.find(key);
    return it == params.end() ? std::string{} : it->second;
}

// Depends on the bytes alone, so a text gives the same number in each run; user ids are built on
// this.
std::uint64_t fnv1a(const std::string &text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// gzip at the fastest level: the service's answers are large (a whole ledger
// in one document) and the stand-in must not spend longer packing one than
// the client spends reading it.
std::optional<std::string> gzipFast(const std::string &data)
{
    z_stream stream{};
    // Window bits of 31 mean the largest window, 15, plus 16 for a gzip header and trailer in
    // place of zlib's own.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    // The bound is asked for after the initialisation, as it depends on the chosen settings. It
    // leaves room to finish in one deflate call, so there is no loop.
    out.resize(deflateBound(&stream, data.size()));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Anything but the end of the stream means the output is incomplete, and the caller then sends
    // the plain body.
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

// Compresses a JSON answer when the client takes gzip and it is worth it.
void compressAnswer(const httplib::Request &req, httplib::Response &res)
{
    constexpr std::size_t kWorthIt = 1024;
    // The header test also leaves the deliberately broken gzip answer as it is. An answer sent
    // through a content provider has an empty body here and stays below the size.
    if (res.body.size() < kWorthIt || res.has_header("Content-Encoding") ||
        req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        return;
    }
    if (auto packed = gzipFast(res.body)) {
        res.body = std::move(*packed);
        res.set_header("Content-Encoding", "gzip");
        // The length the library set for the plain body would make the
        // client wait for bytes that never come.
        res.headers.erase("Content-Length");
        res.set_header("Content-Length", std::to_string(res.body.size()));
    }
}

void answerDamaged(httplib::Response &res, Damage damage)
{
    // The status says success for each kind of damage, so the client meets the trouble while
    // reading the body and not through an error code.
    res.status = 200;
    switch (damage) {
    case Damage::EmptyBody:
        res.set_content(std::string(), kJsonType);
        break;
    case Damage::CutAfterHeaders:
        // The length promises a body; the provider fails before sending any.
        res.set_content_provider(
            4096, kJsonType, [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        break;
    case Damage::BadCompression:
        res.set_header("Content-Encoding", "gzip");
        static const char garbage[] = "\x1f\x8b\x08\x00 this is not a gzip stream";
        // The length is given explicitly because the literal contains a zero byte, at which a
        // plain C string would end.
        res.set_content(std::string(garbage, sizeof garbage - 1), kJsonType);
        break;
    }
}

} // namespace

// Wraps plain JSON in Firestore's typed form, recursing into arrays and objects: {"a": 1} becomes
// a mapValue whose fields hold a with integerValue "1".
json encodeValue(const json &plain)
{
    switch (plain.type()) {
    case json::value_t::null:
        return {{"nullValue", nullptr}};
    case json::value_t::boolean:
        return {{"booleanValue", plain.get<bool>()}};
    case json::value_t::number_integer:
        // Integers travel as text, which keeps values above 2^53 exact in readers that store
        // numbers as doubles.
        return {{"integerValue", std::to_string(plain.get<std::int64_t>())}};
    case json::value_t::number_unsigned:
        return {{"integerValue", std::to_string(plain.get<std::uint64_t>())}};
    case json::value_t::number_float: {
        // The service writes the values JSON has no number for as text.
        const double d = plain.get<double>();
        if (std::isnan(d)) {
            return {{"doubleValue", "NaN"}};
        }
        if (std::isinf(d)) {
            return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
        }
        return {{"doubleValue", d}};
    }
    case json::value_t::string:
        return {{"stringValue", plain.get<std::string>()}};
    case json::value_t::array: {
        json values = json::array();
        for (const auto &v : plain) {
            values.push_back(encodeValue(v));
        }
        return {{"arrayValue", {{"values", values}}}};
    }
    case json::value_t::object: {
        json fields = json::object();
        for (auto it = plain.begin(); it != plain.end(); ++it) {
            fields[it.key()] = encodeValue(it.value());
        }
        return {{"mapValue", {{"fields", fields}}}};
    }
    default:
        return {{"nullValue", nullptr}};
    }
}

// The way back from encodeValue, choosing by which type key is present. A timestamp comes out as
// its text, no longer distinguishable from a string, and a type not listed here becomes null.
json decodeValue(const json &typed)
{
    if (typed.contains("nullValue")) {
        return nullptr;
    }
    if (typed.contains("booleanValue")) {
        return typed["booleanValue"].get<bool>();
    }
    if (typed.contains("integerValue")) {
        const json &v = typed["integerValue"];
        // Accepts the number as text, as encodeValue writes it, and also as a bare JSON number.
        return v.is_string() ? json(std::stoll(v.get<std::string>())) : json(v.get<std::int64_t>());
    }
    if (typed.contains("doubleValue")) {
        const json &v = typed["doubleValue"];
        if (v.is_string()) {
            const auto s = v.get<std::string>();
            // Text other than NaN is taken as an infinity, with the sign read from its first
            // character.
            return s == "NaN" ? json(std::nan("")) : json(s[0] == '-' ? -INFINITY : INFINITY);
        }
        return json(v.get<double>());
    }
    if (typed.contains("stringValue")) {
        return typed["stringValue"];
    }
    if (typed.contains("timestampValue")) {
        return typed["timestampValue"];
    }
    if (typed.contains("arrayValue")) {
        json out = json::array();
        const json &av = typed["arrayValue"];
        // An empty array may arrive without its values key and decodes to an empty array; maps
        // without fields are treated the same way below.
        if (av.contains("values")) {
            for (const auto &v : av["values"]) {
                out.push_back(decodeValue(v));
            }
        }
        return out;
    }
    if (typed.contains("mapValue")) {
        json out = json::object();
        const json &mv = typed["mapValue"];
        if (mv.contains("fields")) {
            for (auto it = mv["fields"].begin(); it != mv["fields"].end(); ++it) {
                out[it.key()] = decodeValue(it.value());
            }
        }
        return out;
    }
    return nullptr;
}

// The server and the state it shares between its threads and the test. intercept locks the mutex
// itself; issueIdToken, uidForBearer, documentBody, nextUpdateTime and stored do not, and expect
// the caller to hold it. The mutex is not recursive, so locking again inside them would deadlock.
struct FakeFirebase::Impl
{
    std::string projectId;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable hangWake;
    // Goes up with each release; a hanging request waits until it differs from the value it saw on
    // arrival.
    std::uint64_t hangGeneration = 0;
    bool stopping = false;

    struct Failure
    {
        int remaining = 0; // -1: always
        int httpStatus = 500;
        // Left empty, it lets answerError derive the name from httpStatus.
        std::string status;
    };
    Failure failures[kEndpointCount];
    struct Damaged
    {
        int remaining = 0;
        Damage damage = Damage::EmptyBody;
    };
    Damaged damaged[kEndpointCount];
    int hangs[kEndpointCount] = {};
    int counts[kEndpointCount] = {};
    std::size_t sizeLimit = 0;

    struct User
    {
        std::string uid, email, displayName, photoUrl, credential;
    };
    std::map<std::string, User> users;                // uid -> user
    std::map<std::string, std::string> idTokens;      // token -> uid
    std::map<std::string, std::string> refreshTokens; // token -> uid
    std::map<std::string, json> documents;            // path -> fields (typed)
    std::map<std::string, std::string> createTimes;   // path -> time
    std::map<std::string, std::string> updateTimes;   // path -> time of the last write
    // Shared by all documents, so update times rise across the whole store and not just within one
    // path.
    std::string lastUpdateTime;
    std::map<std::string, FunctionHandler> functions;

    // Applies an injected failure or hang; true when the request was answered.
    bool intercept(Endpoint endpoint, httplib::Response &res)
    {
        const int i = static_cast<int>(endpoint);
        std::unique_lock lock(mutex);
        // Counted before any injected trouble, so requests that hang, fail or come back damaged
        // are in the count too.
        ++counts[i];
        // A hang goes before damage, and damage before a failure. A request uses up one kind, and
        // the others stay for later requests.
        if (hangs[i] > 0) {
            --hangs[i];
            const auto generation = hangGeneration;
            // Waiting gives the mutex up, so other requests and the release can proceed. Comparing
            // generations copes with spurious wake-ups and keeps later hangs apart: one that began
            // at 3 leaves when the count becomes 4, while one that begins at 4 waits for 5.
            hangWake.wait(lock, [&] { return stopping || hangGeneration != generation; });
            answerError(res, 503, "The service is unavailable.");
            return true;
        }
        if (damaged[i].remaining > 0) {
            --damaged[i].remaining;
            answerDamaged(res, damaged[i].damage);
            return true;
        }
        Failure &f = failures[i];
        if (f.remaining != 0) {
            // A count of 2 fails two requests and then reaches 0, which means no failure. The -1
            // is not counted down and so lasts until it is replaced or cleared.
            if (f.remaining > 0) {
                --f.remaining;
            }
            answerError(res, f.httpStatus, "Injected failure", f.status);
            return true;
        }
        return false;
    }

    // Adds a token without touching earlier ones, so several can be valid for one user at a time,
    // as with several devices.
    std::string issueIdToken(const std::string &uid)
    {
        std::string token = "fake-id-token." + randomToken(24);
        idTokens[token] = uid;
        return token;
    }

    // Empty when the header is missing, is not a bearer token or carries a token that is unknown
    // or has expired. The caller decides what that means.
    std::string uidForBearer(const httplib::Request &req)
    {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.rfind(prefix, 0) != 0) {
            return {};
        }
        auto it = idTokens.find(header.substr(prefix.size()));
        return it == idTokens.end() ? std::string{} : it->second;
    }

    // The document must exist: the map lookups would otherwise add empty entries for the path.
    json documentBody(const std::string &path)
    {
        return {{"name", "projects/" + projectId + "/databases/(default)/documents/" + path},
                {"fields", documents[path]},
                {"createTime", createTimes[path]},
                {"updateTime", updateTimes[path]}};
    }

    // Every write gets its own update time, later than the one before, as
    // the service's preconditions compare them.
    std::string nextUpdateTime()
    {
        std::string time = nowText();
        // Two writes within one microsecond would get the same text, and a precondition could not
        // tell them apart. The loop waits until the clock has moved on.
        while (time <= lastUpdateTime) {
            std::this_thread::sleep_for(std::chrono::microseconds(1));
            time = nowText();
        }
        lastUpdateTime = time;
        return time;
    }

    void stored(const std::string &path, json fields)
    {
        // The creation time is set only for a path without a document, so the test has to come
        // before the fields are put in.
        if (!documents.count(path)) {
            createTimes[path] = nowText();
        }
        documents[path] = std::move(fields);
        updateTimes[path] = nextUpdateTime();
    }

    void routes();
};

void FakeFirebase::Impl::routes()
{
    server.Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp",
                [this](const httplib::Request &req, httplib::Response &res) {
                    // intercept locks the mutex itself, so it has to run before the route takes
                    // its own lock. The other routes keep this order too.
                    if (intercept(Endpoint::SignIn, res)) {
                        return;
                    }
                    // With exceptions turned off, malformed JSON gives a value that is not an
                    // object, and the check below answers it with 400.
                    json body = json::parse(req.body, nullptr, false);
                    if (!body.is_object() || !body.contains("postBody") ||
                        !body["postBody"].is_string()) {
                        answerError(res, 400, "MISSING_OR_INVALID_NONCE");
                        return;
                    }
                    const std::string postBody = body["postBody"].get<std::string>();
                    // postBody is form-encoded text inside the JSON. The id token is preferred,
                    // and the access token serves when there is none.
                    std::string credential = formValue(postBody, "id_token");
                    if (credential.empty()) {
                        credential = formValue(postBody, "access_token");
                    }
                    if (credential.empty() || formValue(postBody, "providerId") != "google.com") {
                        answerError(res, 400, "INVALID_IDP_RESPONSE");
                        return;
                    }
                    std::lock_guard lock(mutex);
                    // The user id is computed from the credential, so signing in again with the
                    // same one finds the same user, and a new one creates the entry.
                    const std::string uid = uidForCredential(credential);
                    User &user = users[uid];
                    user.uid = uid;
                    user.credential = credential;
                    const auto at = credential.find('@');
                    // A credential containing @ doubles as the e-mail address, with the part
                    // before the @ as display name. For others both stay as they were, empty for a
                    // new user.
                    if (at != std::string::npos) {
                        user.email = credential;
                        user.displayName = credential.substr(0, at);
                    }
                    user.photoUrl = "https://example.invalid/photo/" + uid;
                    const std::string refresh = randomToken(40);
                    refreshTokens[refresh] = uid;
                    answerJson(res, {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                                     {"federatedId", "https://accounts.google.com/" + uid},
                                     {"providerId", "google.com"},
                                     {"localId", uid},
                                     {"email", user.email},
                                     {"emailVerified", true},
                                     {"displayName", user.displayName},
                                     {"photoUrl", user.photoUrl},
                                     {"idToken", issueIdToken(uid)},
                                     {"refreshToken", refresh},
                                     {"expiresIn", "3600"}});
                });

    server.Post("/identitytoolkit.googleapis.com/v1/accounts:lookup",
                [this](const httplib::Request &req, httplib::Response &res) {
                    if (intercept(Endpoint::Lookup, res)) {
                        return;
                    }
                    json body = json::parse(req.body, nullptr, false);
                    std::lock_guard lock(mutex);
                    // A missing or non-text token is folded into the not-found case, so one check
                    // below covers them all.
                    auto token =
                        body.is_object() && body.contains("idToken") && body["idToken"].is_string()
                            ? idTokens.find(body["idToken"].get<std::string>())
                            : idTokens.end();
                    // The user is looked for with count, because the indexing below would create
                    // an empty one.
                    if (token == idTokens.end() || !users.count(token->second)) {
                        answerError(res, 400, "INVALID_ID_TOKEN");
                        return;
                    }
                    const User &u = users[token->second];
                    json provider = {{"providerId", "google.com"},
                                     {"federatedId", "https://accounts.google.com/" + u.uid},
                                     {"rawId", u.uid},
                                     {"email", u.email},
                                     {"displayName", u.displayName},
                                     {"photoUrl", u.photoUrl}};
                    answerJson(res, {{"kind", "identitytoolkit#GetAccountInfoResponse"},
                                     {"users",
                                      {{{"localId", u.uid},
                                        {"email", u.email},
                                        {"displayName", u.displayName},
                                        {"photoUrl", u.photoUrl},
                                        {"providerUserInfo", json::array({provider})}}}}});
                });

    server.Post("/securetoken.googleapis.com/v1/token",
                [this](const httplib::Request &req, httplib::Response &res) {
                    if (intercept(Endpoint::Token, res)) {
                        return;
                    }
                    std::string grant = formValue(req.body, "grant_type");
                    std::string refresh = formValue(req.body, "refresh_token");
                    // The request may be form-encoded or JSON. JSON is tried when the form reading
                    // finds no grant type.
                    if (grant.empty()) {
                        json body = json::parse(req.body, nullptr, false);
                        if (body.is_object()) {
                            grant = body.value("grant_type", "");
                            refresh = body.value("refresh_token", "");
                        }
                    }
                    std::lock_guard lock(mutex);
                    auto it = refreshTokens.find(refresh);
                    if (grant != "refresh_token" || it == refreshTokens.end()) {
                        answerError(res, 400, "INVALID_REFRESH_TOKEN");
                        return;
                    }
                    const std::string uid = it->second;
                    // The refresh token is handed back unchanged and remains valid. The id token
                    // is the one that opens the document routes; the access token is made up on
                    // the spot and not remembered.
                    answerJson(res, {{"access_token", "fake-access." + randomToken(16)},
                                     {"expires_in", "3600"},
                                     {"token_type", "Bearer"},
                                     {"refresh_token", refresh},
                                     {"id_token", issueIdToken(uid)},
                                     {"user_id", uid},
                                     {"project_id", projectId}});
                });

    // The first group is the project and the second the document path, which may contain slashes.
    // The parentheses of (default) are escaped because they are literal text.
    const std::string docPattern = R"(/v1/projects/([^/]+)/databases/\(default\)/documents/(.+))";

    // Shared by the document routes, and called with the mutex held because it reads the tokens.
    // It fills path and checks project, token and owner in that order, answering 404, 401 or 403.
    // After false the response is complete and the route must just return.
    auto checkAccess = [this](const httplib::Request &req, httplib::Response &res,
                              std::string &path) -> bool {
        if (req.matches[1] != projectId) {
            answerError(res, 404, "Project not found.");
            return false;
        }
        path = req.matches[2];
        const std::string uid = uidForBearer(req);
        if (uid.empty()) {
            answerError(res, 401, "Request had invalid authentication credentials.");
            return false;
        }
        // The rule the app's project uses: users/<uid> belongs to <uid> only.
        if (path != "users/" + uid) {
            answerError(res, 403, "Missing or insufficient permissions.");
            return false;
        }
        return true;
    };

    // checkAccess is captured by copy, since it is a local of routes and the handler runs long
    // after routes has returned.
    server.Get(docPattern,
               [this, checkAccess](const httplib::Request &req, httplib::Response &res) {
                   if (intercept(Endpoint::GetDocument, res)) {
                       return;
                   }
                   std::lock_guard lock(mutex);
                   std::string path;
                   if (!checkAccess(req, res, path)) {
                       return;
                   }
                   if (!documents.count(path)) {
                       answerError(res, 404, "Document not found.");
                       return;
                   }
                   answerJson(res, documentBody(path));
               });

    server.Patch(docPattern, [this, checkAccess](const httplib::Request &req,
                                                 httplib::Response &res) {
        if (intercept(Endpoint::WriteDocument, res)) {
            return;
        }
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || (body.contains("fields") && !body["fields"].is_object())) {
            answerError(res, 400, "Invalid JSON payload received.");
            return;
        }
        // A body without fields counts as an empty set, which together with a mask is a way to
        // delete fields.
        const json incoming = body.value("fields", json::object());
        // Held from the precondition checks to the store. Of two writers that read the same
        // version, the second finds a new update time and is refused.
        std::lock_guard lock(mutex);
        std::string path;
        if (!checkAccess(req, res, path)) {
            return;
        }
        // Preconditions: the write applies only to the document as the
        // writer last read it.
        if (req.has_param("currentDocument.exists")) {
            const bool wanted = req.get_param_value("currentDocument.exists") == "true";
            // Wanting an existing document that is absent gives 404; wanting none where one exists
            // gives 409.
            if (wanted != (documents.count(path) > 0)) {
                if (wanted) {
                    answerError(res, 404, "No document to update: " + path, "NOT_FOUND");
                } else {
                    answerError(res, 409, "Document already exists: " + path, "ALREADY_EXISTS");
                }
                return;
            }
        }
        if (req.has_param("currentDocument.updateTime")) {
            const std::string wanted = req.get_param_value("currentDocument.updateTime");
            if (!documents.count(path) || updateTimes[path] != wanted) {
                answerError(res, 400,
                            "the stored version does not match the required base version.",
                            "FAILED_PRECONDITION");
                return;
            }
        }
        json next;
        const auto maskCount = req.get_param_value_count("updateMask.fieldPaths");
        // Without a mask the incoming fields replace the whole document; with one, only the named
        // fields change and the rest is kept.
        if (maskCount == 0) {
            next = incoming;
        } else {
            next = documents.count(path) ? documents[path] : json::object();
            for (std::size_t i = 0; i < maskCount; ++i) {
                const auto segments =
                    splitFieldPath(req.get_param_value("updateMask.fieldPaths", i));
                // A field named in the mask but absent from the body is deleted. With a and b
                // stored, a mask of a and b and a body holding just a, the result has the new a
                // and no b.
                setAt(next, segments, findAt(incoming, segments));
            }
        }
        if (sizeLimit > 0) {
            // The size is that of the document as plain JSON text after the merge. The check comes
            // before storing, so a refused write leaves the old version in place.
            const std::size_t size = decodeValue({{"mapValue", {{"fields", next}}}}).dump().size();
            if (size > sizeLimit) {
                answerError(res, 400,
                            "Document cannot be written because its size (" + std::to_string(size) +
                                " bytes) exceeds the maximum allowed size of " +
                                std::to_string(sizeLimit) + " bytes.",
                            "INVALID_ARGUMENT");
                return;
            }
        }
        stored(path, std::move(next));
        // Built after storing, so it carries the new update time, which the writer needs for its
        // next precondition.
        json answer = documentBody(path);
        // "mask.fieldPaths": the fields the writer wants back.
        if (const auto masks = req.get_param_value_count("mask.fieldPaths"); masks > 0) {
            json fields = json::object();
            for (std::size_t i = 0; i < masks; ++i) {
                const std::string field = req.get_param_value("mask.fieldPaths", i);
                // Names are matched against the top-level fields, and those the document lacks are
                // left out of the answer.
                if (answer["fields"].contains(field)) {
                    fields[field] = answer["fields"][field];
                }
            }
            answer["fields"] = std::move(fields);
        }
        answerJson(res, answer);
    });

    server.Delete(docPattern,
                  [this, checkAccess](const httplib::Request &req, httplib::Response &res) {
                      if (intercept(Endpoint::DeleteDocument, res)) {
                          return;
                      }
                      std::lock_guard lock(mutex);
                      std::string path;
                      if (!checkAccess(req, res, path)) {
                          return;
                      }
                      // Deleting a document that is not there succeeds as well, since erasing a
                      // missing key does nothing.
                      documents.erase(path);
                      createTimes.erase(path);
                      updateTimes.erase(path);
                      answerJson(res, json::object());
                  });

    // Has to stay the last POST route: the server tries them in the order of registration, and
    // this three-part pattern would also match the sign-in, lookup and token addresses.
    server.Post(
        R"(/([^/]+)/([^/]+)/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
            if (intercept(Endpoint::Function, res)) {
                return;
            }
            // Callable functions report errors as a status name and a message, without the numeric
            // code answerError includes.
            auto functionError = [&res](const std::string &status, const std::string &message) {
                res.status = httpStatusFor(status);
                res.set_content(json{{"error", {{"status", status}, {"message", message}}}}.dump(),
                                "application/json");
            };
            if (req.matches[1] != projectId) {
                functionError("NOT_FOUND", "Project not found");
                return;
            }
            json body = json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("data")) {
                functionError("INVALID_ARGUMENT", "Bad Request");
                return;
            }
            FunctionHandler handler;
            std::string uid;
            {
                std::lock_guard lock(mutex);
                auto it = functions.find(req.matches[3]);
                if (it == functions.end()) {
                    functionError("NOT_FOUND", "Function not found");
                    return;
                }
                // The handler is copied under the lock but called after it is released, because a
                // handler may lock the same mutex, as deleteMyAccount does. An empty uid means the
                // caller is not signed in, and the handler decides whether that matters.
                handler = it->second;
                uid = uidForBearer(req);
            }
            try {
                answerJson(res, {{"result", handler(body["data"], uid)}});
            } catch (const FunctionError &e) {
                functionError(e.status, e.message);
            }
        });
}

FakeFirebase::FakeFirebase(std::string projectId)
    : d(std::make_unique<Impl>())
{
    d->projectId = std::move(projectId);
    d->routes();
    // Runs after a route has filled in its response, so the routes themselves need not deal with
    // compression.
    d->server.set_post_routing_handler(compressAnswer);
    // Each client keeps its connections open between requests, and every
    // open connection holds a thread: with a few devices in one test the
    // library's default pool would make a request wait for another's
    // keep-alive to run out.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // The app's account deletion: removes the user's document and the user.
    setFunction("deleteMyAccount", [this](const json &, const std::string &uid) -> json {
        if (uid.empty()) {
            throw FunctionError{"UNAUTHENTICATED", "The function must be called while signed in."};
        }
        std::lock_guard lock(d->mutex);
        d->documents.erase("users/" + uid);
        d->users.erase(uid);
        // Both kinds of token go, so a device still holding one can neither read the document nor
        // refresh its sign-in.
        for (auto *tokens : {&d->idTokens, &d->refreshTokens}) {
            for (auto it = tokens->begin(); it != tokens->end();) {
                // erase gives the next element, so the loop header has no step of its own.
                it = it->second == uid ? tokens->erase(it) : std::next(it);
            }
        }
        return {{"success", true}};
    });
}

FakeFirebase::~FakeFirebase()
{
    // The server thread has to be joined before Impl is destroyed, since it uses Impl and
    // destroying a joinable thread ends the program.
    stop();
}

bool FakeFirebase::start(int port)
{
    if (port == 0) {
        // Port 0 takes any free port. Binding happens here and not on the thread, so the port is
        // known and a failure can be returned right away.
        d->port = d->server.bind_to_any_port("127.0.0.1");
    } else {
        d->port = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (d->port <= 0) {
        return false;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits until the server really listens, so the caller can send requests or call stop as soon
    // as start returns.
    while (!d->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FakeFirebase::stop()
{
    {
        std::lock_guard lock(d->mutex);
        // Hanging requests are released before the server is stopped: each one occupies a worker
        // thread, and the join below would wait for it.
        d->stopping = true;
    }
    d->hangWake.notify_all();
    d->server.stop();
    // Makes a second call harmless, such as the destructor's after an explicit stop, and covers a
    // server that was not started.
    if (d->thread.joinable()) {
        d->thread.join();
    }
}

int FakeFirebase::port() const
{
    // 0 before start, and not positive after a failed one.
    return d->port;
}
const std::string &FakeFirebase::projectId() const
{
    return d->projectId;
}

void FakeFirebase::failNext(Endpoint endpoint, int httpStatus, const std::string &status, int count)
{
    std::lock_guard lock(d->mutex);
    // Replaces what was set for the endpoint before; counts do not add up, unlike in hangNext.
    d->failures[static_cast<int>(endpoint)] = {count, httpStatus, status};
}

void FakeFirebase::failAlways(Endpoint endpoint, int httpStatus, const std::string &status)
{
    failNext(endpoint, httpStatus, status, -1);
}

void FakeFirebase::clearFailures()
{
    std::lock_guard lock(d->mutex);
    // Clears the injected failures only. Pending hangs and damaged answers stay in place.
    for (auto &f : d->failures) {
        f = {};
    }
}

void FakeFirebase::hangNext(Endpoint endpoint, int count)
{
    std::lock_guard lock(d->mutex);
    d->hangs[static_cast<int>(endpoint)] += count;
}

void FakeFirebase::releaseHanging()
{
    {
        std::lock_guard lock(d->mutex);
        // Frees the requests waiting at this moment. Hangs ordered but not yet met by a request
        // remain in force.
        ++d->hangGeneration;
    }
    d->hangWake.notify_all();
}

void FakeFirebase::damageNext(Endpoint endpoint, Damage damage, int count)
{
    std::lock_guard lock(d->mutex);
    // Replaces an earlier order for the endpoint, including its remaining count.
    d->damaged[static_cast<int>(endpoint)] = {count, damage};
}

void FakeFirebase::setDocumentSizeLimit(std::size_t bytes)
{
    std::lock_guard lock(d->mutex);
    // 0 means no limit.
    d->sizeLimit = bytes;
}

void FakeFirebase::expireIdTokens()
{
    std::lock_guard lock(d->mutex);
    // Refresh tokens stay valid, so a client gets a 401 on its next document request and can then
    // fetch a new id token.
    d->idTokens.clear();
}

void FakeFirebase::revokeRefreshTokens(const std::string &uid)
{
    std::lock_guard lock(d->mutex);
    // Id tokens already issued keep working, so the client notices when it next tries to refresh.
    for (auto it = d->refreshTokens.begin(); it != d->refreshTokens.end();) {
        it = it->second == uid ? d->refreshTokens.erase(it) : std::next(it);
    }
}

int FakeFirebase::requestCount(Endpoint endpoint) const
{
    std::lock_guard lock(d->mutex);
    return d->counts[static_cast<int>(endpoint)];
}

void FakeFirebase::resetCounts()
{
    std::lock_guard lock(d->mutex);
    for (int &c : d->counts) {
        c = 0;
    }
}

std::optional<json> FakeFirebase::document(const std::string &path) const
{
    // rawFields takes the lock and returns a copy, so the decoding needs none; locking here as
    // well would deadlock.
    auto raw = rawFields(path);
    if (!raw) {
        return std::nullopt;
    }
    return decodeValue({{"mapValue", {{"fields", *raw}}}});
}

std::optional<std::string> FakeFirebase::documentText(const std::string &path) const
{
    auto raw = rawFields(path);
    if (!raw) {
        return std::nullopt;
    }
    // The typed fields as text. The JSON library keeps object keys sorted, so equal documents give
    // equal text.
    return raw->dump();
}

std::optional<json> FakeFirebase::rawFields(const std::string &path) const
{
    std::lock_guard lock(d->mutex);
    auto it = d->documents.find(path);
    if (it == d->documents.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Stores a document past the injected failures, the access rule and the size limit. It still gets
// a new update time, so a client's write based on the version before fails its precondition, as
// after a write from another device. The value has to be a JSON object, because its fields become
// the document.
void FakeFirebase::putDocument(const std::string &path, const json &plain)
{
    std::lock_guard lock(d->mutex);
    d->stored(path, encodeValue(plain)["mapValue"]["fields"]);
}

void FakeFirebase::removeDocument(const std::string &path)
{
    std::lock_guard lock(d->mutex);
    d->documents.erase(path);
    d->updateTimes.erase(path);
}

std::string FakeFirebase::uidForCredential(const std::string &credential)
{
    char buf[32];
    // A letter and 16 hex digits, 17 characters in all, fit the buffer. The result depends on the
    // credential alone, so a test can work out the id before anyone signs in.
    std::snprintf(buf, sizeof buf, "u%016llx", static_cast<unsigned long long>(fnv1a(credential)));
    return buf;
}

std::vector<std::string> FakeFirebase::refreshTokensOf(const std::string &uid) const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::string> out;
    // The order follows the token text, not the time of issue, because the map is sorted by token.
    for (const auto &[token, owner] : d->refreshTokens) {
        if (owner == uid) {
            out.push_back(token);
        }
    }
    return out;
}

void FakeFirebase::setFunction(const std::string &name, FunctionHandler handler)
{
    std::lock_guard lock(d->mutex);
    // Replaces a function of the same name, the built-in deleteMyAccount included. A call already
    // running keeps its own copy of the old handler.
    d->functions[name] = std::move(handler);
}

} // namespace fake_firebase
