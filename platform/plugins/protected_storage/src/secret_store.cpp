/*
 * Stores text secrets either in the keyring or in one JSON file, and decides between them anew on
 * each operation. Every read, write or removal first asks backend(), which judges by the files on
 * disk, so the choice survives restarts without separate settings. The keyring path keeps its
 * index in step with the entries, and the order of those two updates matters if one fails. The
 * file path loads the whole object, changes it and replaces the file. File failures surface as
 * SecretStoreError.
 */
#include "plugins/secret_store.h"

#include "platform/app_folders.h"
#include "platform/json_nesting.h"
#include "platform/stored_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace plugins {

namespace {

using Json = nlohmann::ordered_json;

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The execute bit is what lets the owner enter the folder and open files in it.
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

[[noreturn]] void fail(const QString &message)
{
    throw SecretStoreError(QLatin1String(kErrorFile), message);
}

// Makes the file's folder, owner-only.
void ensurePrivateFolder(const QString &file)
{
    const QString folder = QFileInfo(file).path();
    if (!QFileInfo(folder).isDir()) {
        // Parents are made with default permissions and only the last folder is created
        // owner-only. If mkdir fails, the second isDir() check accepts a folder that something
        // else created in the meantime.
        if (!QDir().mkpath(QFileInfo(folder).path()) ||
            (!QDir().mkdir(folder, kOwnerFolder) && !QFileInfo(folder).isDir())) {
            fail(QString::fromUtf8("Cannot create the folder %1").arg(folder));
        }
    }
#ifdef Q_OS_UNIX
    constexpr QFileDevice::Permissions kGroupOther =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Covers a folder that already existed with wider access: 0755 has group and other bits set
    // and is narrowed to 0700. One that is already 0700 is left untouched.
    if ((QFileInfo(folder).permissions() & kGroupOther) &&
        !QFile::setPermissions(folder, kOwnerFolder)) {
        fail(QString::fromUtf8("Cannot make the folder %1 owner-only").arg(folder));
    }
#endif
}

// Reads a JSON object file; a missing file is an empty object. A file that
// cannot be read is an error, never an empty store (it may hold the only copy
// of a key).
Json readObject(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        return Json::object();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QString::fromUtf8("Cannot read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    Json json = platform::json::parseOrDiscarded<Json>(std::string_view(bytes));
    // Valid JSON of another shape, such as a list, counts as damaged too, since callers look
    // values up by name.
    if (json.is_discarded() || !json.is_object()) {
        fail(QString::fromUtf8("%1 is damaged; it is left as it is").arg(path));
    }
    return json;
}

// Replaces a file whole, owner-only from its first byte.
void writeObject(const QString &path, const Json &json)
{
    // Comes first because the replacement needs an existing folder to write into.
    ensurePrivateFolder(path);
    try {
        platform::StoredFileWriter::replace(path, json.dump(), kOwnerFile);
    } catch (const platform::StoredFileError &error) {
        fail(error.message());
    }
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

} // namespace

// The mere existence of indexFile marks the keyring as the chosen backend. The "backend" text
// inside it is written but not read back here.
struct SecretStore::Private
{
    QString fallbackFile;
    QString indexFile;
    std::shared_ptr<Keyring> keyring;

    // Index file: {"backend": "keyring", "keys": [names]}.
    QStringList indexKeys() const
    {
        const Json index = readObject(indexFile);
        QStringList keys;
        // contains() has to come first: on a const JSON object, operator[] must not be used with a
        // missing name. A missing index file yields an empty object and so an empty list.
        if (index.contains("keys") && index["keys"].is_array()) {
            for (const Json &k : index["keys"]) {
                if (k.is_string()) {
                    keys.append(QString::fromStdString(k.get<std::string>()));
                }
            }
        }
        return keys;
    }

    void writeIndex(const QStringList &keys) const
    {
        Json index = Json::object();
        index["backend"] = "keyring";
        Json list = Json::array();
        for (const QString &k : keys) {
            list.push_back(utf8(k));
        }
        index["keys"] = std::move(list);
        writeObject(indexFile, index);
    }
};

SecretStore::SecretStore(QString fallbackFile, std::shared_ptr<Keyring> keyring)
    : d(std::make_unique<Private>())
{
    // Built before fallbackFile is moved from. A fallback of "protected/storage.json" gives
    // "protected/storage.json.keyring-index".
    d->indexFile = fallbackFile + QString::fromUtf8(".keyring-index");
    d->fallbackFile = std::move(fallbackFile);
    d->keyring = std::move(keyring);
}

SecretStore::~SecretStore() = default;

QString SecretStore::defaultServiceName()
{
    const QString company = platform::AppFolders::companyName();
    const QString product = platform::AppFolders::productName();
    // Company "A" with product "B" gives "A B", and "A" with "A" gives just "A". Entries are
    // looked up under this name, so a changed name no longer finds the earlier ones.
    return company == product ? product : company + QLatin1Char(' ') + product;
}

QString SecretStore::defaultFolder()
{
    return platform::AppFolders::appSupportFolder() + QString::fromUtf8("/protected");
}

std::unique_ptr<SecretStore> SecretStore::forApp()
{
    return std::make_unique<SecretStore>(defaultFolder() + QString::fromUtf8("/storage.json"),
                                         Keyring::system(defaultServiceName()));
}

SecretStore::Backend SecretStore::backend() const
{
    // The index is tested before the fallback file, so it wins if both exist.
    if (QFileInfo::exists(d->indexFile)) {
        if (!d->keyring || !d->keyring->reachable()) {
            throw SecretStoreError(
                QLatin1String(kErrorKeyringUnavailable),
                QString::fromUtf8("The system keyring holds the protected values but cannot be "
                                  "reached; unlock or start it and try again"));
        }
        return Backend::Keyring;
    }
    // An existing file keeps the store on files even when a keyring has since become reachable;
    // otherwise the values in it would seem to vanish.
    if (QFileInfo::exists(d->fallbackFile)) {
        return Backend::File;
    }
    // Nothing is stored yet, so reachability decides. The answer can differ between calls until a
    // first write creates one of the two files.
    return d->keyring && d->keyring->reachable() ? Backend::Keyring : Backend::File;
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    if (backend() == Backend::Keyring) {
        co_return co_await d->keyring->read(key);
    }
    const Json values = readObject(d->fallbackFile);
    const auto it = values.find(utf8(key));
    // A value that is not text is treated as absent, and readAll() skips it in the same way.
    if (it == values.end() || !it->is_string()) {
        co_return std::nullopt;
    }
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<void> SecretStore::write(QString key, QString value)
{
    if (backend() == Backend::Keyring) {
        // Index first: an entry the index misses could never be listed or
        // removed by removeAll; an indexed key without an entry reads as absent.
        const bool indexExisted = QFileInfo::exists(d->indexFile);
        QStringList keys = d->indexKeys();
        // Remembered for the failure path: only a name this call put into the index may be taken
        // out again.
        const bool added = !keys.contains(key);
        if (added) {
            keys.append(key);
            d->writeIndex(keys);
        }
        try {
            co_await d->keyring->write(key, value);
        } catch (...) {
            // A keyring that never took an entry must not pin the choice.
            if (!indexExisted) {
                // The index was created by this call, so removing it lets backend() choose afresh
                // next time.
                QFile::remove(d->indexFile);
            } else if (added) {
                // With [a] indexed, a failed write of b goes from [a, b] back to [a]. A failed
                // overwrite of a leaves the index alone, because the earlier entry may still be
                // there.
                keys.removeAll(key);
                d->writeIndex(keys);
            }
            throw;
        }
        co_return;
    }
    Json values = readObject(d->fallbackFile);
    values[utf8(key)] = utf8(value);
    writeObject(d->fallbackFile, values);
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    if (backend() == Backend::Keyring) {
        // The entry goes before its name. If the keyring throws, the name stays listed and the
        // removal can be tried again.
        co_await d->keyring->remove(key);
        QStringList keys = d->indexKeys();
        if (keys.removeAll(key) > 0) {
            // Removing the last name writes an empty list and keeps the file, so the store stays
            // with the keyring.
            d->writeIndex(keys);
        }
        co_return;
    }
    Json values = readObject(d->fallbackFile);
    // Removing an absent key leaves the file unwritten, and does not create one that was missing.
    if (values.erase(utf8(key)) > 0) {
        writeObject(d->fallbackFile, values);
    }
}

QCoro::Task<QMap<QString, QString>> SecretStore::readAll()
{
    QMap<QString, QString> all;
    if (backend() == Backend::Keyring) {
        for (const QString &key : d->indexKeys()) {
            // An indexed name without an entry, as an interrupted write or removal can leave, is
            // simply passed over.
            if (const auto value = co_await d->keyring->read(key)) {
                all.insert(key, *value);
            }
        }
        co_return all;
    }
    const Json values = readObject(d->fallbackFile);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->is_string()) {
            all.insert(QString::fromStdString(it.key()),
                       QString::fromStdString(it->get<std::string>()));
        }
    }
    co_return all;
}

QCoro::Task<void> SecretStore::removeAll()
{
    if (backend() == Backend::Keyring) {
        QStringList keys = d->indexKeys();
        // One by one, so the index always lists every entry still there.
        while (!keys.isEmpty()) {
            // From [a, b, c], c is removed and [a, b] written. If removing b then throws, the
            // index still names a and b, and a second call carries on from there.
            co_await d->keyring->remove(keys.constLast());
            keys.removeLast();
            d->writeIndex(keys);
        }
        co_return;
    }
    // With no file there is nothing to clear, and creating one would tie the store to the file
    // backend.
    if (QFileInfo::exists(d->fallbackFile)) {
        // Keep the file (empty) so the backend choice stays with it.
        readObject(d->fallbackFile); // a damaged file is not silently replaced
        writeObject(d->fallbackFile, Json::object());
    }
}

} // namespace plugins
