// The preference store's keys in memory: each key's entry kept as the text
// the file holds, decoded only when a value is asked for.
#pragma once

#include "preference_text.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Internal {

// A stored entry's text: a view kept alive by whatever holds its bytes (its
// own string, or the buffer the file was read into).
using StoredText = std::shared_ptr<const std::string_view>;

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

// Sends the file's object holding members out piece by piece.
void writeMembers(const Members &members, const std::function<void(std::string_view)> &out);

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
    QStringList keys() const;

    // Absent keys read as std::nullopt; a value of another type throws
    // PreferenceTypeError.
    std::optional<QString> getString(const QString &key) const;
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
