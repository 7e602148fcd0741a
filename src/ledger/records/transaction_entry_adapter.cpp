/*
 * Converts a ledger entry to a binary record and back. Writing emits a count and then pairs of
 * index and value; reading first gathers the pairs into a table of optional slots and only
 * afterwards checks and converts them, so errors about required fields surface once the whole
 * record is consumed. Both directions depend on the same index numbers.
 */
#include "ledger/records/transaction_entry_adapter.h"

#include "ledger/util/json.h"

#include <array>
#include <burrow/binary_reader.h>
#include <burrow/binary_writer.h>
#include <burrow/burrow_error.h>
#include <cmath>
#include <optional>

namespace ledger {

namespace {

// Sizes the slot table, marks the cutoff for known indexes in read and is the count byte of write,
// so a new field has to change all of these together with the enum.
constexpr int fieldCount = 9;

// These numbers are stored in the records; renumbering one would put existing data in the wrong
// slot.
enum Field
{
    IdField = 0,
    CategoryField = 1,
    AmountField = 2,
    TitleField = 3,
    NoteField = 4,
    CreatedAtField = 5,
    RecurringField = 6,
    UpdatedAtField = 7,
    RecurrenceDaysField = 8,
};

using Fields = std::array<std::optional<burrow::BoxValue>, fieldCount>;

// A stored null counts as missing. The returned reference points into the table and is valid only
// as long as the table is.
const burrow::BoxValue &required(const Fields &fields, Field field, const char *name)
{
    if (!fields[field] || fields[field]->isNull()) {
        throw burrow::TypeError(std::string("Entry record has no ") + name + ".");
    }
    return *fields[field];
}

// An empty string passes; absence, null or another type is refused.
QString requiredText(const Fields &fields, Field field, const char *name)
{
    const auto &value = required(fields, field, name);
    if (!value.is<std::string>()) {
        throw burrow::TypeError(std::string("Entry record field ") + name + " is not a string.");
    }
    return QString::fromStdString(value.asString());
}

// Missing, mistyped and unparsable values all give nullopt, so a caller that must tell them apart
// checks the type first.
std::optional<DateTime> timeField(const Fields &fields, Field field)
{
    if (!fields[field] || !fields[field]->is<std::string>()) {
        return std::nullopt;
    }
    return DateTime::parse(QString::fromStdString(fields[field]->asString()));
}

} // namespace

TransactionEntry TransactionEntryAdapter::read(burrow::BinaryReader &reader) const
{
    Fields fields;
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const int index = reader.readByte();
        // Read before the index is judged: an unknown field's value must still be consumed, or the
        // next index byte would come from the middle of it.
        burrow::BoxValue value = reader.read();
        if (index < fieldCount) {
            fields[index] = std::move(value);
        }
    }

    const QString id = requiredText(fields, IdField, "id");

    const auto &categoryValue = required(fields, CategoryField, "category");
    if (!categoryValue.is<std::int64_t>()) {
        throw burrow::TypeError("Entry record field category is not an integer.");
    }
    const auto category = transactionCategoryFromIndex(categoryValue.asInt());
    if (!category) {
        throw burrow::RangeError("Entry record category " + std::to_string(categoryValue.asInt()) +
                                 " is not 0, 1 or 2.");
    }

    const auto &amountValue = required(fields, AmountField, "amount");
    if (!amountValue.isNumber()) {
        throw burrow::TypeError("Entry record field amount is not a number.");
    }
    // An integer is accepted and widened, so a stored 12 becomes 12.0.
    double amount = amountValue.is<double>() ? amountValue.asDouble()
                                             : static_cast<double>(amountValue.asInt());
    // A value JSON cannot hold would make every later save of the account fail.
    if (!std::isfinite(amount)) {
        amount = 0;
    }

    const QString title = requiredText(fields, TitleField, "title");
    const QString note = requiredText(fields, NoteField, "note");

    // Called only for its throw: a missing or non-string value ends here, which leaves unparsable
    // text as the one cause of an empty result below.
    requiredText(fields, CreatedAtField, "createdAt");
    const auto createdAt = timeField(fields, CreatedAtField);
    if (!createdAt) {
        throw burrow::FormatError("Entry record createdAt is not a date: " +
                                  fields[CreatedAtField]->asString());
    }
    // Text that does not parse falls back in the same way as a missing field.
    const DateTime updatedAt = timeField(fields, UpdatedAtField).value_or(*createdAt);

    bool recurring = false;
    if (fields[RecurringField] && !fields[RecurringField]->isNull()) {
        if (!fields[RecurringField]->is<bool>()) {
            throw burrow::TypeError("Entry record field recurring is not a boolean.");
        }
        recurring = fields[RecurringField]->asBool();
    }

    // The type is never an error here: a double loses its fraction, so 7.9 becomes 7, and other
    // types keep the default. Zero and negative counts pass through;
    // AccountReminders::scheduleForTemplate replaces them when it works out the interval.
    qint64 recurrenceDays = TransactionEntry::defaultRecurrenceDays;
    if (const auto &days = fields[RecurrenceDaysField]) {
        if (days->is<std::int64_t>()) {
            recurrenceDays = days->asInt();
        } else if (days->is<double>()) {
            recurrenceDays = json::truncateToInt64(days->asDouble())
                                 .value_or(TransactionEntry::defaultRecurrenceDays);
        }
    }

    return TransactionEntry(id, *category, amount, title, note, *createdAt, updatedAt, recurring,
                            recurrenceDays);
}

void TransactionEntryAdapter::write(burrow::BinaryWriter &writer,
                                    const TransactionEntry &entry) const
{
    // read loops exactly this many times, so the count must equal the number of field calls below.
    writer.writeByte(fieldCount);
    const auto field = [&writer](Field index, const burrow::BoxValue &value) {
        writer.writeByte(index);
        writer.write(value);
    };
    field(IdField, entry.id().toStdString());
    // Widened because read accepts the category only as std::int64_t.
    field(CategoryField, static_cast<std::int64_t>(entry.category()));
    field(AmountField, entry.amount());
    field(TitleField, entry.title().toStdString());
    field(NoteField, entry.note().toStdString());
    field(CreatedAtField, entry.createdAt().toIsoUtf8());
    field(RecurringField, entry.recurring());
    field(UpdatedAtField, entry.updatedAt().toIsoUtf8());
    field(RecurrenceDaysField, static_cast<std::int64_t>(entry.recurrenceDays()));
}

} // namespace ledger
