/*
 * Reads, writes and deletes single documents over HTTP, translating between plain JSON and the
 * service's typed values. The public operations all pass through send(), which builds the URL,
 * adds the ID token and turns failures into exceptions. Both kinds of set share write(), which
 * puts the merge mask and the version condition into the query and the typed fields into the body;
 * get() converts the answer back with fromFirestoreValue(). Typed values are produced in two ways,
 * as text by appendTyped() and as a tree by toFirestoreValue(), and the two must agree on the
 * form.
 */
#include "plugins/firebase_rest.h"
#include "plugins/firestore.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>

namespace plugins {

namespace {

const QString kService = QStringLiteral("cloud_firestore");

// Gives a key as one segment of a field path. A simple identifier such as total stays as it is,
// while unit.price becomes `unit.price` in backticks, so that its dot is not read as a step into a
// nested map.
QString fieldSegment(const std::string &key)
{
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    QString s = QString::fromStdString(key);
    if (simple.match(s).hasMatch()) {
        return s;
    }
    // Backslashes are doubled first. In the other order the backslash put before a backtick would
    // itself be doubled and would no longer escape it.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"));
    return QLatin1Char('`') + s + QLatin1Char('`');
}

// Walks the map depth first and appends a dotted path for each leaf: {"a": {"b": 1, "c": {}}, "d":
// [1, 2]} gives a.b, a.c and d.
void collectPaths(const Json &map, const QString &prefix, QStringList &out)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString path = prefix.isEmpty() ? fieldSegment(it.key())
                                              : prefix + QLatin1Char('.') + fieldSegment(it.key());
        // An empty map is listed under its own path, since descending into it would yield nothing
        // and the mask would leave the field out.
        if (it.value().is_object() && !it.value().empty()) {
            collectPaths(it.value(), path, out);
        } else {
            out.append(path);
        }
    }
}

void appendString(std::string &out, const std::string &text)
{
    // dump() supplies the quotes and the escapes; it throws on text that is not valid UTF-8.
    out += Json(text).dump();
}

// The typed value form of a plain value written straight as text: a whole
// ledger is never held a second time as a typed tree.
void appendTyped(std::string &out, const Json &plain)
{
    switch (plain.type()) {
    case Json::value_t::boolean:
        out += plain.get<bool>() ? R"({"booleanValue":true})" : R"({"booleanValue":false})";
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Numbers are small, so they take the tree form, which keeps the rules for large integers,
        // NaN and infinities in one place.
        out += toFirestoreValue(plain).dump();
        return;
    case Json::value_t::string:
        out += R"({"stringValue":)";
        appendString(out, plain.get_ref<const std::string &>());
        out += '}';
        return;
    case Json::value_t::array: {
        out += R"({"arrayValue":{"values":[)";
        bool first = true;
        for (const auto &v : plain) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendTyped(out, v);
        }
        out += "]}}";
        return;
    }
    case Json::value_t::object:
        out += R"({"mapValue":{"fields":)";
        appendTypedFields(out, plain);
        out += "}}";
        return;
    default:
        out += R"({"nullValue":null})";
        return;
    }
}

} // namespace

// Works in mutual recursion with appendTyped(), which comes back here for nested maps. It appends
// to out and leaves what is there already: {"n": 5} adds {"n":{"integerValue":"5"}}. The argument
// must be an object; write() checks that for the top level.
void appendTypedFields(std::string &out, const Json &plainObject)
{
    out += '{';
    bool first = true;
    for (auto it = plainObject.begin(); it != plainObject.end(); ++it) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendString(out, it.key());
        out += ':';
        appendTyped(out, it.value());
    }
    out += '}';
}

Json toFirestoreValue(const Json &plain)
{
    switch (plain.type()) {
    case Json::value_t::null:
        // The double braces make an object with one pair; with single braces the same two values
        // would become a two-element array.
        return {{"nullValue", nullptr}};
    case Json::value_t::boolean:
        return {{"booleanValue", plain.get<bool>()}};
    case Json::value_t::number_integer:
        // Integers travel as decimal text, which keeps all 64 bits exact for readers that hold
        // JSON numbers as doubles.
        return {{"integerValue", std::to_string(plain.get<std::int64_t>())}};
    case Json::value_t::number_unsigned: {
        const auto u = plain.get<std::uint64_t>();
        // 9223372036854775807 still goes out as an integer; one more becomes a double, which may
        // round the lower digits of such large values.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return {{"doubleValue", double(u)}}; // beyond the service's 64-bit integers
        }
        return {{"integerValue", std::to_string(u)}};
    }
    case Json::value_t::number_float: {
        const double d = plain.get<double>();
        // JSON has no literal for NaN or the infinities, and dump() would write them as null, so
        // they are sent by name as strings.
        if (std::isnan(d)) {
            return {{"doubleValue", "NaN"}};
        }
        if (std::isinf(d)) {
            return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
        }
        return {{"doubleValue", d}};
    }
    case Json::value_t::string:
        return {{"stringValue", plain.get<std::string>()}};
    case Json::value_t::array: {
        Json values = Json::array();
        for (const auto &v : plain) {
            values.push_back(toFirestoreValue(v));
        }
        return {{"arrayValue", {{"values", values}}}};
    }
    case Json::value_t::object: {
        Json fields = Json::object();
        for (auto it = plain.begin(); it != plain.end(); ++it) {
            fields[it.key()] = toFirestoreValue(it.value());
        }
        return {{"mapValue", {{"fields", fields}}}};
    }
    default:
        return {{"nullValue", nullptr}};
    }
}

// Turns one typed value into plain JSON, recursing into lists and maps. An unknown kind or a
// malformed scalar gives null instead of an exception, so the caller cannot tell it from a stored
// null.
Json fromFirestoreValue(const Json &typed)
{
    if (!typed.is_object() || typed.empty()) {
        return nullptr;
    }
    const auto &[kind, v] = *typed.items().begin();
    if (kind == "booleanValue" && v.is_boolean()) {
        return v;
    }
    if (kind == "integerValue") {
        if (v.is_string()) {
            try {
                // stoll throws when the text does not begin with a number or does not fit 64 bits;
                // the catch turns both into null.
                return Json(std::int64_t(std::stoll(v.get<std::string>())));
            } catch (...) {
                return nullptr;
            }
        }
        return v.is_number_integer() ? Json(v.get<std::int64_t>()) : Json(nullptr);
    }
    if (kind == "doubleValue") {
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (s == "NaN") {
                return Json(std::nan(""));
            }
            return Json(s.starts_with('-') ? -INFINITY : INFINITY);
        }
        return v.is_number() ? Json(v.get<double>()) : Json(nullptr);
    }
    if ((kind == "stringValue" || kind == "timestampValue" || kind == "referenceValue" ||
         kind == "bytesValue") &&
        v.is_string()) {
        // These kinds all come back as plain text and the kind itself is dropped:
        // toFirestoreValue() would write a timestamp read here as a stringValue.
        return v;
    }
    if (kind == "arrayValue") {
        Json out = Json::array();
        // An arrayValue without "values" reads as an empty list, not as null; a mapValue without
        // "fields" likewise reads as an empty map.
        if (v.is_object() && v.contains("values") && v["values"].is_array()) {
            for (const auto &item : v["values"]) {
                out.push_back(fromFirestoreValue(item));
            }
        }
        return out;
    }
    if (kind == "mapValue") {
        Json out = Json::object();
        if (v.is_object() && v.contains("fields") && v["fields"].is_object()) {
            for (auto it = v["fields"].begin(); it != v["fields"].end(); ++it) {
                out[it.key()] = fromFirestoreValue(it.value());
            }
        }
        return out;
    }
    if (kind == "geoPointValue") {
        return v;
    }
    return nullptr;
}

// Data that is not an object, or has no fields, gives an empty list.
QStringList mergeFieldPaths(const Json &data)
{
    QStringList out;
    if (data.is_object()) {
        collectPaths(data, {}, out);
    }
    return out;
}

FirestoreRest::FirestoreRest(FirebaseOptions options, FirebaseEndpoints endpoints,
                             IdTokenSource tokens)
    : m_options(std::move(options))
    , m_endpoints(std::move(endpoints))
    , m_tokens(std::move(tokens))
    , m_transport(std::make_unique<RestTransport>())
{
}

// Defined here because the header only forward-declares RestTransport, and unique_ptr needs the
// complete type to delete it.
FirestoreRest::~FirestoreRest() = default;

// Builds the document's full URL, and is where a path is checked: books/b1 passes, while books
// alone or an empty path throws invalid-argument. Empty segments are skipped, so /books//b1/
// counts as two.
QUrl FirestoreRest::documentUrl(const QString &path, const QString &query) const
{
    QStringList segments;
    for (const QString &s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Each segment is encoded before joining, so the slashes between segments stay separators
        // while spaces and percent signs inside one are escaped.
        segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
    }
    if (segments.isEmpty() || segments.size() % 2 != 0) {
        throw FirebaseException(kService, QStringLiteral("invalid-argument"),
                                QStringLiteral("A document path has an even number of segments"));
    }
    QUrl url = m_endpoints.firestore;
    // StrictMode takes the path as already encoded; setPath's default mode would encode the
    // percent signs again, making %2520 out of %20. Both values go into one arg() call because
    // chained calls could take the %20 of an encoded project ID for a place marker.
    url.setPath(url.path() +
                    QStringLiteral("/projects/%1/databases/(default)/documents/%2")
                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_options.projectId)),
                             segments.join(QLatin1Char('/'))),
                QUrl::StrictMode);
    if (!query.isEmpty()) {
        url.setQuery(query, QUrl::StrictMode);
    }
    return url;
}

// Makes one request and gives its parsed answer. A null Json stands for a 404 when notFoundIsEmpty
// is set; an empty body on a write or delete gives an empty object, and other failures throw.
QCoro::Task<Json> FirestoreRest::send(QByteArray verb, QString path, QString query, QByteArray body,
                                      bool notFoundIsEmpty)
{
    RestRequest request;
    request.verb = verb;
    request.url = documentUrl(path, query);
    request.body = body;
    request.timeout = m_timeout;
    // The source may be a coroutine lambda whose captures live in the function object, so this
    // frame keeps a copy until the token tasks are done.
    IdTokenSource tokens = m_tokens;
    RestTransport *transport = m_transport.get();
    // One retry with a fresh token when the service refuses the one it got.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first pass takes the current token; the second passes true and forces a refresh.
        request.bearerToken = co_await tokens(attempt > 0);
        const RestResponse response = co_await transport->send(request);
        if (response.status == 401 && attempt == 0) {
            continue;
        }
        // Has to come before throwIfFailed(), which would report the missing document as an error.
        if (response.status == 404 && notFoundIsEmpty) {
            co_return Json();
        }
        throwIfFailed(response, kService);
        if (verb == "GET") {
            // A read that found the document answers it, with its name: an
            // answer without one (an empty body above all) is a failed read,
            // never a document without fields.
            const Json answer =
                response.body.trimmed().isEmpty() ? Json::object() : parseBody(response, kService);
            if (!answer.contains("name") || !answer["name"].is_string()) {
                throw FirebaseException(kService, QStringLiteral("unavailable"),
                                        QStringLiteral("the service answered the read of %1 "
                                                       "without the document")
                                            .arg(path));
            }
            co_return answer;
        }
        co_return response.body.trimmed().isEmpty() ? Json::object()
                                                    : parseBody(response, kService);
    }
    // The second pass cannot continue, since that needs attempt 0, so by then the loop has
    // returned or thrown.
    Q_UNREACHABLE();
}

QCoro::Task<DocumentSnapshot> FirestoreRest::get(QString path)
{
    Json answer = co_await send("GET", path, {}, {}, true);
    DocumentSnapshot snapshot;
    // Null is send()'s mark for a missing document. One that exists without fields goes on and
    // gets an empty object as its data.
    if (answer.is_null()) {
        co_return snapshot;
    }
    snapshot.exists = true;
    snapshot.updateTime = QString::fromStdString(answer.value("updateTime", std::string()));
    // The fields are moved, not copied: a whole ledger can be in them.
    Json typed = Json::object();
    // Wrapping the fields as a mapValue lets a single fromFirestoreValue() call convert the whole
    // document.
    Json &fields = typed["mapValue"]["fields"];
    fields = Json::object();
    if (const auto it = answer.find("fields"); it != answer.end() && it->is_object()) {
        fields = std::move(*it);
    }
    // Frees what is left of the answer before the conversion builds a second tree; updateTime has
    // to be read before this.
    answer = Json();
    snapshot.data = fromFirestoreValue(typed);
    co_return snapshot;
}

QCoro::Task<void> FirestoreRest::set(QString path, Json data, bool merge)
{
    // nullopt means no condition at all, unlike the empty string setIfUnchanged() may pass, which
    // demands that the document does not exist.
    co_await write(std::move(path), std::move(data), merge, std::nullopt);
}

QCoro::Task<void> FirestoreRest::setIfUnchanged(QString path, Json data, bool merge,
                                                QString updateTime)
{
    co_await write(std::move(path), std::move(data), merge, std::move(updateTime));
}

// Sends the write as a PATCH whose query carries the options. Merging {"a": {"b": 1}} with an
// empty precondition gives
// updateMask.fieldPaths=a.b&currentDocument.exists=false&mask.fieldPaths=_ as the query.
QCoro::Task<void> FirestoreRest::write(QString path, Json data, bool merge,
                                       std::optional<QString> precondition)
{
    if (!data.is_object()) {
        throw FirebaseException(kService, QStringLiteral("invalid-argument"),
                                QStringLiteral("A document's data is a map of fields"));
    }
    QString query;
    if (merge) {
        QStringList items;
        for (const QString &field : mergeFieldPaths(data)) {
            // Each path is encoded on its own, before the joining ampersands are added, so a &
            // inside a field name cannot split the query.
            items << QStringLiteral("updateMask.fieldPaths=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(field));
        }
        query = items.join(QLatin1Char('&'));
        if (query.isEmpty() && !precondition) {
            co_return; // merging nothing changes nothing
        }
    }
    if (precondition) {
        const QString condition =
            precondition->isEmpty()
                ? QStringLiteral("currentDocument.exists=false")
                : QStringLiteral("currentDocument.updateTime=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(*precondition));
        query = query.isEmpty() ? condition : query + QLatin1Char('&') + condition;
    }
    // The answer would repeat the whole document: only a field that is
    // never written comes back (a mask of one absent field gives none).
    query = (query.isEmpty() ? QString() : query + QLatin1Char('&')) +
            QStringLiteral("mask.fieldPaths=_");
    QByteArray text;
    {
        std::string body = R"({"fields":)";
        appendTypedFields(body, data);
        body += '}';
        // The plain tree is released before the body is copied, and the block's end frees the
        // string, so just one copy of the text is held during the request. The field mask must be
        // computed before this point.
        data = Json();
        text = QByteArray::fromStdString(body);
    }
    co_await send("PATCH", path, query, std::move(text), false);
}

// Looks at the error code alone, so it is meaningful only for a failure of setIfUnchanged(): a
// not-found from another call would match as well.
bool DocumentStore::isChangedSinceRead(const FirebaseException &error)
{
    const QString &code = error.code();
    return code == QLatin1String("failed-precondition") ||
           code == QLatin1String("already-exists") || code == QLatin1String("not-found");
}

QCoro::Task<void> FirestoreRest::remove(QString path)
{
    // Passing false makes a 404 throw here instead of coming back as null.
    co_await send("DELETE", path, {}, {}, false);
}

} // namespace plugins
