/*
 * Provides the basics the Firebase clients build on: options, the error type, service addresses,
 * JSON and CBOR conversion, and an app registry kept in memory. LocalCore takes options from the
 * caller or the build, checks them and keeps them in one optional, which is also its record that
 * the default app exists. Addresses start from production() and are replaced service by service
 * from emulator settings. Reading options back from CBOR is lenient: a missing field becomes an
 * empty string, and isComplete() decides later whether that matters.
 */
#include "plugins/firebase_core.h"

#include <QCborArray>
#include <QCborMap>
#include <QHostAddress>
#include <QStringList>
#include <cmath>

namespace plugins {

namespace {

// Gives an empty string for a missing key or a value that is not a string, so fromCbor() needs no
// error path.
QString text(const QCborMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

class LocalCore final : public FirebaseCore
{
public:
    QCoro::Task<void> initializeApp(std::optional<FirebaseOptions> options) override
    {
        // Leaving the options out means the build's options, not those of the running app: after a
        // start with different ones, a call without options ends in "duplicate-app".
        const FirebaseOptions wanted = options.value_or(FirebaseOptions::fromBuild());
        // An existing app is checked before completeness, so incomplete options that differ from
        // the app's report "duplicate-app" rather than "no-options".
        if (m_options) {
            if (*m_options == wanted) {
                co_return;
            }
            throw FirebaseException(QStringLiteral("core"), QStringLiteral("duplicate-app"),
                                    QStringLiteral("A Firebase App named \"[DEFAULT]\" already "
                                                   "exists with different options"));
        }
        if (!wanted.isComplete()) {
            throw FirebaseException(QStringLiteral("core"), QStringLiteral("no-options"),
                                    QStringLiteral("Firebase options are not configured for "
                                                   "this build"));
        }
        m_options = wanted;
        co_return;
    }
    QStringList apps() const override
    {
        return m_options ? QStringList{QString::fromLatin1(kDefaultAppName)} : QStringList{};
    }
    std::optional<FirebaseOptions> defaultAppOptions() const override { return m_options; }

private:
    std::optional<FirebaseOptions> m_options;
};

} // namespace

FirebaseOptions FirebaseOptions::fromBuild()
{
    // The values go in by position, so the order here and in fromCbor() must follow the fields of
    // FirebaseOptions. All five are strings, and a swap would still compile.
    return {QStringLiteral(LW_FIREBASE_API_KEY), QStringLiteral(LW_FIREBASE_APP_ID),
            QStringLiteral(LW_FIREBASE_MESSAGING_SENDER_ID), QStringLiteral(LW_FIREBASE_PROJECT_ID),
            QStringLiteral(LW_FIREBASE_STORAGE_BUCKET)};
}

bool FirebaseOptions::isComplete() const
{
    return !apiKey.isEmpty() && !appId.isEmpty() && !projectId.isEmpty();
}

QCborValue FirebaseOptions::toCbor() const
{
    // The keys must match those fromCbor() looks up; one renamed on a single side would read back
    // as an empty string.
    return QCborMap{{QStringLiteral("apiKey"), apiKey},
                    {QStringLiteral("appId"), appId},
                    {QStringLiteral("messagingSenderId"), messagingSenderId},
                    {QStringLiteral("projectId"), projectId},
                    {QStringLiteral("storageBucket"), storageBucket}};
}

FirebaseOptions FirebaseOptions::fromCbor(const QCborValue &value)
{
    // A value that is not a map becomes an empty map, which gives options with empty fields that
    // isComplete() turns down.
    const QCborMap map = value.toMap();
    return {text(map, "apiKey"), text(map, "appId"), text(map, "messagingSenderId"),
            text(map, "projectId"), text(map, "storageBucket")};
}

// The base class is initialised first, so what() is built before the members take the strings over
// by move. A single arg() call fills all three places at once, so a "%1" inside the message stays
// as it is. Service "core" with code "no-options" gives "[core/no-options] ...".
FirebaseException::FirebaseException(QString service, QString code, QString message)
    : std::runtime_error(QStringLiteral("[%1/%2] %3").arg(service, code, message).toStdString())
    , m_service(std::move(service))
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

// Cuts off the port, then compares the host by name or parses it as an address. Other host names
// are not resolved and give false.
bool isLoopbackHostPort(const QString &hostPort)
{
    QString host = hostPort.trimmed();
    // Brackets enclose an IPv6 address: in "[::1]:9099" the closing one is at index 4, so mid(1,
    // 3) gives "::1".
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Exactly one colon separates host and port. A bare "::1" has two, so it skips this step
        // and is not cut down to an empty host.
        host = host.left(host.indexOf(QLatin1Char(':')));
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

FirebaseEndpoints FirebaseEndpoints::production()
{
    // The empty last URL is what makes functionUrl() choose the cloud address.
    return {QUrl(QStringLiteral("https://identitytoolkit.googleapis.com/v1")),
            QUrl(QStringLiteral("https://securetoken.googleapis.com/v1")),
            QUrl(QStringLiteral("https://firestore.googleapis.com/v1")), QUrl()};
}

FirebaseEndpoints FirebaseEndpoints::fromEnvironment()
{
    FirebaseEndpoints e = production();
    // Unset and refused values both come back empty, so in either case the production address
    // stays.
    auto emulator = [](const char *name) -> QString {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty()) {
            return {};
        }
        if (!isLoopbackHostPort(value)) {
            qWarning("firebase: %s ignored: only a server on this machine may be used without TLS",
                     name);
            return {};
        }
        return QStringLiteral("http://") + value;
    };
    if (const QString auth = emulator("FIREBASE_AUTH_EMULATOR_HOST"); !auth.isEmpty()) {
        // Both services share the emulator's one port and are told apart by the host name at the
        // start of the path. They are replaced together, so sign-in and token calls reach the same
        // server.
        e.identityToolkit = QUrl(auth + QStringLiteral("/identitytoolkit.googleapis.com/v1"));
        e.secureToken = QUrl(auth + QStringLiteral("/securetoken.googleapis.com/v1"));
    }
    if (const QString store = emulator("FIRESTORE_EMULATOR_HOST"); !store.isEmpty()) {
        e.firestore = QUrl(store + QStringLiteral("/v1"));
    }
    if (const QString functions = emulator("FUNCTIONS_EMULATOR_HOST"); !functions.isEmpty()) {
        e.functionsEmulator = QUrl(functions);
    }
    return e;
}

FirebaseEndpoints FirebaseEndpoints::loopback(quint16 port)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Functions get the bare base, because functionUrl() sets the whole path itself.
    return {QUrl(base + QStringLiteral("/identitytoolkit.googleapis.com/v1")),
            QUrl(base + QStringLiteral("/securetoken.googleapis.com/v1")),
            QUrl(base + QStringLiteral("/v1")), QUrl(base)};
}

QUrl FirebaseEndpoints::functionUrl(const QString &projectId, const QString &region,
                                    const QString &name) const
{
    // Encoding keeps a slash inside a part from starting a new path segment: "a/b" becomes
    // "a%2Fb".
    const auto enc = [](const QString &s) {
        return QString::fromLatin1(QUrl::toPercentEncoding(s));
    };
    if (functionsEmulator.isValid() && !functionsEmulator.isEmpty()) {
        QUrl url = functionsEmulator;
        // The parts are already encoded. By default setPath() expects decoded text and would turn
        // "%20" into "%2520"; TolerantMode keeps it. The project comes first here, while the
        // production host name starts with the region.
        url.setPath(QStringLiteral("/%1/%2/%3").arg(enc(projectId), enc(region), enc(name)),
                    QUrl::TolerantMode);
        return url;
    }
    return QUrl(QStringLiteral("https://%1-%2.cloudfunctions.net/%3")
                    .arg(enc(region), enc(projectId), enc(name)));
}

std::unique_ptr<FirebaseCore> FirebaseCore::local()
{
    return std::make_unique<LocalCore>();
}

QCborValue jsonToCbor(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QCborValue(nullptr);
    case Json::value_t::boolean:
        return QCborValue(value.get<bool>());
    case Json::value_t::number_integer:
        return QCborValue(qint64(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        // 9223372036854775807 still goes as an integer; anything above becomes a double and can
        // lose its low digits.
        const auto u = value.get<std::uint64_t>();
        // CBOR in Qt holds signed 64-bit integers; larger ones go as doubles.
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? QCborValue(double(u))
                                                                     : QCborValue(qint64(u));
    }
    case Json::value_t::number_float:
        return QCborValue(value.get<double>());
    case Json::value_t::string:
        return QCborValue(QString::fromStdString(value.get<std::string>()));
    case Json::value_t::array: {
        QCborArray array;
        for (const auto &v : value) {
            array.append(jsonToCbor(v));
        }
        return array;
    }
    case Json::value_t::object: {
        QCborMap map;
        for (auto it = value.begin(); it != value.end(); ++it) {
            map.insert(QString::fromStdString(it.key()), jsonToCbor(it.value()));
        }
        return map;
    }
    // Binary and discarded values have no counterpart here and become null.
    default:
        return QCborValue(nullptr);
    }
}

Json cborToJson(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        // The number comes back signed even if it was unsigned before jsonToCbor(); nlohmann
        // compares the two kinds by value, so equality holds.
        return Json(std::int64_t(value.toInteger()));
    case QCborValue::Double:
        return Json(value.toDouble());
    case QCborValue::True:
        return Json(true);
    case QCborValue::False:
        return Json(false);
    case QCborValue::String:
        return Json(value.toString().toStdString());
    case QCborValue::ByteArray:
        // JSON has no byte type, so bytes become Base64 text. This is one-way: jsonToCbor() sends
        // that text back as a string.
        return Json(QString::fromLatin1(value.toByteArray().toBase64()).toStdString());
    case QCborValue::Array: {
        Json out = Json::array();
        for (const auto &v : value.toArray()) {
            out.push_back(cborToJson(v));
        }
        return out;
    }
    case QCborValue::Map: {
        Json out = Json::object();
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            out[it.key().toString().toStdString()] = cborToJson(it.value());
        }
        return out;
    }
    // Besides null and undefined, tagged values end up as null here.
    default:
        return Json(nullptr);
    }
}

} // namespace plugins
