// logdate / normalize: time texts and the canonical JSON of account records.
#include "command.h"
#include "ledger/records/account.h"
#include "ledger/util/errors.h"
#include "ledger/util/format_log_date.h"

namespace ledger::tool {

namespace {

QCoro::Task<int> logdate(Arguments args)
{
    const QString text = args.takePositional(QStringLiteral("the date"));
    // A date with a space in it must be quoted: in "logdate 2026-05-01 10:00" the second word is
    // left over and rejected here.
    args.expectEnd();
    const auto value = DateTime::parse(text);
    if (!value) {
        throw FormatError(QStringLiteral("\"%1\" is not an ISO 8601 date").arg(text));
    }
    writeOut(formatLogDate(*value) + u'\n');
    co_return 0;
}

// One account object or a list of them, read leniently and written back in
// canonical form.
QCoro::Task<int> normalize(Arguments args)
{
    args.expectEnd();
    // Parsed outside the try block, so malformed JSON is not reported as an account that does not
    // read.
    const Json input = json::parse(QString::fromUtf8(readStandardInput()));
    Json output;
    try {
        if (input.is_array()) {
            // Set explicitly because a default Json is null: an empty list must print as [], not
            // null.
            output = Json::array();
            for (const auto &element : input) {
                // One account that does not read ends the whole command; since output is written
                // only after the loop, no partial list is printed.
                output.push_back(Account::fromJson(element).toJson());
            }
        } else {
            output = Account::fromJson(input).toJson();
        }
    } catch (const Error &e) {
        throw FormatError(QStringLiteral("the account does not read: ") + e.message());
    }
    writeOut(json::dump(output) + u'\n');
    co_return 0;
}

// Static initialisation puts this into the table before main looks a name up.
const CommandRegistration logdateCommand({
    QStringLiteral("logdate"),
    QStringLiteral("DATE"),
    QStringLiteral("print a date as the ledger shows it (\"May. 1, 2026\")"),
    &logdate,
});

const CommandRegistration normalizeCommand({
    QStringLiteral("normalize"),
    QStringLiteral("< account.json"),
    QStringLiteral("read an account (or a list) leniently and print its canonical JSON"),
    &normalize,
});

} // namespace

} // namespace ledger::tool
