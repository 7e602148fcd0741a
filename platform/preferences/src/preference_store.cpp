#include "platform/preference_store.h"

#include "platform/app_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcPrefs, "ledgerwick.preferences")

using Json = nlohmann::ordered_json;

// Type tags in the file.
constexpr const char *kString = "string";
constexpr const char *kBool = "bool";
constexpr const char *kInt = "int";
constexpr const char *kDouble = "double";
constexpr const char *kStringList = "stringList";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

Json entry(const char *type, Json value)
{
    Json e = Json::object();
    e["type"] = type;
    e["value"] = std::move(value);
    return e;
}

// Whether a stored entry is {type: <tag>, value: <kind that fits the tag>}.
bool entryHasType(const Json &e, const char *type)
{
    if (!e.is_object() || !e.contains("type") || !e.contains("value") || e["type"] != type) {
        return false;
    }
    const Json &v = e["value"];
    const std::string_view t = type;
    if (t == kString) {
        return v.is_string();
    }
    if (t == kBool) {
        return v.is_boolean();
    }
    if (t == kInt) {
        return v.is_number_integer();
    }
    if (t == kDouble) {
        return v.is_number();
    }
    if (t == kStringList) {
        return v.is_array() &&
               std::all_of(v.begin(), v.end(), [](const Json &s) { return s.is_string(); });
    }
    return false;
}

QString describe(const Json &e)
{
    if (e.is_object() && e.contains("type") && e["type"].is_string()) {
        return fromUtf8(e["type"].get<std::string>());
    }
    return QStringLiteral("unreadable");
}

} // namespace

struct PreferenceStore::Private
{
    QString path;
    // Readers take only `mutex`, for as long as they read `values`. A writer
    // holds `writeMutex` throughout (so writers, the file and the members
    // below it are in order) and takes `mutex` too only while it changes
    // `values`: encoding, writing and syncing the file never keep a reader
    // waiting. Only a writer changes `values`, so it may read them without
    // `mutex` while it holds `writeMutex`.
    mutable std::mutex mutex;
    std::mutex writeMutex;
    Json values = Json::object();
    // A file that could not be read and could not be moved aside: never
    // written over.
    bool readOnlyDamaged = false;

    // The size and hash of the bytes values was last read from or written
    // as; a file that still holds them need not be parsed again.
    struct Fingerprint
    {
        std::size_t size = 0;
        std::size_t hash = 0;
        friend bool operator==(const Fingerprint &, const Fingerprint &) = default;
        static Fingerprint of(std::string_view bytes)
        {
            return {bytes.size(), std::hash<std::string_view>{}(bytes)};
        }
    };
    Fingerprint text;
    bool textKnown = false;

    // The compact text of each member of values, in their order: a write
    // encodes only the member it changes and joins the others as they are.
    std::vector<std::string> memberTexts;
    bool memberTextsKnown = false;

    static std::string memberText(const std::string &key, const Json &value)
    {
        std::string out = Json(key).dump();
        out += ':';
        out += value.dump();
        return out;
    }

    // The whole file's text, the same bytes values.dump() gives. Only a
    // writer calls it.
    std::string documentText(const std::string *changedKey)
    {
        const auto &members = values.get_ref<const Json::object_t &>();
        const auto changed = changedKey != nullptr ? members.find(*changedKey) : members.end();
        const std::size_t index =
            changed != members.end() ? std::size_t(changed - members.begin()) : std::string::npos;
        const bool replaced = index < memberTexts.size() && members.size() == memberTexts.size();
        const bool appended =
            index == memberTexts.size() && members.size() == memberTexts.size() + 1;
        if (memberTextsKnown && (replaced || appended)) {
            std::string text = memberText(changed->first, changed->second);
            if (appended) {
                memberTexts.push_back(std::move(text));
            } else {
                memberTexts[index] = std::move(text);
            }
        } else {
            memberTexts.clear();
            memberTexts.reserve(members.size());
            for (const auto &[key, value] : members) {
                memberTexts.push_back(memberText(key, value));
            }
        }
        memberTextsKnown = true;
        std::size_t length = 2;
        for (const std::string &m : memberTexts) {
            length += m.size() + 1;
        }
        std::string out;
        out.reserve(length);
        out += '{';
        for (std::size_t i = 0; i < memberTexts.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += memberTexts[i];
        }
        out += '}';
        return out;
    }

    void setValues(Json next)
    {
        memberTextsKnown = false;
        std::lock_guard lock(mutex);
        values = std::move(next);
    }

    // Reads the file into values. A missing file is an empty store. A file
    // that cannot be read is moved aside before anything replaces it; the
    // values held until then go to keepOnDamage when it is given. The caller
    // holds writeMutex (or is the constructor).
    void load(Json *keepOnDamage = nullptr)
    {
        readOnlyDamaged = false;
        QFile file(path);
        if (!file.exists()) {
            setValues(Json::object());
            textKnown = false;
            return;
        }
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            file.close();
            const std::string_view read(bytes.constData(), std::size_t(bytes.size()));
            if (textKnown && Fingerprint::of(read) == text) {
                return; // values already hold what the file holds
            }
            textKnown = false;
            Json parsed = Json::parse(read.begin(), read.end(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object()) {
                setValues(std::move(parsed));
                text = Fingerprint::of(read);
                textKnown = true;
                return;
            }
        }
        {
            std::lock_guard lock(mutex);
            if (keepOnDamage != nullptr) {
                *keepOnDamage = std::move(values);
            }
            values = Json::object();
        }
        memberTextsKnown = false;
        textKnown = false;
        const QString aside =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        // Moved, not copied: the next read finds no file instead of keeping
        // another copy.
        if (QFile::rename(path, aside)) {
            qCWarning(lcPrefs, "Preference file %s could not be read; kept as %s",
                      qUtf8Printable(path), qUtf8Printable(aside));
        } else {
            readOnlyDamaged = true;
            qCWarning(lcPrefs,
                      "Preference file %s could not be read or moved aside; it is left as it is",
                      qUtf8Printable(path));
        }
    }

    // Reads the entry of a key, checking its type.
    template<typename T> std::optional<T> get(const QString &key, const char *type) const
    {
        std::lock_guard lock(mutex);
        const auto it = values.find(utf8(key));
        if (it == values.end()) {
            return std::nullopt;
        }
        if (!entryHasType(*it, type)) {
            throw PreferenceTypeError(QStringLiteral("Preference \"%1\" holds a %2 value, not a %3")
                                          .arg(key, describe(*it), QLatin1String(type))
                                          .toStdString());
        }
        return (*it)["value"].template get<T>();
    }

    // Applies change to the newest file contents and writes the result. The
    // lock file keeps two processes from interleaving their read and write;
    // on failure the file and this object stay as they were.
    // changedKey: the one key change sets, when it is one (only that
    // member is encoded again).
    void update(const std::function<void(Json &)> &change, const std::string *changedKey = nullptr)
    {
        std::lock_guard writing(writeMutex);
        const QFileInfo info(path);
        const bool folderReady = info.path() == AppFolders::appSupportFolder()
                                     ? !AppFolders::ensureAppSupportFolder().isEmpty()
                                     : QDir().mkpath(info.path());
        if (!folderReady) {
            throw PreferenceWriteError("Cannot create the folder of the preference file");
        }
        QLockFile lockFile(path + QStringLiteral(".lock"));
        if (!lockFile.tryLock(200)) {
            // A writer killed while making its lock leaves an empty lock file,
            // which QLockFile would only call stale after half a minute.
            qint64 pid = 0;
            QString host;
            QString app;
            if (!lockFile.getLockInfo(&pid, &host, &app)) {
                lockFile.removeStaleLockFile();
            }
            if (!lockFile.tryLock(10000)) {
                throw PreferenceWriteError("The preference file is locked by another process");
            }
        }
        Json previous;
        load(&previous);
        if (readOnlyDamaged) {
            setValues(std::move(previous));
            throw PreferenceWriteError(
                "The preference file cannot be read and is not written over");
        }
        // Changed in place; a failed write reads the untouched file back.
        const auto restore = [this] {
            textKnown = false;
            load();
        };
        std::string next;
        try {
            {
                std::lock_guard lock(mutex);
                change(values);
            }
            next = documentText(changedKey);
        } catch (...) {
            restore();
            throw;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(next.data(), qint64(next.size())) != qint64(next.size()) || !file.commit()) {
            const QString error = file.errorString();
            restore();
            throw PreferenceWriteError(
                QStringLiteral("Cannot write the preference file: %1").arg(error).toStdString());
        }
        text = Fingerprint::of(next);
        textKnown = true;
    }
};

PreferenceStore::PreferenceStore(QString path)
    : d(std::make_unique<Private>())
{
    d->path = std::move(path);
    d->load();
}

PreferenceStore::~PreferenceStore() = default;

std::shared_ptr<PreferenceStore> PreferenceStore::instance()
{
    static std::mutex mutex;
    static std::shared_ptr<PreferenceStore> store;
    std::lock_guard lock(mutex);
    if (!store) {
        store.reset(new PreferenceStore(defaultFilePath()));
    } else {
        store->reload();
    }
    return store;
}

std::shared_ptr<PreferenceStore> PreferenceStore::openFile(const QString &path)
{
    return std::shared_ptr<PreferenceStore>(new PreferenceStore(path));
}

QString PreferenceStore::defaultFilePath()
{
    return AppFolders::appSupportFolder() + QStringLiteral("/preferences.json");
}

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const auto v = d->get<std::string>(key, kString);
    return v ? std::optional(fromUtf8(*v)) : std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    return d->get<bool>(key, kBool);
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    return d->get<qint64>(key, kInt);
}

std::optional<double> PreferenceStore::getDouble(const QString &key) const
{
    return d->get<double>(key, kDouble);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const
{
    const auto v = d->get<std::vector<std::string>>(key, kStringList);
    if (!v) {
        return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(v->size()));
    for (const std::string &s : *v) {
        list.append(fromUtf8(s));
    }
    return list;
}

bool PreferenceStore::containsKey(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.contains(utf8(key));
}

QStringList PreferenceStore::keys() const
{
    std::lock_guard lock(d->mutex);
    QStringList list;
    for (auto it = d->values.begin(); it != d->values.end(); ++it) {
        list.append(fromUtf8(it.key()));
    }
    return list;
}

void PreferenceStore::setString(const QString &key, const QString &value)
{
    const std::string k = utf8(key);
    d->update([&](Json &v) { v[k] = entry(kString, utf8(value)); }, &k);
}

void PreferenceStore::setStringUtf8(const QString &key, std::string value)
{
    const std::string k = utf8(key);
    d->update([&](Json &v) { v[k] = entry(kString, std::move(value)); }, &k);
}

void PreferenceStore::setBool(const QString &key, bool value)
{
    const std::string k = utf8(key);
    d->update([&](Json &v) { v[k] = entry(kBool, value); }, &k);
}

void PreferenceStore::setInt(const QString &key, qint64 value)
{
    const std::string k = utf8(key);
    d->update([&](Json &v) { v[k] = entry(kInt, std::int64_t(value)); }, &k);
}

void PreferenceStore::setDouble(const QString &key, double value)
{
    if (!std::isfinite(value)) {
        // JSON has no form for these; refuse rather than store a null.
        throw PreferenceWriteError("A preference value must be a finite number");
    }
    d->update([&](Json &v) { v[utf8(key)] = entry(kDouble, value); });
}

void PreferenceStore::setStringList(const QString &key, const QStringList &value)
{
    Json list = Json::array();
    for (const QString &s : value) {
        list.push_back(utf8(s));
    }
    d->update([&](Json &v) { v[utf8(key)] = entry(kStringList, list); });
}

void PreferenceStore::remove(const QString &key)
{
    d->update([&](Json &v) { v.erase(utf8(key)); });
}

void PreferenceStore::clear()
{
    d->update([](Json &v) { v = Json::object(); });
}

void PreferenceStore::reload()
{
    std::lock_guard writing(d->writeMutex);
    d->load();
}

} // namespace platform
