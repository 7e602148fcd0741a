#include "platform/preference_store.h"

#include "file_bytes.h"
#include "file_identity.h"
#include "key_cache.h"
#include "platform/app_folders.h"
#include "platform/file_layer.h"
#include "platform/stored_file_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

using Internal::entry;
using Internal::FileBytes;
using Internal::FileIdentity;
using Internal::Json;
using Internal::kBool;
using Internal::kDouble;
using Internal::KeptFile;
using Internal::KeyCache;
using Internal::kInt;
using Internal::kStringList;
using Internal::Member;
using Internal::Members;
using Internal::put;

namespace {

Q_LOGGING_CATEGORY(lcPrefs, "ledgerwick.preferences")

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Why the lock file could not be made, when no other process holds it.
// QLockFile gives no reason for a failed write of its contents (a full
// disk), so the same small write is tried through the file layer.
PreferenceWriteError lockFileError(const QLockFile &lockFile, const QString &lockPath)
{
    QString reason = QStringLiteral("permission denied");
    if (lockFile.error() != QLockFile::PermissionError) {
        reason = QStringLiteral("unknown error");
        FileLayer &layer = FileLayer::current();
        const QString probe = lockPath + QStringLiteral(".probe");
        try {
            const auto file = layer.createNew(probe, StoredFileWriter::ownerOnly);
            file->write(std::string(128, ' '));
            file->flush();
            file->close();
        } catch (const StoredFileError &error) {
            reason = error.reason();
        }
        layer.remove(probe);
    }
    return PreferenceWriteError(QStringLiteral("Cannot create the lock file of the preference "
                                               "file %1: %2")
                                    .arg(QDir::toNativeSeparators(lockPath), reason)
                                    .toStdString());
}

} // namespace

struct PreferenceStore::Private
{
    QString path;
    // A writer holds `writeMutex` throughout (so writers, the file and the
    // cache below it are in order) and takes the cache's own lock only to
    // swap in the new members: encoding, writing and syncing the file never
    // keep a reader waiting.
    std::mutex writeMutex;
    KeyCache cache;
    // A file that could not be read and could not be moved aside: never
    // written over.
    bool readOnlyDamaged = false;
    // Set once a file could not be read.
    std::atomic<bool> foundUnreadable{false};
    // The file the cache was last read from or written as.
    FileIdentity identity;
    // The members are those held before a file that could not be read was
    // moved aside: while no file has taken its place, they stand.
    bool heldWithoutFile = false;
    // Keys a replacement of the file does not take away (see
    // keepThroughReplacement); guarded by writeMutex.
    std::vector<std::string> keptKeys;
    // Whether the temporary files of killed writers were looked for.
    bool leftoversRemoved = false;
    // The next read of the file keeps its long texts in memory as well (only
    // the store's first read does).
    bool keepLongTexts = true;
    // The bytes read from the files (for tests).
    std::shared_ptr<std::atomic<std::uint64_t>> bytesRead =
        std::make_shared<std::atomic<std::uint64_t>>(0);

    // Takes next as the members, with the values of the kept keys it lacks
    // from the members held until now.
    void adopt(Members next)
    {
        for (const std::string &key : keptKeys) {
            const auto has = [&](const Member &m) { return m.key == key; };
            if (std::any_of(next.begin(), next.end(), has)) {
                continue;
            }
            const Members &held = cache.forWriter();
            const auto it = std::find_if(held.begin(), held.end(), has);
            if (it != held.end() && it->text.canBeRead()) {
                qCWarning(lcPrefs, "Preference file %s was replaced without \"%s\"; it is kept",
                          qUtf8Printable(path), key.c_str());
                next.push_back(*it);
            }
        }
        cache.replace(std::move(next));
    }

    // Drops the members whose texts were left in a file that has changed
    // since (cut short or written into in place): they cannot be written
    // back. The others stay.
    void dropUnreadableMembers()
    {
        const Members &held = cache.forWriter();
        if (std::all_of(held.begin(), held.end(),
                        [](const Member &m) { return m.text.canBeRead(); })) {
            return;
        }
        Members readable;
        for (const Member &m : held) {
            if (m.text.canBeRead()) {
                readable.push_back(m);
            } else {
                qCWarning(lcPrefs,
                          "Preference \"%s\" was left in the file %s, which was changed in place; "
                          "it is lost",
                          m.key.c_str(), qUtf8Printable(path));
            }
        }
        cache.replace(std::move(readable));
    }

    // Deletes what writers killed in the middle of a write left beside the
    // file; the caller holds the lock file, so no writer is at work.
    void removeLeftovers()
    {
        if (!leftoversRemoved) {
            leftoversRemoved = true;
            StoredFileWriter::removeLeftovers(path);
        }
    }

    // Reads the file into members. A missing file is an empty store. A file
    // that cannot be read is moved aside before anything replaces it, and
    // the members held until then stay, to be written back by the next
    // write. The caller holds writeMutex (or is the constructor).
    void load()
    {
        readOnlyDamaged = false;
        [[maybe_unused]] const bool keep = std::exchange(keepLongTexts, false);
#ifdef Q_OS_UNIX
        if (identity.isCurrent(path)) {
            return; // members already hold what the file holds
        }
#endif
        QFile file(path);
        if (!file.exists()) {
            identity.forget();
            if (!heldWithoutFile) {
                adopt({});
            }
            return;
        }
        std::shared_ptr<const FileBytes> bytes;
        if (file.open(QIODevice::ReadOnly) && (bytes = FileBytes::read(file)) != nullptr) {
            const std::string_view read = bytes->view();
            *bytesRead += read.size();
#ifdef Q_OS_UNIX
            // The version is the open file's own, so a replacement made while
            // it was read is seen next time.
            const int kept = ::dup(file.handle());
#else
            if (identity.holds(read)) {
                return;
            }
#endif
            file.close();
            identity.forget();
            if (auto parsed = Internal::readMembers(read, bytes)) {
#ifdef Q_OS_UNIX
                // Long texts are read from the file when asked for, not kept
                // in memory beside the copies their readers make; those of
                // the first read stay until the first reader takes them.
                if (kept >= 0) {
                    Internal::leaveLongEntriesInFile(
                        *parsed, KeptFile::take(::dup(kept), bytesRead), read, keep);
                }
#endif
                adopt(std::move(*parsed));
                heldWithoutFile = false;
#ifdef Q_OS_UNIX
                identity.keep(kept);
#else
                identity.keepBytes(read.size(), std::hash<std::string_view>{}(read));
#endif
                return;
            }
#ifdef Q_OS_UNIX
            if (kept >= 0) {
                ::close(kept);
            }
#endif
        }
        identity.forget();
        foundUnreadable = true;
        dropUnreadableMembers();
        const QString aside =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        // Moved, not copied: the next read finds no file instead of keeping
        // another copy.
        if (QFile::rename(path, aside)) {
            heldWithoutFile = true;
            qCWarning(lcPrefs, "Preference file %s could not be read; kept as %s",
                      qUtf8Printable(path), qUtf8Printable(aside));
        } else {
            readOnlyDamaged = true;
            qCWarning(lcPrefs,
                      "Preference file %s could not be read or moved aside; it is left as it is",
                      qUtf8Printable(path));
        }
    }

    // Applies change to the newest file contents and writes the result. The
    // lock file keeps two processes from interleaving their read and write;
    // on failure the file and this object stay as they were.
    void update(const std::function<void(Members &)> &change,
                const std::function<void()> &started = {})
    {
        std::lock_guard writing(writeMutex);
        const QFileInfo info(path);
        const bool folderReady = info.path() == AppFolders::appSupportFolder()
                                     ? !AppFolders::ensureAppSupportFolder().isEmpty()
                                     : QDir().mkpath(info.path());
        if (!folderReady) {
            throw PreferenceWriteError("Cannot create the folder of the preference file");
        }
        const QString lockPath = path + QStringLiteral(".lock");
        // Something other than a file in the lock file's place is no lock
        // another process holds: waiting would not make it one.
        if (const QFileInfo lockInfo(lockPath); lockInfo.exists() && !lockInfo.isFile()) {
            throw PreferenceWriteError(
                QStringLiteral("Cannot create the lock file of the preference file %1: %2 is in "
                               "its place")
                    .arg(QDir::toNativeSeparators(lockPath),
                         lockInfo.isDir() ? QStringLiteral("a folder")
                                          : QStringLiteral("something other than a file"))
                    .toStdString());
        }
        QLockFile lockFile(lockPath);
        if (!lockFile.tryLock(200)) {
            if (lockFile.error() != QLockFile::LockFailedError) {
                throw lockFileError(lockFile, lockPath);
            }
            // A writer killed while making its lock leaves an empty lock file,
            // which QLockFile would only call stale after half a minute.
            qint64 pid = 0;
            QString host;
            QString app;
            if (!lockFile.getLockInfo(&pid, &host, &app)) {
                lockFile.removeStaleLockFile();
            }
            if (!lockFile.tryLock(10000)) {
                if (lockFile.error() != QLockFile::LockFailedError) {
                    throw lockFileError(lockFile, lockPath);
                }
                throw PreferenceWriteError("The preference file is locked by another process");
            }
        }
        removeLeftovers();
        load();
        if (readOnlyDamaged) {
            throw PreferenceWriteError(
                "The preference file cannot be read and is not written over");
        }
        // The change goes to a copy (the long texts are shared, not copied),
        // which replaces the members once the file has it. It is made once
        // the new file is under way, so that what waits for that start runs
        // beside the encoding of a long value.
        Members next = cache.forWriter();

        std::vector<std::uint64_t> entryOffsets;
        try {
            Internal::writeFileBytes(
                path,
                [&](const auto &out) {
                    change(next);
                    Internal::writeMembers(next, out, &entryOffsets);
                },
                started);
        } catch (const StoredFileError &error) {
            throw PreferenceWriteError(QStringLiteral("Cannot write the preference file: %1")
                                           .arg(error.reason())
                                           .toStdString());
        } catch (const PreferenceReadError &error) {
            // A value kept in the old file could not be read back: the file
            // stays as it is.
            throw PreferenceWriteError(std::string("Cannot write the preference file: ") +
                                       error.what());
        }
#ifdef Q_OS_UNIX
        // The file now on the path is the one just written (the lock file is
        // still held): its long texts are read from there from now on.
        Internal::leaveLongEntriesInFile(
            next,
            KeptFile::take(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC),
                           bytesRead),
            entryOffsets);
#endif
        cache.replace(std::move(next));
        identity.keepWritten(path);
        heldWithoutFile = false;
    }

    // At the start: the leftovers of killed writers go when no writer is at
    // work; otherwise the first write removes them.
    void removeLeftoversIfFree()
    {
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir() ||
            QFileInfo(path + QStringLiteral(".lock")).isDir()) {
            return;
        }
        QLockFile lockFile(path + QStringLiteral(".lock"));
        if (lockFile.tryLock(0)) {
            removeLeftovers();
        }
    }
};

PreferenceStore::PreferenceStore(QString path)
    : d(std::make_unique<Private>())
{
    d->path = std::move(path);
    d->load();
    d->removeLeftoversIfFree();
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
    return d->cache.getString(key);
}

std::optional<std::string> PreferenceStore::getStringHeadUtf8(const QString &key,
                                                              std::size_t maxBytes) const
{
    return d->cache.getStringHeadUtf8(key, maxBytes);
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    return d->cache.getBool(key);
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    return d->cache.getInt(key);
}

std::optional<double> PreferenceStore::getDouble(const QString &key) const
{
    return d->cache.getDouble(key);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const
{
    return d->cache.getStringList(key);
}

bool PreferenceStore::containsKey(const QString &key) const
{
    bool plain = false;
    return static_cast<bool>(d->cache.find(utf8(key), &plain));
}

QStringList PreferenceStore::keys() const
{
    return d->cache.keys();
}

void PreferenceStore::setString(const QString &key, const QString &value)
{
    const std::string text = utf8(value);
    setStringUtf8(key, text);
}

void PreferenceStore::setStringUtf8(const QString &key, std::string_view value)
{
    Member member = Member::ofString(utf8(key), value);
    d->update([&](Members &m) { put(m, std::move(member)); });
}

void PreferenceStore::setStringsUtf8(
    const std::vector<std::pair<QString, std::string_view>> &values,
    const std::function<void()> &started)
{
    // Encoded inside the write, once it has started (see update).
    d->update(
        [&](Members &m) {
            for (const auto &[key, value] : values) {
                put(m, Member::ofString(utf8(key), value));
            }
        },
        started);
}

void PreferenceStore::setBool(const QString &key, bool value)
{
    Member member = Member::ofJson(utf8(key), entry(kBool, value));
    d->update([&](Members &m) { put(m, std::move(member)); });
}

void PreferenceStore::setInt(const QString &key, qint64 value)
{
    Member member = Member::ofJson(utf8(key), entry(kInt, std::int64_t(value)));
    d->update([&](Members &m) { put(m, std::move(member)); });
}

void PreferenceStore::setDouble(const QString &key, double value)
{
    if (!std::isfinite(value)) {
        // JSON has no form for these; refuse rather than store a null.
        throw PreferenceWriteError("A preference value must be a finite number");
    }
    Member member = Member::ofJson(utf8(key), entry(kDouble, value));
    d->update([&](Members &m) { put(m, std::move(member)); });
}

void PreferenceStore::setStringList(const QString &key, const QStringList &value)
{
    Json list = Json::array();
    for (const QString &s : value) {
        list.push_back(utf8(s));
    }
    Member member = Member::ofJson(utf8(key), entry(kStringList, list));
    d->update([&](Members &m) { put(m, std::move(member)); });
}

void PreferenceStore::remove(const QString &key)
{
    const std::string k = utf8(key);
    d->update([&](Members &m) {
        m.erase(std::remove_if(m.begin(), m.end(), [&](const Member &e) { return e.key == k; }),
                m.end());
    });
}

void PreferenceStore::clear()
{
    d->update([](Members &m) { m.clear(); });
}

bool PreferenceStore::foundUnreadableFile() const
{
    return d->foundUnreadable;
}

bool PreferenceStore::hasSetAsideFiles() const
{
    const QFileInfo info(d->path);
    return !QDir(info.absolutePath())
                .entryList({info.fileName() + QStringLiteral(".damaged-*")},
                           QDir::Files | QDir::Hidden)
                .isEmpty();
}

void PreferenceStore::keepThroughReplacement(const QStringList &keys)
{
    std::lock_guard writing(d->writeMutex);
    d->keptKeys.clear();
    for (const QString &key : keys) {
        d->keptKeys.push_back(utf8(key));
    }
}

void PreferenceStore::dropKeptTexts()
{
    // Without the write lock: a write under way is not waited for.
    d->cache.dropKeptTexts();
}

std::uint64_t PreferenceStore::bytesReadForTesting() const
{
    return *d->bytesRead;
}

void PreferenceStore::reload()
{
    std::lock_guard writing(d->writeMutex);
    d->load();
}

} // namespace platform
