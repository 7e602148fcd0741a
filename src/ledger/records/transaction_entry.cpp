/*
 * Reads ledger entries from JSON and writes them back, either as a Json object or directly as
 * compact text. The two writers must agree, because a sealed export is meant to equal a dump of
 * the whole document. The direct text is made once per entry and kept in the data its copies
 * share. Reading goes field by field through the parse helpers, which put a default in place of a
 * value they cannot use, while a title or tag of the wrong kind throws.
 */
#include "ledger/records/transaction_entry.h"

#include "ledger/util/errors.h"

#include <string>
#include <string_view>
#include <utility>

namespace ledger {

namespace {

// Null gives empty text. Any other kind that is not text throws and names the key and the kind
// found: a title of 5 gives: Entry "title" must be text, not number.
QString textOrEmpty(const Json &map, const char *key)
{
    const Json &value = json::member(map, key);
    if (value.is_null()) {
        return {};
    }
    if (!value.is_string()) {
        throw TypeError(QStringLiteral("Entry \"%1\" must be text, not %2")
                            .arg(QLatin1String(key), QLatin1String(value.type_name())));
    }
    return json::qstring(value.get_ref<const std::string &>());
}

} // namespace

DateTime parseTimeValue(const Json &value)
{
    if (value.is_string()) {
        return DateTime::parseOrEpoch(json::qstring(value.get_ref<const std::string &>()));
    }
    // A number is taken as milliseconds; one outside the range DateTime accepts falls back to the
    // default time instead of failing the read.
    if (const auto millis = json::numberAsInt64(value)) {
        return DateTime::fromMilliseconds(*millis).value_or(DateTime());
    }
    return DateTime();
}

// The cached text is not set here: jsonMade starts unused and jsonText empty until the first call
// of jsonText().
TransactionEntry::Data::Data(QString id, TransactionCategory category, double amount, QString title,
                             QString note, DateTime createdAt, DateTime updatedAt, bool recurring,
                             qint64 recurrenceDays)
    : id(std::move(id))
    , category(category)
    , recurring(recurring)
    , amount(amount)
    , title(std::move(title))
    , note(std::move(note))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
    , recurrenceDays(recurrenceDays)
{
}

TransactionEntry::TransactionEntry(QString id, TransactionCategory category, double amount,
                                   QString title, QString note, DateTime createdAt,
                                   DateTime updatedAt, bool recurring, qint64 recurrenceDays)
    : d(new Data(std::move(id), category, amount, std::move(title), std::move(note), createdAt,
                 updatedAt, recurring, recurrenceDays))
{
}

// writeJsonText repeats these keys by hand in the same order. A key added, renamed or moved here
// has to be changed there too, or the two forms drift apart.
Json TransactionEntry::toJson() const
{
    Json object = Json::object();
    object["id"] = json::utf8(d->id);
    object["category"] = json::utf8(transactionCategoryName(d->category));
    object["amount"] = d->amount;
    object["title"] = json::utf8(d->title);
    object["tag"] = json::utf8(d->note);
    object["createdAt"] = d->createdAt.toIsoUtf8();
    object["updatedAt"] = d->updatedAt.toIsoUtf8();
    object["recurring"] = d->recurring;
    object["recurrenceDays"] = d->recurrenceDays;
    return object;
}

namespace {

// A JSON string as Json::dump writes UTF-8 text: quote, backslash and control
// characters escaped, everything else as it is.
void appendJsonString(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the run not yet copied. Characters that need no escape are copied in whole runs:
    // for a"b the quote at position 1 first copies a, then its escape, and the tail b is added
    // after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, the bytes of multi-byte UTF-8 characters could be negative
        // and be taken for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

} // namespace

void TransactionEntry::appendJsonText(std::string &out) const
{
    out += jsonText();
}

const std::string &TransactionEntry::jsonText() const
{
    Data *data = d.data();
    // Copies of an entry may ask for the text on several threads at once; one makes it and the
    // others wait. If making it throws, the flag stays unset and the next call tries again. The
    // fields never change after construction, so the text cannot go stale.
    std::call_once(data->jsonMade, [this, data] {
        std::string text;
        text.reserve(256);
        writeJsonText(text);
        // The text lives as long as the entry's data, so the unused part of the 256 reserved bytes
        // is given back.
        text.shrink_to_fit();
        data->jsonText = std::move(text);
    });
    return data->jsonText;
}

void TransactionEntry::writeJsonText(std::string &out) const
{
    out += R"({"id":)";
    appendJsonString(out, json::utf8(d->id));
    out += R"(,"category":)";
    appendJsonString(out, json::utf8(transactionCategoryName(d->category)));
    out += R"(,"amount":)";
    // Written through Json so that the digits match toJson(); a number that is not finite becomes
    // null in both.
    out += Json(d->amount).dump();
    out += R"(,"title":)";
    appendJsonString(out, json::utf8(d->title));
    out += R"(,"tag":)";
    appendJsonString(out, json::utf8(d->note));
    out += R"(,"createdAt":)";
    appendJsonString(out, d->createdAt.toIsoUtf8());
    out += R"(,"updatedAt":)";
    appendJsonString(out, d->updatedAt.toIsoUtf8());
    out += d->recurring ? R"(,"recurring":true)" : R"(,"recurring":false)";
    out += R"(,"recurrenceDays":)";
    out += std::to_string(d->recurrenceDays);
    out += '}';
}

DateTime TransactionEntry::parseCreatedAt(const Json &value)
{
    if (value.is_object() && value.size() == 2 && value.contains("seconds") &&
        value.contains("nanoseconds")) {
        const auto seconds = json::numberAsInt64(value["seconds"]);
        const auto nanos = json::numberAsInt64(value["nanoseconds"]);
        // The range is tested before the multiplication, so the sum below stays within the limit.
        // Example: 1 second and 500'000'000 nanoseconds give 1'500'000 microseconds; nanoseconds
        // below a full microsecond are dropped.
        if (seconds && nanos && *nanos >= 0 && *nanos < 1'000'000'000 &&
            *seconds < DateTime::maxMicroseconds / 1'000'000 &&
            *seconds > -DateTime::maxMicroseconds / 1'000'000) {
            return DateTime::fromMicroseconds(*seconds * 1'000'000 + *nanos / 1000)
                .value_or(DateTime());
        }
        return DateTime();
    }
    return parseTimeValue(value);
}

double TransactionEntry::parseAmount(const Json &value)
{
    if (value.is_string()) {
        return json::parseDecimal(value.get_ref<const std::string &>()).value_or(0.0);
    }
    return json::numberAsDouble(value).value_or(0.0);
}

qint64 TransactionEntry::parseRecurrenceDays(const Json &value)
{
    if (value.is_string()) {
        return json::parseInteger(value.get_ref<const std::string &>())
            .value_or(defaultRecurrenceDays);
    }
    return json::numberAsInt64(value).value_or(defaultRecurrenceDays);
}

TransactionEntry TransactionEntry::fromJson(const Json &map)
{
    const Json &id = json::member(map, "id");
    const Json &category = json::member(map, "category");
    const Json &recurring = json::member(map, "recurring");

    const DateTime createdAt = parseCreatedAt(json::member(map, "createdAt"));
    DateTime updatedAt = parseCreatedAt(json::member(map, "updatedAt"));
    // An updatedAt that is missing or unreadable comes back as the epoch, and the entry then
    // counts as last written when it was created. A stored time of exactly the epoch is treated
    // the same way.
    if (updatedAt.millisecondsSinceEpoch() == 0) {
        updatedAt = createdAt;
    }
    // For "recurring", only the boolean true or the exact text "true" counts; "True" or the number
    // 1 gives false.
    return TransactionEntry(
        json::textForm(id),
        category.is_null() ? TransactionCategory::Spend
                           : transactionCategoryFromName(json::textForm(category)),
        parseAmount(json::member(map, "amount")), textOrEmpty(map, "title"),
        textOrEmpty(map, "tag"), createdAt, updatedAt,
        recurring.is_boolean()
            ? recurring.get<bool>()
            : (recurring.is_string() && recurring.get_ref<const std::string &>() == "true"),
        parseRecurrenceDays(json::member(map, "recurrenceDays")));
}

} // namespace ledger
