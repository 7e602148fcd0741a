#include "key_cache.h"

#include "file_bytes.h"
#include "platform/preference_store.h"

#include <algorithm>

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
        return Member(std::move(key), std::string(value), true);
    }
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

Member Member::ofJson(std::string key, const Json &entryValue)
{
    return Member(std::move(key), entryValue.dump(), false);
}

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

std::optional<Members> readMembers(std::string_view text, const std::shared_ptr<const void> &file)
{
    Members members;
    const bool read = scanObject(text, [&](std::string key, std::string_view value) {
        auto member = memberOf(std::move(key), value, file);
        if (!member) {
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

void writeMembers(const Members &members, const std::function<void(std::string_view)> &out)
{
    writeObject(
        members.size(),
        [&](std::size_t i) {
            return MemberText{members[i].head, *members[i].text};
        },
        out);
}

void KeyCache::replace(Members next)
{
    std::lock_guard lock(m_mutex);
    m_members.swap(next);
}

Members KeyCache::takeAll()
{
    std::lock_guard lock(m_mutex);
    Members taken = std::move(m_members);
    m_members.clear();
    return taken;
}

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
    if (plain) {
        wrongType(key, QLatin1String(kString), type); // text is asked for elsewhere
    }
    const Json e = Json::parse(*text);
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
    if (plain) {
        return plainStringValue(*text);
    }
    const Json e = Json::parse(*text);
    if (!entryHasType(e, kString)) {
        wrongType(key, describe(e), kString);
    }
    return fromUtf8(e["value"].get_ref<const std::string &>());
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
