#include "platform/preference_store.h"

#include "platform/app_folders.h"
#include "platform/json_nesting.h"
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
#include <cstring>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The compact text of a text entry, around its value.
constexpr std::string_view kStringHead = R"({"type":"string","value":")";
constexpr std::string_view kStringTail = R"("})";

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

// Whether every byte is printable ASCII: such a text's JSON form escapes
// only quotes and backslashes.
bool isPrintableAscii(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    unsigned char bad = 0;
    for (; p < end; ++p) {
        bad |= static_cast<unsigned char>((*p < 0x20) | (*p > 0x7E));
    }
    return bad == 0;
}

// Whether escaped is the JSON form (without its quotes) of printable ASCII
// text: nothing but printable ASCII, quotes only as \" and backslashes only
// as \\ or before a quote. That form is also the compact one.
bool isEscapedPrintableAscii(std::string_view escaped)
{
    if (!isPrintableAscii(escaped)) {
        return false;
    }
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '"') {
            return false;
        }
        if (c == '\\') {
            if (i + 1 >= escaped.size() || (escaped[i + 1] != '"' && escaped[i + 1] != '\\')) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// Appends printable ASCII text in its JSON form (without the quotes).
void appendEscapedAscii(std::string &out, std::string_view text)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            out.append(text.substr(from, i - from));
            out += '\\';
            from = i;
        }
    }
    out.append(text.substr(from));
}

// The text whose JSON form isEscapedPrintableAscii accepted.
QString unescapeAscii(std::string_view escaped)
{
    QString out(qsizetype(escaped.size()), Qt::Uninitialized);
    QChar *to = out.data();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\') {
            ++i;
        }
        *to++ = QLatin1Char(escaped[i]);
    }
    out.truncate(qsizetype(to - out.constData()));
    return out;
}

// A stored entry's text: a view kept alive by whatever holds its bytes (its
// own string, or the buffer the file was read into).
using StoredText = std::shared_ptr<const std::string_view>;

StoredText sliceOf(std::shared_ptr<const void> owner, std::string_view view)
{
    struct Slice
    {
        std::shared_ptr<const void> owner;
        std::string_view view;
    };
    auto slice = std::make_shared<const Slice>(Slice{std::move(owner), view});
    return StoredText(slice, &slice->view);
}

StoredText ownText(std::string text)
{
    auto owned = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *owned;
    return sliceOf(std::move(owned), view);
}

// One stored key: its name, and the compact text of its entry as the file
// holds it. The entry is decoded only when a value is asked for.
struct Member
{
    std::string key;
    // The compact JSON of the key, with the colon after it.
    std::string head;
    StoredText text;
    // The entry is a text of printable ASCII: its value is the text between
    // kStringHead and kStringTail, with \" and \\ escapes at most.
    bool plainString = false;

    Member(std::string k, std::string entryText, bool plain)
        : Member(std::move(k), ownText(std::move(entryText)), plain)
    {
    }

    Member(std::string k, StoredText entryText, bool plain)
        : key(std::move(k))
        , head(Json(key).dump() + ':')
        , text(std::move(entryText))
        , plainString(plain)
    {
    }

    static Member ofString(std::string key, std::string_view value)
    {
        if (isPrintableAscii(value)) {
            std::string text;
            text.reserve(kStringHead.size() + value.size() + kStringTail.size() + 16);
            text += kStringHead;
            appendEscapedAscii(text, value);
            text += kStringTail;
            return Member(std::move(key), std::move(text), true);
        }
        return Member(std::move(key), entry(kString, std::string(value)).dump(), false);
    }

    static Member ofJson(std::string key, const Json &entryValue)
    {
        return Member(std::move(key), entryValue.dump(), false);
    }
};

using Members = std::vector<Member>;

// ---- reading a file into members ----

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t i)
{
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    return i;
}

// From the opening quote at i to just past the closing one; npos when the
// text ends first.
std::size_t skipString(std::string_view text, std::size_t i)
{
    ++i;
    for (;;) {
        const void *found = std::memchr(text.data() + i, '"', text.size() - i);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        const std::size_t quote = std::size_t(static_cast<const char *>(found) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > i && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
        i = quote + 1;
    }
}

// Just past the value starting at i, by its brackets and quotes only (the
// value is checked on its own afterwards); npos when the text ends first or
// the value nests deeper than maxDepth (the parser and the writer recurse
// once per level).
std::size_t skipValue(std::string_view text, std::size_t i, int maxDepth)
{
    if (i >= text.size()) {
        return std::string_view::npos;
    }
    if (text[i] == '"') {
        return skipString(text, i);
    }
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                if (i == std::string_view::npos) {
                    return i;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > maxDepth) {
                    return std::string_view::npos;
                }
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
            ++i;
        }
        return std::string_view::npos;
    }
    while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
           text[i] != ']') {
        ++i;
    }
    return i;
}

// Entries at least this long stay in the buffer the file was read into
// instead of being copied out of it.
constexpr std::size_t kSharedTextMin = 64 * 1024;

// A stored entry's text in the compact form; nothing when it is not JSON.
// file, when given, holds the bytes value points into.
std::optional<Member> memberOf(std::string key, std::string_view value,
                               const std::shared_ptr<const void> &file)
{
    if (value.starts_with(kStringHead) && value.ends_with(kStringTail) &&
        value.size() >= kStringHead.size() + kStringTail.size() &&
        isEscapedPrintableAscii(value.substr(kStringHead.size(), value.size() - kStringHead.size() -
                                                                     kStringTail.size()))) {
        // Compact already.
        if (file != nullptr && value.size() >= kSharedTextMin) {
            return Member(std::move(key), sliceOf(file, value), true);
        }
        return Member(std::move(key), std::string(value), true);
    }
    const Json parsed = Json::parse(value.begin(), value.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return Member::ofJson(std::move(key), parsed);
}

// The members of a file that holds one JSON object, in their order (a key
// given twice keeps its first place and its last value); nothing for any
// other text. A text of printable ASCII is taken as it stands,
// everything else is decoded and written again in the compact form.
std::optional<Members> parseDocument(std::string_view text,
                                     const std::shared_ptr<const void> &file = nullptr)
{
    std::size_t i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{') {
        return std::nullopt;
    }
    Members members;
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        return skipSpace(text, i + 1) == text.size() ? std::optional(std::move(members))
                                                     : std::nullopt;
    }
    for (;;) {
        if (i >= text.size() || text[i] != '"') {
            return std::nullopt;
        }
        const std::size_t keyEnd = skipString(text, i);
        if (keyEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view keyText = text.substr(i, keyEnd - i);
        const Json key = Json::parse(keyText.begin(), keyText.end(), nullptr, false);
        if (key.is_discarded() || !key.is_string()) {
            return std::nullopt;
        }
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':') {
            return std::nullopt;
        }
        i = skipSpace(text, i + 1);
        // The file's own object is the first level.
        const std::size_t valueEnd = skipValue(text, i, platform::json::kMaxNestingDepth - 1);
        if (valueEnd == std::string_view::npos || valueEnd == i) {
            return std::nullopt;
        }
        auto member = memberOf(key.get<std::string>(), text.substr(i, valueEnd - i), file);
        if (!member) {
            return std::nullopt;
        }
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const Member &m) { return m.key == member->key; });
        if (same != members.end()) {
            *same = std::move(*member);
        } else {
            members.push_back(std::move(*member));
        }
        i = skipSpace(text, valueEnd);
        if (i < text.size() && text[i] == ',') {
            i = skipSpace(text, i + 1);
            continue;
        }
        if (i < text.size() && text[i] == '}') {
            return skipSpace(text, i + 1) == text.size() ? std::optional(std::move(members))
                                                         : std::nullopt;
        }
        return std::nullopt;
    }
}

// ---- reading the file ----

// A file's bytes in memory. On POSIX systems a large file is read into pages
// made present in one call, instead of one fault per page of a fresh buffer
// (which on some virtual machines costs more than reading the file).
class FileBytes
{
public:
    explicit FileBytes(QByteArray bytes)
        : m_bytes(std::move(bytes))
        , m_view(m_bytes.constData(), std::size_t(m_bytes.size()))
    {
    }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes()
    {
#ifdef Q_OS_UNIX
        if (m_mapped != nullptr) {
            ::munmap(m_mapped, m_mappedSize);
        }
#endif
    }

    [[nodiscard]] std::string_view view() const
    {
        return m_view;
    }

    // The whole of an open file; nothing when it cannot be read.
    static std::shared_ptr<const FileBytes> read(QFile &file)
    {
#ifdef Q_OS_UNIX
        struct stat info = {};
        if (::fstat(file.handle(), &info) == 0 && info.st_size >= off_t(kSharedTextMin)) {
            if (auto mapped = readPopulated(file.handle(), std::size_t(info.st_size))) {
                return mapped;
            }
        }
#endif
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return nullptr;
        }
        return std::make_shared<const FileBytes>(std::move(bytes));
    }

private:
#ifdef Q_OS_UNIX
    FileBytes() = default;

    // Exactly size bytes from the start of fd; nothing when the file holds
    // another number of bytes or a read fails (the caller reads it the plain
    // way then).
    static std::shared_ptr<const FileBytes> readPopulated(int fd, std::size_t size)
    {
        void *pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED) {
            return nullptr;
        }
        std::shared_ptr<FileBytes> bytes(new FileBytes());
        bytes->m_mapped = pages;
        bytes->m_mappedSize = size;
        auto *out = static_cast<char *>(pages);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, out + done, size - done, off_t(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return nullptr;
            }
            done += std::size_t(n);
        }
        char extra = 0;
        if (::pread(fd, &extra, 1, off_t(size)) != 0) {
            return nullptr; // it grew while it was read
        }
        bytes->m_view = std::string_view(out, size);
        return bytes;
    }

    void *m_mapped = nullptr;
    std::size_t m_mappedSize = 0;
#endif
    QByteArray m_bytes;
    std::string_view m_view;
};

// ---- knowing the file's version ----

// Which file the members came from. On POSIX systems: the file itself, kept
// open so that its inode cannot be given to another file. Every writer
// replaces the file by a rename, so the path still names the same inode
// (with the same size and change time) exactly when nobody has written since.
// Elsewhere: the size and hash of its bytes, which are read again to compare.
class FileVersion
{
public:
    FileVersion() = default;
    FileVersion(const FileVersion &) = delete;
    FileVersion &operator=(const FileVersion &) = delete;
    ~FileVersion() { forget(); }

    void forget()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
#endif
        m_hashKnown = false;
    }

#ifdef Q_OS_UNIX
    // Takes over fd, the open file the members were read from or written to.
    void keep(int fd)
    {
        forget();
        m_fd = fd;
    }

    // Whether the path names the kept file, unchanged.
    [[nodiscard]] bool isCurrent(const QString &path) const
    {
        if (m_fd < 0) {
            return false;
        }
        struct stat kept = {};
        struct stat now = {};
        if (::fstat(m_fd, &kept) != 0 || ::stat(QFile::encodeName(path).constData(), &now) != 0) {
            return false;
        }
        return kept.st_dev == now.st_dev && kept.st_ino == now.st_ino &&
               kept.st_size == now.st_size && kept.st_mtim.tv_sec == now.st_mtim.tv_sec &&
               kept.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
               kept.st_ctim.tv_sec == now.st_ctim.tv_sec &&
               kept.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
    }
#else
    void keepBytes(std::size_t size, std::size_t hash)
    {
        m_size = size;
        m_hash = hash;
        m_hashKnown = true;
    }

    [[nodiscard]] bool holds(std::string_view bytes) const
    {
        return m_hashKnown && bytes.size() == m_size &&
               std::hash<std::string_view>{}(bytes) == m_hash;
    }
#endif

private:
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::size_t m_size = 0;
    std::size_t m_hash = 0;
#endif
    bool m_hashKnown = false;
};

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
    // Readers take only `mutex`, for as long as they look up a member (a
    // value is decoded from its text afterwards). A writer holds
    // `writeMutex` throughout (so writers, the file and the members below
    // it are in order) and takes `mutex` too only to swap in the new
    // members: encoding, writing and syncing the file never keep a reader
    // waiting. Only a writer changes `members`, so it may read them without
    // `mutex` while it holds `writeMutex`.
    mutable std::mutex mutex;
    std::mutex writeMutex;
    Members members;
    // A file that could not be read and could not be moved aside: never
    // written over.
    bool readOnlyDamaged = false;
    // Set once a file could not be read.
    std::atomic<bool> foundUnreadable{false};
    // The file members were last read from or written as.
    FileVersion version;

    void setMembers(Members next)
    {
        std::lock_guard lock(mutex);
        members.swap(next);
    }

    // Reads the file into members. A missing file is an empty store. A file
    // that cannot be read is moved aside before anything replaces it; the
    // members held until then go to keepOnDamage when it is given. The
    // caller holds writeMutex (or is the constructor).
    void load(Members *keepOnDamage = nullptr)
    {
        readOnlyDamaged = false;
#ifdef Q_OS_UNIX
        if (version.isCurrent(path)) {
            return; // members already hold what the file holds
        }
#endif
        QFile file(path);
        if (!file.exists()) {
            version.forget();
            setMembers({});
            return;
        }
        std::shared_ptr<const FileBytes> bytes;
        if (file.open(QIODevice::ReadOnly) && (bytes = FileBytes::read(file)) != nullptr) {
            const std::string_view read = bytes->view();
#ifdef Q_OS_UNIX
            // The version is the open file's own, so a replacement made while
            // it was read is seen next time.
            const int kept = ::dup(file.handle());
#else
            if (version.holds(read)) {
                return;
            }
#endif
            file.close();
            version.forget();
            if (auto parsed = parseDocument(read, bytes)) {
                setMembers(std::move(*parsed));
#ifdef Q_OS_UNIX
                version.keep(kept);
#else
                version.keepBytes(read.size(), std::hash<std::string_view>{}(read));
#endif
                return;
            }
#ifdef Q_OS_UNIX
            if (kept >= 0) {
                ::close(kept);
            }
#endif
        }
        version.forget();
        foundUnreadable = true;
        {
            std::lock_guard lock(mutex);
            if (keepOnDamage != nullptr) {
                *keepOnDamage = std::move(members);
            }
            members.clear();
        }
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

    // The stored text of a key, if any.
    StoredText find(const std::string &key, bool *plainString) const
    {
        std::lock_guard lock(mutex);
        for (const Member &m : members) {
            if (m.key == key) {
                *plainString = m.plainString;
                return m.text;
            }
        }
        return nullptr;
    }

    [[noreturn]] static void wrongType(const QString &key, const QString &stored, const char *type)
    {
        throw PreferenceTypeError(QStringLiteral("Preference \"%1\" holds a %2 value, not a %3")
                                      .arg(key, stored, QLatin1String(type))
                                      .toStdString());
    }

    // Reads the entry of a key, checking its type.
    template<typename T> std::optional<T> get(const QString &key, const char *type) const
    {
        bool plain = false;
        const auto text = find(utf8(key), &plain);
        if (!text) {
            return std::nullopt;
        }
        if (plain) {
            wrongType(key, QLatin1String(kString), type); // text is asked for elsewhere
        }
        const Json e = Json::parse(*text);
        if (!entryHasType(e, type)) {
            wrongType(key, describe(e), type);
        }
        return e["value"].template get<T>();
    }

    std::optional<QString> getString(const QString &key) const
    {
        bool plain = false;
        const auto text = find(utf8(key), &plain);
        if (!text) {
            return std::nullopt;
        }
        if (plain) {
            return unescapeAscii(text->substr(
                kStringHead.size(), text->size() - kStringHead.size() - kStringTail.size()));
        }
        const Json e = Json::parse(*text);
        if (!entryHasType(e, kString)) {
            wrongType(key, describe(e), kString);
        }
        return fromUtf8(e["value"].get_ref<const std::string &>());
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
        Members previous;
        load(&previous);
        if (readOnlyDamaged) {
            setMembers(std::move(previous));
            throw PreferenceWriteError(
                "The preference file cannot be read and is not written over");
        }
        // The change goes to a copy (the long texts are shared, not copied),
        // which replaces the members once the file has it.
        Members next = members;
        change(next);

        try {
            StoredFileWriter file(path);
            if (started) {
                started();
            }
            file.write("{");
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (i > 0) {
                    file.write(",");
                }
                file.write(next[i].head);
                file.write(*next[i].text);
            }
            file.write("}");
            file.commit();
        } catch (const StoredFileError &error) {
            throw PreferenceWriteError(QStringLiteral("Cannot write the preference file: %1")
                                           .arg(error.reason())
                                           .toStdString());
        }
        setMembers(std::move(next));
        rememberWritten();
    }

    // After a write, with the lock file still held: the file now on the
    // path is the one just written.
    void rememberWritten()
    {
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            version.keep(fd);
        } else {
            version.forget(); // read again next time
        }
#else
        version.forget();
        QFile file(path);
        std::shared_ptr<const FileBytes> bytes;
        if (file.open(QIODevice::ReadOnly) && (bytes = FileBytes::read(file)) != nullptr) {
            const std::string_view read = bytes->view();
            version.keepBytes(read.size(), std::hash<std::string_view>{}(read));
        }
#endif
    }
};

namespace {

// Sets key to member in place, or appends it.
void put(Members &members, Member member)
{
    const auto same = std::find_if(members.begin(), members.end(),
                                   [&](const Member &m) { return m.key == member.key; });
    if (same != members.end()) {
        *same = std::move(member);
    } else {
        members.push_back(std::move(member));
    }
}

} // namespace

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
    return d->getString(key);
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
    bool plain = false;
    return d->find(utf8(key), &plain) != nullptr;
}

QStringList PreferenceStore::keys() const
{
    std::lock_guard lock(d->mutex);
    QStringList list;
    for (const Member &m : d->members) {
        list.append(fromUtf8(m.key));
    }
    return list;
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
    Members changed;
    changed.reserve(values.size());
    for (const auto &[key, value] : values) {
        changed.push_back(Member::ofString(utf8(key), value));
    }
    d->update(
        [&](Members &m) {
            for (Member &member : changed) {
                put(m, std::move(member));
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

void PreferenceStore::reload()
{
    std::lock_guard writing(d->writeMutex);
    d->load();
}

} // namespace platform
