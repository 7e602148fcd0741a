/*
 * Checks how accounts, their state and their entries are written to JSON and read back from it.
 * Expected results are compact JSON texts compared character by character, so member order, number
 * format and escaping all count. One group of tests pins the full written form and holds the
 * direct text writer to it. The others feed incomplete or wrongly typed input to fromJson and
 * compare what toJson then writes, or expect a TypeError. Their data tables mark an expected
 * failure with an empty text.
 */
#include "ledger/records/transaction_entry.h"
#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/util/errors.h"

#include <QTest>
#include <ctime>
#include <limits>

using ledger::Account;
using ledger::AccountState;
using ledger::DateTime;
using ledger::Json;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

// Turns a literal into a DateTime. The text must be one that DateTime::parse accepts, since the
// result is dereferenced.
DateTime at(const char *text)
{
    const auto value = DateTime::parse(QString::fromLatin1(text));
    Q_ASSERT(value);
    return *value;
}

QString canonical(const Json &value)
{
    return QString::fromStdString(value.dump());
}

} // namespace

class TestLedgerRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local texts below are written for UTC.
        qputenv("TZ", "UTC");
        // Makes the C library take up the TZ value just set, before a test converts a local time.
        tzset();
    }

    void accountWritesItsCanonicalJson()
    {
        // The colour is written as a decimal number: 0xFF112233 is 4279312947, the seedColor in
        // the expected text.
        auto state = std::make_shared<AccountState>(0xFF112233u, true, 2500.0,
                                                    at("2024-02-01T10:00:00.000"));
        // The entry created on 24 January is passed second but expected first in the written list.
        // The times differ in form on purpose: microseconds, a trailing Z and plain milliseconds
        // each have to come out as they went in.
        state->loadTransactions({
            TransactionEntry("1706000000000001", TransactionCategory::Income, 12, "Pay", "monthly",
                             at("2024-01-23T08:53:20.000001"), at("2024-01-23T09:00:00.000Z"), true,
                             14),
            TransactionEntry("1706000000000002", TransactionCategory::Savings, 0.1, "", "deposit",
                             at("2024-01-24T00:00:00.000"), at("2024-01-24T00:00:00.000"), false,
                             30),
        });
        ledger::Tombstones tombstones;
        // A tombstone maps the id of a deleted entry to a time, and is written under
        // deletedTransactions.
        tombstones.set("17", "2024-01-01T00:00:00.000");
        state->absorbDeletedTombstones(tombstones);

        // The pin fields are left unset and have to appear as null instead of being left out. The
        // updatedAt set here becomes the account's own, while the state's time is written
        // separately as settingsUpdatedAt.
        ledger::AccountSecurity security;
        security.passwordHash = "hash=";
        security.passwordSalt = "salt=";
        security.enableBiometric = true;
        security.updatedAt = at("2024-01-02T03:04:05.006");
        // The quotes in the name have to be escaped in the output. The false before security is
        // written as enableBackgroundProcessing.
        const Account account("1705000000000000", "Main \"wallet\"", "EUR", state, false, security);

        QCOMPARE(
            canonical(account.toJson()),
            QStringLiteral(
                R"({"id":"1705000000000000","name":)"
                "\"Main \\\"wallet\\\"\""
                R"(,"updatedAt":"2024-01-02T03:04:05.006",)"
                R"("currency":"EUR","passwordHash":"hash=","passwordSalt":"salt=","pinHash":null,)"
                R"("pinSalt":null,"enableBiometric":true,"enableBackgroundProcessing":false,)"
                R"("state":{"transactions":[)"
                R"({"id":"1706000000000002","category":"savings","amount":0.1,"title":"",)"
                R"("tag":"deposit","createdAt":"2024-01-24T00:00:00.000",)"
                R"("updatedAt":"2024-01-24T00:00:00.000","recurring":false,"recurrenceDays":30},)"
                R"({"id":"1706000000000001","category":"income","amount":12.0,"title":"Pay",)"
                R"("tag":"monthly","createdAt":"2024-01-23T08:53:20.000001",)"
                R"("updatedAt":"2024-01-23T09:00:00.000Z","recurring":true,"recurrenceDays":14}],)"
                R"("deletedTransactions":{"17":"2024-01-01T00:00:00.000"},"seedColor":4279312947,)"
                R"("isDarkMode":true,"savingsTarget":2500.0,)"
                R"("settingsUpdatedAt":"2024-02-01T10:00:00.000"}})"));

        // Reading it back gives the same text, UTC flags included.
        QCOMPARE(canonical(Account::fromJson(account.toJson()).toJson()),
                 canonical(account.toJson()));
        // A password hash that is not empty is enough to lock the account; no pin is set here.
        QVERIFY(account.isLocked());
    }

    // The save writes account texts directly; they must be the very text of
    // the Json form, whatever the entries hold.
    void directTextMatchesTheJsonText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("recurrenceDays");
        QTest::addColumn<int>("entries");
        QTest::newRow("plain") << "Lunch" << 12.0 << qint64(30) << 2;
        QTest::newRow("no entries") << "" << 0.0 << qint64(30) << 0;
        // JSON requires escapes for the quote, the backslash and the control characters below
        // 0x20, but not for 0x7f or the slash. Both writers have to make the same choice for each
        // of them.
        QTest::newRow("escapes") << QStringLiteral("a\"b\\c\n\t\r\b\f\x01\x1f\x7f/") << 0.1
                                 << qint64(-5) << 1;
        // The last character lies outside the 16-bit range, so QString holds it as two units. The
        // amount is a negative zero, whose sign both writers must treat alike.
        QTest::newRow("non-ascii")
            << QStringLiteral("caf\u00e9 \u20ac \U0001F4B6") << -0.0 << qint64(0) << 1;
        // Half of a surrogate pair has no valid UTF-8 form, so both writers must put the same
        // thing in its place.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) + "x" << 1e300 << qint64(9'000'000'000'000) << 1;
        // JSON has no number for NaN, so the two writers must agree on what stands there.
        QTest::newRow("not finite")
            << "nan" << std::numeric_limits<double>::quiet_NaN() << qint64(1) << 1;
        // Long lists are written in parts on several threads.
        QTest::newRow("two parts") << "Rent" << 800.0 << qint64(30) << 32'769;
        // 70,001 is four times 17,500 plus 1, so four parts cannot be equally long and a wrong
        // boundary would lose or repeat an entry.
        QTest::newRow("four parts, uneven") << "Rent" << 800.0 << qint64(30) << 70'001;
    }

    void directTextMatchesTheJsonText()
    {
        QFETCH(QString, title);
        QFETCH(double, amount);
        QFETCH(qint64, recurrenceDays);
        QFETCH(int, entries);
        auto state =
            std::make_shared<AccountState>(0xFF112233u, false, 2.5, at("2024-02-01T10:00:00.000"));
        QList<TransactionEntry> list;
        for (int i = 0; i < entries; ++i) {
            // Ids count up from 1 and recurring alternates, so neighbouring entries differ and a
            // swapped or missing one changes the text. The title also serves as the tag, with "!"
            // added.
            list.append(TransactionEntry(QString::number(i + 1), TransactionCategory::Spend, amount,
                                         title, title + "!", at("2024-01-23T08:53:20.000001"),
                                         at("2024-01-23T09:00:00.000Z"), i % 2 == 0,
                                         recurrenceDays));
        }
        state->loadTransactions(list);
        // The title is used as the account name too, which sends the difficult characters through
        // the account's own fields as well.
        const Account account("7", title, "EUR", state, true, {});
        // The entries' text is made on its own and then handed to jsonTextWith, which builds the
        // account's text around it. Both steps are compared with the Json form, so a mismatch
        // shows which one caused it.
        const std::string entriesText = account.transactionsJsonText();
        QCOMPARE(entriesText, account.toJson()["state"]["transactions"].dump());
        QCOMPARE(account.jsonTextWith(entriesText), account.toJson().dump());
        // An account may have no state at all, and both text methods have to cope with the null
        // pointer.
        const Account stateless("8", title, "EUR", nullptr, false, {});
        QCOMPARE(stateless.jsonTextWith(stateless.transactionsJsonText()),
                 stateless.toJson().dump());
    }

    void entryReadsLeniently_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // canonical JSON, or empty when the read fails

        // The time an entry gets when its own is missing or cannot be read.
        const QString epoch = QStringLiteral("1970-01-01T00:00:00.000");
        // Builds the expected text of an entry with empty title and tag. Amount, recurring and
        // days are inserted without quotes, so they become JSON numbers and booleans: "12.5" ends
        // up as 12.5.
        const auto entry = [&](const char *id, const char *category, const char *amount,
                               const QString &created, const QString &updated,
                               const char *recurring, const char *days) {
            return QStringLiteral(R"({"id":"%1","category":"%2","amount":%3,"title":"",)"
                                  R"("tag":"","createdAt":"%4","updatedAt":"%5",)"
                                  R"("recurring":%6,"recurrenceDays":%7})")
                .arg(QLatin1String(id), QLatin1String(category), QLatin1String(amount), created,
                     updated, QLatin1String(recurring), QLatin1String(days));
        };

        // A numeric id is turned into text, and a number given as text is parsed.
        QTest::newRow("numeric id, text amount")
            << R"({"id":17,"amount":"12.50"})"
            << entry("17", "spend", "12.5", epoch, epoch, "false", "30");
        // A missing id becomes the text "null". This row also shows the other defaults: spend,
        // 0.0, the epoch, not recurring and 30 days.
        QTest::newRow("no id at all")
            << R"({})" << entry("null", "spend", "0.0", epoch, epoch, "false", "30");
        QTest::newRow("category is case sensitive")
            << R"({"id":"a","category":"Income"})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        QTest::newRow("savings") << R"({"id":"a","category":"savings","amount":7})"
                                 << entry("a", "savings", "7.0", epoch, epoch, "false", "30");
        QTest::newRow("amount text not a number")
            << R"({"id":"a","amount":"abc"})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // NaN and Infinity are rejected although many number parsers accept them, so an amount
        // read from text stays finite.
        QTest::newRow("amount text NaN") << R"({"id":"a","amount":"NaN"})"
                                         << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        QTest::newRow("amount text Infinity")
            << R"({"id":"a","amount":"-Infinity"})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // Spaces around the number are ignored and an exponent is understood: " 1e3 " gives
        // 1000.0.
        QTest::newRow("amount exponent text")
            << R"({"id":"a","amount":" 1e3 "})"
            << entry("a", "spend", "1000.0", epoch, epoch, "false", "30");
        // For recurring, the exact lower-case text counts as true; the next two rows show that
        // "TRUE" and the number 1 do not.
        QTest::newRow("recurring text true")
            << R"({"id":"a","recurring":"true","recurrenceDays":"7"})"
            << entry("a", "spend", "0.0", epoch, epoch, "true", "7");
        QTest::newRow("recurring TRUE") << R"({"id":"a","recurring":"TRUE"})"
                                        << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // Days given as a fraction are cut, not rounded: 7.9 becomes 7.
        QTest::newRow("recurring number 1")
            << R"({"id":"a","recurring":1,"recurrenceDays":7.9})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "7");
        QTest::newRow("days weekly") << R"({"id":"a","recurrenceDays":"weekly"})"
                                     << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // Zero is a value in its own right and must not be replaced by the default of 30.
        QTest::newRow("days zero stays") << R"({"id":"a","recurrenceDays":0})"
                                         << entry("a", "spend", "0.0", epoch, epoch, "false", "0");
        QTest::newRow("days beyond 64 bits")
            << R"({"id":"a","recurrenceDays":1e300})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // Twenty nines exceed the largest signed 64-bit number, about 9.2e18, so the default is
        // used instead of a clipped value.
        QTest::newRow("days text beyond 64 bits")
            << R"({"id":"a","recurrenceDays":"99999999999999999999"})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // A plain number is read as milliseconds since the epoch. 86,400,000 is 24 × 3,600 ×
        // 1,000, exactly one day, hence 2 January 1970. The missing updatedAt takes the value of
        // createdAt.
        QTest::newRow("created as milliseconds, updated falls back")
            << R"({"id":"a","createdAt":86400000})"
            << entry("a", "spend", "0.0", "1970-01-02T00:00:00.000", "1970-01-02T00:00:00.000",
                     "false", "30");
        // An updatedAt equal to the epoch is treated like a missing one, even when it is given
        // explicitly.
        QTest::newRow("updated at the epoch falls back")
            << R"({"id":"a","createdAt":"2024-01-02","updatedAt":"1970-01-01T00:00:00Z"})"
            << entry("a", "spend", "0.0", "2024-01-02T00:00:00.000", "2024-01-02T00:00:00.000",
                     "false", "30");
        // The fallback works in one direction only: an unreadable createdAt becomes the epoch and
        // does not borrow the valid updatedAt.
        QTest::newRow("created not a date")
            << R"({"id":"a","createdAt":"someday","updatedAt":"2024-01-02T10:00:00Z"})"
            << entry("a", "spend", "0.0", epoch, "2024-01-02T10:00:00.000Z", "false", "30");
        QTest::newRow("created out of range")
            << R"({"id":"a","createdAt":9000000000000000000})"
            << entry("a", "spend", "0.0", epoch, epoch, "false", "30");
        // Seconds and nanoseconds are added up: 86,400 s is one day and 5,000 ns are 5
        // microseconds, which gives the .000005 at the end.
        QTest::newRow("created as a timestamp object")
            << R"({"id":"a","createdAt":{"seconds":86400,"nanoseconds":5000}})"
            << entry("a", "spend", "0.0", "1970-01-02T00:00:00.000005",
                     "1970-01-02T00:00:00.000005", "false", "30");
        // Title and tag are the strict fields: a value of another type is refused, not converted.
        QTest::newRow("numeric title fails") << R"({"id":"a","title":5})" << QString();
        QTest::newRow("list note fails") << R"({"id":"a","tag":[]})" << QString();
    }

    void entryReadsLeniently()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Parsing stays outside the exception check, so a malformed row cannot pass as the
        // expected TypeError.
        const Json map = Json::parse(input.toStdString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(ledger::TypeError, (void)TransactionEntry::fromJson(map));
            return;
        }
        QCOMPARE(canonical(TransactionEntry::fromJson(map).toJson()), expected);
    }

    void accountReadsLeniently_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // the account's fields before "state"

        // The object is left open on purpose; each row that uses it adds its own members and the
        // closing brace.
        const QString head = QStringLiteral(R"({"id":"1","name":"A","state":{})");
        QTest::newRow("defaults")
            << head + "}"
            << R"({"id":"1","name":"A","updatedAt":"1970-01-01T00:00:00.000","currency":"USD",)"
               R"("passwordHash":null,"passwordSalt":null,"pinHash":null,"pinSalt":null,)"
               R"("enableBiometric":false,"enableBackgroundProcessing":true})";
        // Only a missing or null value leaves background processing on; the text "true" switches
        // it off. A null currency falls back to USD, and an updatedAt of 5 means 5 ms after the
        // epoch.
        QTest::newRow("background text true is off")
            << head + R"(,"enableBackgroundProcessing":"true","currency":null,"updatedAt":5})"
            << R"({"id":"1","name":"A","updatedAt":"1970-01-01T00:00:00.005","currency":"USD",)"
               R"("passwordHash":null,"passwordSalt":null,"pinHash":null,"pinSalt":null,)"
               R"("enableBiometric":false,"enableBackgroundProcessing":false})";
        QTest::newRow("background null is on")
            << head + R"(,"enableBackgroundProcessing":null,"enableBiometric":true,"pinHash":"p"})"
            << R"({"id":"1","name":"A","updatedAt":"1970-01-01T00:00:00.000","currency":"USD",)"
               R"("passwordHash":null,"passwordSalt":null,"pinHash":"p","pinSalt":null,)"
               R"("enableBiometric":true,"enableBackgroundProcessing":true})";
        // Accounts are stricter than entries: a numeric id is refused here, whereas an entry turns
        // it into text.
        QTest::newRow("numeric id fails") << R"({"id":1,"name":"A","state":{}})" << QString();
        QTest::newRow("no name fails") << R"({"id":"1","state":{}})" << QString();
        // The state is required and has to be an object, though it may be empty, as in the rows
        // built from head.
        QTest::newRow("no state fails") << R"({"id":"1","name":"A"})" << QString();
        QTest::newRow("state a list fails") << R"({"id":"1","name":"A","state":[]})" << QString();
        QTest::newRow("numeric currency fails") << head + R"(,"currency":840})" << QString();
        QTest::newRow("text biometric fails") << head + R"(,"enableBiometric":"yes"})" << QString();
        QTest::newRow("numeric hash fails") << head + R"(,"passwordHash":1})" << QString();
        // A wrong type inside the state fails the whole account instead of dropping the part that
        // cannot be read.
        QTest::newRow("transactions an object fails")
            << R"({"id":"1","name":"A","state":{"transactions":{}}})" << QString();
        QTest::newRow("entry a text fails")
            << R"({"id":"1","name":"A","state":{"transactions":["x"]}})" << QString();
    }

    void accountReadsLeniently()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const Json map = Json::parse(input.toStdString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(ledger::TypeError, (void)Account::fromJson(map));
            return;
        }
        Json written = Account::fromJson(map).toJson();
        // The expected texts cover the account's own fields only, so the state is removed before
        // comparing.
        written.erase("state");
        QCOMPARE(canonical(written), expected);
    }

    void emptyPasswordHashIsNotLocked()
    {
        ledger::AccountSecurity security;
        // A hash that is assigned but empty counts as no password.
        security.passwordHash = QString();
        QVERIFY(
            !Account("1", "A", "USD", std::make_shared<AccountState>(), true, security).isLocked());
    }

    void stateReadsSettingsLeniently_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // settings as written back

        // Builds the three settings as they stand next to each other in the written state. It is a
        // fragment without braces, which the test looks for inside the full text.
        const auto settings = [](const char *seed, const char *dark, const char *target) {
            return QStringLiteral(R"("seedColor":%1,"isDarkMode":%2,"savingsTarget":%3)")
                .arg(QLatin1String(seed), QLatin1String(dark), QLatin1String(target));
        };
        // The default colour 4278228616 is 0xFF009688.
        QTest::newRow("defaults") << "{}" << settings("4278228616", "false", "1000.0");
        // Text may carry spaces and a 0x prefix.
        QTest::newRow("hex text") << R"({"seedColor":" 0xFF112233 ","isDarkMode":true})"
                                  << settings("4279312947", "true", "1000.0");
        // Dark mode needs a real boolean; the text "true" counts as false, unlike an entry's
        // recurring.
        QTest::newRow("decimal text") << R"({"seedColor":"4278228616","isDarkMode":"true"})"
                                      << settings("4278228616", "false", "1000.0");
        QTest::newRow("word") << R"({"seedColor":"blue"})"
                              << settings("4278228616", "false", "1000.0");
        // The colour keeps the lowest 32 bits of a 64-bit integer: -1 has all of them set, which
        // is 4294967295.
        QTest::newRow("negative keeps low bits")
            << R"({"seedColor":-1})" << settings("4294967295", "false", "1000.0");
        // 4294967297 is 2^32 + 1, so only the 1 is left.
        QTest::newRow("wide keeps low bits")
            << R"({"seedColor":4294967297})" << settings("1", "false", "1000.0");
        // 2^64 - 1 does not fit a signed 64-bit integer. It gives the default colour, not its low
        // bits, which would be 4294967295.
        QTest::newRow("beyond 64 bits")
            << R"({"seedColor":18446744073709551615})" << settings("4278228616", "false", "1000.0");
        // The fraction is cut off, so 255.9 becomes 255.
        QTest::newRow("truncated double")
            << R"({"seedColor":255.9})" << settings("255", "false", "1000.0");
        QTest::newRow("out of range double")
            << R"({"seedColor":1e30})" << settings("4278228616", "false", "1000.0");
        QTest::newRow("target text")
            << R"({"savingsTarget":"250.5"})" << settings("4278228616", "false", "250.5");
        // As with entry amounts, a NaN text is refused, but here the fallback is the default
        // target of 1000.0.
        QTest::newRow("target NaN text")
            << R"({"savingsTarget":"NaN"})" << settings("4278228616", "false", "1000.0");
        QTest::newRow("target integer")
            << R"({"savingsTarget":300})" << settings("4278228616", "false", "300.0");
    }

    void stateReadsSettingsLeniently()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString written =
            canonical(AccountState::fromJson(Json::parse(input.toStdString()))->toJson());
        // A search is used because the written state holds more than the settings. On failure the
        // message shows the whole text.
        QVERIFY2(written.contains(expected), qPrintable(written));
    }

    void stateReadsTombstonesLeniently()
    {
        // A number is turned into text and a null value drops its key, so "b" is gone from the
        // result.
        const auto state = AccountState::fromJson(Json::parse(
            R"({"deletedTransactions":{"a":5,"b":null,"c":"2024-01-01T00:00:00.000"}})"));
        QCOMPARE(canonical(state->deletedTransactions().toJson()),
                 QStringLiteral(R"({"a":"5","c":"2024-01-01T00:00:00.000"})"));
        // A list in place of the object gives no tombstones and no error, whereas transactions of
        // the wrong type make the read fail.
        QVERIFY(AccountState::fromJson(Json::parse(R"({"deletedTransactions":["a"]})"))
                    ->deletedTransactions()
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLedgerRecords)
#include "tst_ledger_records.moc"
