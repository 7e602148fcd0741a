/*
 * Keeps deletion marks in a list that holds their order and a hash from id to list position, so
 * lookups need no scan. Whatever adds or removes an entry must update both, or a position points
 * at the wrong mark. Times stay as text and are parsed only to compare or filter them.
 */
#include "ledger/util/tombstones.h"

namespace ledger {

qsizetype Tombstones::indexOf(const QString &id) const
{
    return m_index.value(id, -1);
}

std::optional<QString> Tombstones::value(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0) {
        return std::nullopt;
    }
    return m_entries[i].second;
}

void Tombstones::set(const QString &id, const QString &timeText)
{
    const qsizetype i = indexOf(id);
    if (i < 0) {
        // The size before the append is the new entry's position, so this insert comes first.
        m_index.insert(id, m_entries.size());
        m_entries.append({id, timeText});
    } else {
        m_entries[i].second = timeText;
    }
}

bool Tombstones::remove(const QString &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0) {
        return false;
    }
    m_entries.removeAt(i);
    m_index.remove(id);
    // Later entries have moved down one place: after removing position 1 of 0, 1, 2, the entry at
    // 2 is at 1. Removal therefore costs time in proportion to the number of marks.
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        if (*it > i) {
            --*it;
        }
    }
    return true;
}

void Tombstones::absorb(const Tombstones &incoming)
{
    for (const auto &[id, text] : incoming.m_entries) {
        const qsizetype i = indexOf(id);
        if (i < 0) {
            m_index.insert(id, m_entries.size());
            m_entries.append({id, text});
        } else if (timeOf(text).isAfter(timeOf(m_entries[i].second))) {
            m_entries[i].second = text;
        }
    }
}

bool Tombstones::deletes(const QString &id, const DateTime &updatedAt) const
{
    const auto text = value(id);
    return text && !timeOf(*text).isBefore(updatedAt);
}

Tombstones Tombstones::withReadableTimes() const
{
    Tombstones readable;
    for (const auto &[id, text] : m_entries) {
        if (DateTime::parse(text)) {
            readable.set(id, text);
        }
    }
    return readable;
}

Json Tombstones::toJson() const
{
    // Starting from an object makes an empty set come out as {} rather than null, and get_ref
    // below needs that type.
    Json object = Json::object();
    // The ids are distinct, so the pairs are appended without the search that
    // the ordered object's operator[] makes for every key.
    auto &pairs = object.get_ref<Json::object_t &>();
    pairs.reserve(std::size_t(m_entries.size()));
    for (const auto &[id, text] : m_entries) {
        pairs.emplace_back(json::utf8(id), json::utf8(text));
    }
    return object;
}

Tombstones Tombstones::fromJson(const Json &value)
{
    Tombstones result;
    if (!value.is_object()) {
        return result;
    }
    for (const auto &[key, time] : value.items()) {
        if (time.is_null()) {
            continue;
        }
        result.set(json::qstring(key), json::textForm(time));
    }
    return result;
}

} // namespace ledger
