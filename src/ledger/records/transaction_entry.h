#pragma once

#include "ledger/records/transaction_category.h"
#include "ledger/util/date_time.h"
#include "ledger/util/json.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <mutex>
#include <string>

namespace ledger {

// One ledger entry. An immutable value: an edit builds a new entry. Its
// fields are held once and shared by every copy, so a copy of a long list
// of entries copies one pointer per entry.
class TransactionEntry
{
public:
    static constexpr qint64 defaultRecurrenceDays = 30;

    TransactionEntry(QString id, TransactionCategory category, double amount, QString title,
                     QString note, DateTime createdAt, DateTime updatedAt, bool recurring,
                     qint64 recurrenceDays);

    [[nodiscard]] const QString &id() const { return d->id; }
    [[nodiscard]] TransactionCategory category() const { return d->category; }
    [[nodiscard]] double amount() const { return d->amount; }
    [[nodiscard]] const QString &title() const { return d->title; }
    // Free text; its JSON key is "tag".
    [[nodiscard]] const QString &note() const { return d->note; }
    // The day the entry belongs to; lists are ordered by it.
    [[nodiscard]] const DateTime &createdAt() const { return d->createdAt; }
    // When the entry was last written; decides between copies and tombstones.
    [[nodiscard]] const DateTime &updatedAt() const { return d->updatedAt; }
    [[nodiscard]] bool recurring() const { return d->recurring; }
    // Stored unchanged; a value below 1 counts as 30 where it is used.
    [[nodiscard]] qint64 recurrenceDays() const { return d->recurrenceDays; }

    // Keys: id, category, amount, title, tag, createdAt, updatedAt, recurring,
    // recurrenceDays.
    [[nodiscard]] Json toJson() const;
    // Appends the compact text of toJson() without building it.
    void appendJsonText(std::string &out) const;
    // That text, made once, on any thread, and shared by every copy of the
    // entry.
    [[nodiscard]] const std::string &jsonText() const;

    // Lenient reader: every key is read on its own and falls back to its
    // default, except "title" and "tag", which must be text or null (a
    // TypeError otherwise).
    [[nodiscard]] static TransactionEntry fromJson(const Json &map);

    // A time from text (time text), an integer (milliseconds since the epoch,
    // local; other numbers truncated) or a timestamp object
    // {"seconds": s, "nanoseconds": n} as the cloud client hands it over;
    // anything else, or anything out of range, gives the epoch.
    [[nodiscard]] static DateTime parseCreatedAt(const Json &value);
    // A decimal number or decimal text; 0 when not readable or not finite.
    [[nodiscard]] static double parseAmount(const Json &value);
    // An integer, a truncated number or integer text; 30 otherwise.
    [[nodiscard]] static qint64 parseRecurrenceDays(const Json &value);

private:
    void writeJsonText(std::string &out) const;

    struct Data : QSharedData
    {
        Data(QString id, TransactionCategory category, double amount, QString title, QString note,
             DateTime createdAt, DateTime updatedAt, bool recurring, qint64 recurrenceDays);

        QString id;
        TransactionCategory category;
        bool recurring;
        double amount;
        QString title;
        QString note;
        DateTime createdAt;
        DateTime updatedAt;
        qint64 recurrenceDays;
        // The compact text, made on first use.
        std::once_flag jsonMade;
        std::string jsonText;
    };

    QExplicitlySharedDataPointer<Data> d;
};

// Shared by the record readers: a number of milliseconds, a time text or
// nothing; null and other kinds give the epoch.
[[nodiscard]] DateTime parseTimeValue(const Json &value);

} // namespace ledger

// One pointer: lists move it with memmove.
Q_DECLARE_TYPEINFO(ledger::TransactionEntry, Q_RELOCATABLE_TYPE);
