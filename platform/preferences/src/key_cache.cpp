/*
 * Holds preference entries by key, each in memory or left in the open file it came from, and
 * decodes them on request. Parsing yields members whose long plain entries are slices of the bytes
 * read; leaveLongEntriesInFile then replaces these by a place, size and hash in a KeptFile, from
 * which StoredText reads them back. Writing goes through the members in order and can record where
 * each entry landed, so that the new file can take over from the old. KeyCache guards its list
 * with a mutex but reads and decodes texts outside it.
 */
#include "key_cache.h"

#include "file_bytes.h"
#include "platform/preference_store.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform::Internal {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// The returned pointer leads to the view but shares ownership of the whole Slice, so holding it
// keeps owner's bytes alive too.
TextBytes sliceOf(std::shared_ptr<const void> owner, std::string_view view)
{
    struct Slice
    {
        std::shared_ptr<const void> owner;
        std::string_view view;
    };
    auto slice = std::make_shared<const Slice>(Slice{std::move(owner), view});
    return TextBytes(slice, &slice->view);
}

// The view is taken after the string has reached its final place: a short string keeps its
// characters inside the object, and a view taken before the move would dangle.
TextBytes ownText(std::string text)
{
    auto owned = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *owned;
    return sliceOf(std::move(owned), view);
}

// A stored entry's text in the compact form; nothing when it is not JSON.
// file, when given, holds the bytes value points into.
std::optional<Member> memberOf(std::string key, std::string_view value,
                               const std::shared_ptr<const void> &file)
{
    if (isPlainStringEntry(value)) {
        // Compact already.
        if (file != nullptr && value.size() >= kSharedTextMin) {
            return Member(std::move(key), sliceOf(file, value), true);
        }
        // Copied, so that a short entry does not keep the whole file's bytes in memory.
        return Member(std::move(key), std::string(value), true);
    }
    // The last two arguments mean no callback and no exceptions: bad text comes back as a
    // discarded value.
    const Json parsed = Json::parse(value.begin(), value.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return Member::ofJson(std::move(key), parsed);
}

[[noreturn]] void wrongType(const QString &key, const QString &stored, const char *type)
{
    throw PreferenceTypeError(QStringLiteral("Preference \"%1\" holds a %2 value, not a %3")
                                  .arg(key, stored, QLatin1String(type))
                                  .toStdString());
}

} // namespace

Member::Member(std::string k, std::string entryText, bool plain)
    : Member(std::move(k), ownText(std::move(entryText)), plain)
{
}

// head is built from the member key, since k has been moved from by then; this relies on key being
// declared before head.
Member::Member(std::string k, StoredText entryText, bool plain)
    : key(std::move(k))
    , head(memberHead(key))
    , text(std::move(entryText))
    , plainString(plain)
{
}

Member Member::ofString(std::string key, std::string_view value)
{
    bool plain = false;
    std::string text = stringEntry(value, &plain);
    return Member(std::move(key), std::move(text), plain);
}

// Marked as not plain whatever the value is, so readers parse it as JSON and do not take the plain
// string shortcut.
Member Member::ofJson(std::string key, const Json &entryValue)
{
    return Member(std::move(key), entryValue.dump(), false);
}

// A repeated key replaces the value but keeps its place: putting a=1, b=2 and a=3 leaves a=3, b=2.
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

// On POSIX systems this owns fd from the call on: a failure closes it at once, otherwise the
// destructor does. Elsewhere fd is left alone and the result is null, which makes
// leaveLongEntriesInFile leave the members as they are.
std::shared_ptr<const KeptFile>
KeptFile::take(int fd, std::shared_ptr<std::atomic<std::uint64_t>> bytesRead)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    std::shared_ptr<KeptFile> file(new KeptFile());
    file->m_fd = fd;
    file->m_bytesRead = std::move(bytesRead);
    file->m_size = std::uint64_t(info.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    file->m_mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    file->m_ctimeNs = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return file;
#else
    Q_UNUSED(fd);
    Q_UNUSED(bytesRead);
    return nullptr;
#endif
}

KeptFile::~KeptFile()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        ::close(m_fd);
    }
#endif
}

PreferenceReadError KeptFile::damaged()
{
    return PreferenceReadError("A value of the preference file cannot be read back: the file "
                               "was cut short or changed in place by another program");
}

// Judges by the file's metadata without reading any text. The range must also fit the recorded
// size: in a file of 100 bytes, offset 90 with size 10 passes and with size 11 does not.
bool KeptFile::stillHolds(std::uint64_t offset, std::size_t size) const
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    // A file replaced by a rename loses its last name, which changes its
    // change time but not its bytes: once no folder names it, only its size
    // and modification time count (and the text's own hash is checked on
    // every read).
    return ::fstat(m_fd, &info) == 0 && std::uint64_t(info.st_size) == m_size &&
           std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec == m_mtimeNs &&
           (info.st_nlink == 0 ||
            std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec ==
                m_ctimeNs) &&
           offset + size <= m_size;
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
    return false;
#endif
}

// Returns exactly size bytes or throws. The metadata is checked before and after, because a change
// between two reads could mix old and new bytes. pread takes its own offset, so simultaneous
// readers do not disturb each other's position.
std::string KeptFile::read(std::uint64_t offset, std::size_t size) const
{
#ifdef Q_OS_UNIX
    const auto unchanged = [&] { return stillHolds(offset, size); };
    if (!unchanged()) {
        throw damaged();
    }
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out.data() + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The file ending early counts as damage just as a read error does.
        if (n <= 0) {
            throw damaged();
        }
        done += std::size_t(n);
        if (m_bytesRead) {
            *m_bytesRead += std::uint64_t(n);
        }
    }
    // Changed while it was read.
    if (!unchanged()) {
        throw damaged();
    }
    return out;
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
    throw damaged();
#endif
}

// Only the place, size and hash are stored, not the bytes. They must be what stands at offset in
// the file, or a later bytes() reports damage.
StoredText::StoredText(std::shared_ptr<const KeptFile> file, std::uint64_t offset,
                       std::string_view bytes)
    : m_file(std::move(file))
    , m_offset(offset)
    , m_size(bytes.size())
    , m_hash(std::hash<std::string_view>{}(bytes))
{
}

// kept must not be null: the delegated constructor reads its size and hash through it before the
// body moves it away.
StoredText::StoredText(std::shared_ptr<const KeptFile> file, std::uint64_t offset, TextBytes kept)
    : StoredText(std::move(file), offset, *kept)
{
    m_kept = std::make_shared<KeptText>(std::move(kept));
}

// Gives the bytes out once; the next call gets null, and the memory goes when the last holder lets
// go.
TextBytes KeptText::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_bytes, nullptr);
}

TextBytes KeptText::peek() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void KeptText::drop()
{
    // Let go of outside the lock (the last slice of a file's bytes unmaps them).
    const TextBytes dropped = take();
}

// The hash covers the whole text, so a head read from the file is not checked against it; only the
// metadata checks in KeptFile::read apply.
std::string StoredText::head(std::size_t maxBytes) const
{
    if (m_bytes != nullptr) {
        return std::string(m_bytes->substr(0, maxBytes));
    }
    if (m_file == nullptr) {
        return {};
    }
    // Only a peek, so the kept copy is still there for the first full read.
    if (const TextBytes kept = m_kept ? m_kept->peek() : nullptr) {
        return std::string(kept->substr(0, maxBytes));
    }
    return m_file->read(m_offset, std::min(maxBytes, m_size));
}

// Tries the text in memory, then the kept copy, which this uses up, and then the file. A
// StoredText with neither bytes nor file returns null.
TextBytes StoredText::bytes() const
{
    if (m_bytes != nullptr || m_file == nullptr) {
        return m_bytes;
    }
    if (TextBytes kept = m_kept ? m_kept->take() : nullptr) {
        return kept;
    }
    std::string read = m_file->read(m_offset, m_size);
    // Catches changed bytes that the size and time checks let through.
    if (std::hash<std::string_view>{}(read) != m_hash) {
        throw KeptFile::damaged();
    }
    return ownText(std::move(read));
}

// For writing the file out: a rewrite must not use up the copy meant for the first reader.
TextBytes StoredText::bytesLeavingKeptCopy() const
{
    if (m_bytes == nullptr && m_kept) {
        if (TextBytes kept = m_kept->peek()) {
            return kept;
        }
    }
    return bytes();
}

void StoredText::dropKeptCopy() const
{
    if (m_kept) {
        m_kept->drop();
    }
}

// For a text left in the file this looks at metadata only, so bytes() can still throw on a wrong
// hash.
bool StoredText::canBeRead() const
{
    return m_bytes != nullptr || m_file == nullptr || m_file->stillHolds(m_offset, m_size);
}

std::optional<Members> readMembers(std::string_view text, const std::shared_ptr<const void> &file)
{
    Members members;
    const bool read = scanObject(text, [&](std::string key, std::string_view value) {
        auto member = memberOf(std::move(key), value, file);
        if (!member) {
            // One entry that is not JSON gives up the scan, and the caller gets nothing rather
            // than part of the members.
            return false;
        }
        put(members, std::move(*member));
        return true;
    });
    if (!read) {
        return std::nullopt;
    }
    return members;
}

void writeMembers(const Members &members, const std::function<void(std::string_view)> &out,
                  std::vector<std::uint64_t> *entryOffsets)
{
    // A text left in the file is read for as long as it is written out.
    TextBytes held;
    // Counts the bytes sent so far. With 10 bytes out and a head of 7, the entry starts at offset
    // 17; this relies on a member being asked for only after everything before its head has been
    // sent.
    std::uint64_t written = 0;
    if (entryOffsets != nullptr) {
        entryOffsets->assign(members.size(), 0);
    }
    writeObject(
        members.size(),
        [&](std::size_t i) {
            held = members[i].text.bytesLeavingKeptCopy();
            if (entryOffsets != nullptr) {
                (*entryOffsets)[i] = written + members[i].head.size();
            }
            return MemberText{members[i].head, *held};
        },
        [&](std::string_view piece) {
            written += piece.size();
            out(piece);
        });
}

// The offsets go by index, so members must be the same list, in the same order, that writeMembers
// wrote to this file. A null file or a differing count changes nothing.
void leaveLongEntriesInFile(Members &members, const std::shared_ptr<const KeptFile> &file,
                            const std::vector<std::uint64_t> &entryOffsets)
{
    if (file == nullptr || entryOffsets.size() != members.size()) {
        return;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member &m = members[i];
        if (!m.text.inMemory()) {
            // Written out again: read from the new file, so the old one goes.
            m.text = m.text.movedTo(file, entryOffsets[i]);
        } else {
            const TextBytes bytes = m.text.bytes();
            // An entry of 65535 bytes stays in memory; one of 65536 is left in the file.
            if (bytes->size() >= kSharedTextMin) {
                m.text = StoredText(file, entryOffsets[i], *bytes);
            }
        }
    }
}

// base must be the file's bytes from its very start, because an entry's distance from base becomes
// its file offset: a slice starting 300 bytes in is later read at offset 300.
void leaveLongEntriesInFile(Members &members, const std::shared_ptr<const KeptFile> &file,
                            std::string_view base, bool keep)
{
    if (file == nullptr) {
        return;
    }
    for (Member &m : members) {
        if (!m.text.inMemory()) {
            continue;
        }
        const TextBytes bytes = m.text.bytes();
        // Only a slice of the bytes read: other entries were written again
        // in their compact form and are not in the file as they stand.
        if (bytes->size() >= kSharedTextMin && bytes->data() >= base.data() &&
            bytes->data() + bytes->size() <= base.data() + base.size()) {
            const auto offset = std::uint64_t(bytes->data() - base.data());
            // With keep, the slice stays for its first full read and holds all of the file's bytes
            // until then.
            m.text = keep ? StoredText(file, offset, bytes) : StoredText(file, offset, *bytes);
        }
    }
}

void KeyCache::replace(Members next)
{
    std::lock_guard lock(m_mutex);
    // next now holds the old members. As a parameter it outlives the lock, so they are freed after
    // the mutex is released.
    m_members.swap(next);
}

Members KeyCache::takeAll()
{
    std::lock_guard lock(m_mutex);
    Members taken = std::move(m_members);
    m_members.clear();
    return taken;
}

// Returns a copy, so that the caller can read and parse it without the lock. For an unknown key
// the result is empty and *plainString keeps its value.
StoredText KeyCache::find(const std::string &key, bool *plainString) const
{
    std::lock_guard lock(m_mutex);
    for (const Member &m : m_members) {
        if (m.key == key) {
            *plainString = m.plainString;
            return m.text;
        }
    }
    return nullptr;
}

void KeyCache::dropKeptTexts() const
{
    std::vector<StoredText> texts;
    {
        std::lock_guard lock(m_mutex);
        for (const Member &m : m_members) {
            texts.push_back(m.text);
        }
    }
    // Outside the lock: letting go of a file's bytes unmaps them.
    for (const StoredText &text : texts) {
        // These are copies, but they share the kept bytes with the members, so the members let go
        // as well.
        text.dropKeptCopy();
    }
}

QStringList KeyCache::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList list;
    for (const Member &m : m_members) {
        list.append(fromUtf8(m.key));
    }
    return list;
}

// Reads the entry of a key, checking its type.
template<typename T> std::optional<T> KeyCache::get(const QString &key, const char *type) const
{
    bool plain = false;
    const auto text = find(utf8(key), &plain);
    if (!text) {
        return std::nullopt;
    }
    // A plain entry is known to be a string, so the mismatch is reported without reading its text.
    if (plain) {
        wrongType(key, QLatin1String(kString), type); // text is asked for elsewhere
    }
    // The pointer from bytes() lives until the end of this statement, which is as long as the
    // parser needs its view.
    const Json e = Json::parse(*text.bytes());
    if (!entryHasType(e, type)) {
        wrongType(key, describe(e), type);
    }
    return e["value"].template get<T>();
}

std::optional<QString> KeyCache::getString(const QString &key) const
{
    bool plain = false;
    const auto text = find(utf8(key), &plain);
    if (!text) {
        return std::nullopt;
    }
    // Uses up a kept copy, if there is one; the next call for a long text reads the file.
    const TextBytes bytes = text.bytes();
    if (plain) {
        return plainStringValue(*bytes);
    }
    const Json e = Json::parse(*bytes);
    if (!entryHasType(e, kString)) {
        wrongType(key, describe(e), kString);
    }
    return fromUtf8(e["value"].get_ref<const std::string &>());
}

std::optional<std::string> KeyCache::getStringHeadUtf8(const QString &key,
                                                       std::size_t maxBytes) const
{
    bool plain = false;
    const auto text = find(utf8(key), &plain);
    if (!text) {
        return std::nullopt;
    }
    // Other entries are decoded whole and then cut by bytes, which can split a character: a
    // two-byte letter with maxBytes 1 leaves its first byte.
    if (!plain) {
        std::optional<std::string> whole;
        if (const auto value = getString(key)) {
            whole = value->toStdString();
            if (whole->size() > maxBytes) {
                whole->resize(maxBytes);
            }
        }
        return whole;
    }
    // A plain entry holds printable ASCII with \" and \\ escapes only: each
    // byte of the value takes at most two in the entry.
    const std::string entry = text.head(kStringHead.size() + 2 * maxBytes);
    std::string value;
    // For maxBytes 3 and a stored a\"bc, six bytes after the head are enough: the loop drops the
    // backslash, takes a, the quote and b, and stops.
    for (std::size_t i = kStringHead.size(); i < entry.size() && value.size() < maxBytes; ++i) {
        char c = entry[i];
        if (c == '"') {
            break; // the value's end
        }
        if (c == '\\') {
            if (++i == entry.size()) {
                break;
            }
            c = entry[i];
        }
        value += c;
    }
    return value;
}

std::optional<bool> KeyCache::getBool(const QString &key) const
{
    return get<bool>(key, kBool);
}

std::optional<qint64> KeyCache::getInt(const QString &key) const
{
    return get<qint64>(key, kInt);
}

std::optional<double> KeyCache::getDouble(const QString &key) const
{
    return get<double>(key, kDouble);
}

std::optional<QStringList> KeyCache::getStringList(const QString &key) const
{
    const auto v = get<std::vector<std::string>>(key, kStringList);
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

} // namespace platform::Internal
