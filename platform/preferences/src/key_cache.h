// The preference store's keys in memory: each key's entry kept as the text
// the file holds, decoded only when a value is asked for.
#pragma once

#include "platform/preference_store.h"
#include "preference_text.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Internal {

// Bytes kept alive by whatever holds them (their own string, or the buffer
// the file was read into).
using TextBytes = std::shared_ptr<const std::string_view>;

// An open preference file that long entries are read back from. Its inode
// stays as it is while it is open (every writer replaces the file by a
// rename); a program that cuts it short or writes into it in place is seen
// by its size and times.
class KeptFile
{
public:
    // Takes over fd; nothing when it cannot be examined. bytesRead, when
    // given, counts the bytes read from it.
    static std::shared_ptr<const KeptFile>
    take(int fd, std::shared_ptr<std::atomic<std::uint64_t>> bytesRead = nullptr);
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;
    ~KeptFile();

    // The bytes at [offset, offset + size); throws PreferenceReadError when
    // the file changed since it was taken or holds fewer bytes.
    std::string read(std::uint64_t offset, std::size_t size) const;
    // The error of a read that found other bytes.
    static PreferenceReadError damaged();
    // Whether the file is still as it was taken and holds [offset, offset +
    // size), without reading it.
    [[nodiscard]] bool stillHolds(std::uint64_t offset, std::size_t size) const;

private:
    KeptFile() = default;

    int m_fd = -1;
    std::shared_ptr<std::atomic<std::uint64_t>> m_bytesRead;
    std::uint64_t m_size = 0;
    std::int64_t m_mtimeNs = 0;
    std::int64_t m_ctimeNs = 0;
};

// A long text the first read of the file found, kept in memory beside its
// place in the file until a read takes it or it is dropped. Shared by the
// copies of its entry, so that one read takes it for all of them.
class KeptText
{
public:
    explicit KeptText(TextBytes bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // The text, taken out; nothing when it was taken or dropped.
    [[nodiscard]] TextBytes take();
    // The text, left kept; nothing when it was taken or dropped.
    [[nodiscard]] TextBytes peek() const;
    void drop();

private:
    mutable std::mutex m_mutex;
    TextBytes m_bytes;
};

// A stored entry's text: in memory, or left in the file it was read from or
// written to and read back when asked for (after a copy kept from the first
// read of the file, if any, was taken).
class StoredText
{
public:
    StoredText() = default;
    StoredText(std::nullptr_t) {}
    StoredText(TextBytes bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // The text bytes, now left in file at offset.
    StoredText(std::shared_ptr<const KeptFile> file, std::uint64_t offset, std::string_view bytes);
    // The same, with the bytes kept in memory until the first read takes them.
    StoredText(std::shared_ptr<const KeptFile> file, std::uint64_t offset, TextBytes kept);

    explicit operator bool() const { return m_bytes != nullptr || m_file != nullptr; }
    [[nodiscard]] bool inMemory() const { return m_bytes != nullptr; }
    // The same text left in the file at offset (written out there again).
    [[nodiscard]] StoredText movedTo(std::shared_ptr<const KeptFile> file,
                                     std::uint64_t offset) const
    {
        StoredText moved = *this;
        moved.m_file = std::move(file);
        moved.m_offset = offset;
        return moved;
    }
    // The entry's first bytes (at most maxBytes), read from the file when it
    // was left there, without the check of the whole text. A kept copy stays
    // kept.
    [[nodiscard]] std::string head(std::size_t maxBytes) const;
    // The entry's text; read from the file when it was left there (throws
    // PreferenceReadError when the file no longer holds it), unless a copy
    // was kept: this read takes that copy.
    [[nodiscard]] TextBytes bytes() const;
    // bytes() for a write of the whole file: a kept copy stays kept.
    [[nodiscard]] TextBytes bytesLeavingKeptCopy() const;
    // Lets go of the kept copy, if any.
    void dropKeptCopy() const;
    // False when the text was left in a file that has changed since (it
    // could not be read back), without reading it.
    [[nodiscard]] bool canBeRead() const;

private:
    TextBytes m_bytes;
    std::shared_ptr<const KeptFile> m_file;
    std::shared_ptr<KeptText> m_kept;
    std::uint64_t m_offset = 0;
    std::size_t m_size = 0;
    // Of the bytes, to tell them from others of the same length.
    std::size_t m_hash = 0;
};

// One stored key: its name, and the compact text of its entry as the file
// holds it.
struct Member
{
    std::string key;
    // The compact JSON of the key, with the colon after it.
    std::string head;
    StoredText text;
    // The entry is a text of printable ASCII: its value is the text between
    // kStringHead and kStringTail, with \" and \\ escapes at most.
    bool plainString = false;

    Member(std::string k, std::string entryText, bool plain);
    Member(std::string k, StoredText entryText, bool plain);

    static Member ofString(std::string key, std::string_view value);
    static Member ofJson(std::string key, const Json &entryValue);
};

using Members = std::vector<Member>;

// Sets key to member in place, or appends it.
void put(Members &members, Member member);

// The members of a text that holds one JSON object, in their order (a key
// given twice keeps its first place and its last value); nothing for any
// other text. A text of printable ASCII is taken as it stands, everything
// else is decoded and written again in the compact form. file, when given,
// holds the bytes text points into: long entries stay in them.
std::optional<Members> readMembers(std::string_view text,
                                   const std::shared_ptr<const void> &file = nullptr);

// Sends the file's object holding members out piece by piece; entryOffsets,
// when given, gets where each member's entry starts in it.
void writeMembers(const Members &members, const std::function<void(std::string_view)> &out,
                  std::vector<std::uint64_t> *entryOffsets = nullptr);

// Leaves the long entries of members in file, which holds members' text as
// written out (entryOffsets from writeMembers) or read (base, the start of
// the bytes read): from then on they are read from there when asked for.
// With keep, the texts read stay in memory as well until the first read of
// each takes it (StoredText::bytes()).
void leaveLongEntriesInFile(Members &members, const std::shared_ptr<const KeptFile> &file,
                            const std::vector<std::uint64_t> &entryOffsets);
void leaveLongEntriesInFile(Members &members, const std::shared_ptr<const KeptFile> &file,
                            std::string_view base, bool keep = false);

// The members the store holds, and typed reads of them. Readers lock only
// for as long as they look up a member (a value is decoded from its text
// afterwards). Only the store's writer changes the members, holding its own
// lock throughout, so it may read them through forWriter() without this one.
class KeyCache
{
public:
    void replace(Members next);
    // Empties the cache and returns what it held.
    Members takeAll();
    [[nodiscard]] const Members &forWriter() const { return m_members; }

    // The stored text of a key, if any.
    StoredText find(const std::string &key, bool *plainString) const;
    // Lets go of the copies kept of long texts (the members stay as they
    // are: the copies are shared by every copy of a member).
    void dropKeptTexts() const;
    QStringList keys() const;

    // Absent keys read as std::nullopt; a value of another type throws
    // PreferenceTypeError.
    std::optional<QString> getString(const QString &key) const;
    std::optional<std::string> getStringHeadUtf8(const QString &key, std::size_t maxBytes) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

private:
    template<typename T> std::optional<T> get(const QString &key, const char *type) const;

    mutable std::mutex m_mutex;
    Members m_members;
};

} // namespace platform::Internal
