#pragma once

#include "ledger/util/date_time.h"
#include "ledger/util/json.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace ledger {

// Deletion marks: record id -> time text of the deletion, in insertion order.
// When two copies meet, the later time wins; a time text that does not read
// counts as the epoch. Lookups by id go through a hash: an account may carry
// a hundred thousand marks, and every entry of a load is checked against them.
class Tombstones
{
public:
    using Entry = QPair<QString, QString>;

    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool contains(const QString &id) const { return m_index.contains(id); }
    [[nodiscard]] std::optional<QString> value(const QString &id) const;
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }

    // Sets the time text of an id; an existing id keeps its place.
    void set(const QString &id, const QString &timeText);
    bool remove(const QString &id);
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    // For each incoming pair in order: taken when the id is new here, or when
    // its time is strictly after the held one (equal times keep the held text).
    void absorb(const Tombstones &incoming);

    // True when a record with this id and update time is deleted: a mark whose
    // time is not before the update time (equal times delete).
    [[nodiscard]] bool deletes(const QString &id, const DateTime &updatedAt) const;

    // The marks whose time text reads as a time, in their order. Marks from
    // another device go through this: an unreadable time would count as the
    // epoch, and an account mark deletes whatever its time.
    [[nodiscard]] Tombstones withReadableTimes() const;

    [[nodiscard]] Json toJson() const;
    // A JSON object read pair by pair (null keys or values skipped, others taken
    // by their text form); anything that is not an object gives no marks.
    [[nodiscard]] static Tombstones fromJson(const Json &value);

    [[nodiscard]] static DateTime timeOf(const QString &timeText)
    {
        return DateTime::parseOrEpoch(timeText);
    }

    friend bool operator==(const Tombstones &a, const Tombstones &b)
    {
        return a.m_entries == b.m_entries;
    }

private:
    [[nodiscard]] qsizetype indexOf(const QString &id) const;

    QList<Entry> m_entries;
    // id -> its place in m_entries.
    QHash<QString, qsizetype> m_index;
};

} // namespace ledger
