// The stored account list's fast reader against the lenient reader, the
// in-place opening of the sealed text against the general one, and a list
// written by the store read back through the box store on disk.
#include "burrow/burrow.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/accounts_crypto.h"
#include "ledger/store/accounts_store.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_list_reader.h"
#include "platform/json_nesting.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace ledger;

namespace {

// What a reader gave: the accounts' JSON texts, or the error's type and text.
QString outcome(const std::function<QList<Account>()> &read)
{
    // The error's type name goes into the text, so two readers agree only if they throw the same
    // type with the same message. Accounts are written out again as JSON, which makes differences
    // in any written member visible without comparing objects.
    try {
        QStringList texts;
        for (const Account &account : read()) {
            texts << json::dump(account.toJson());
        }
        return QStringLiteral("accounts: ") + texts.join(u'\n');
    } catch (const std::exception &e) {
        return QStringLiteral("error %1: %2")
            .arg(QLatin1String(typeid(e).name()), errorText(std::current_exception()));
    }
}

// Two accounts as the save writes them, with texts that need escaping and
// characters beyond ASCII.
Json canonicalList()
{
    // Six decimals, so a reader that dropped microseconds would give another text.
    const DateTime day = *DateTime::parse(QStringLiteral("2026-03-01T10:20:30.123456"));
    QList<TransactionEntry> entries;
    // Mixes a two-byte letter, a three-byte symbol and a character outside the basic plane, which
    // is a surrogate pair in QString and four bytes in UTF-8.
    entries << TransactionEntry(
        "e1", TransactionCategory::Income, 1250.75, QStringLiteral("Gehalt März ☕ 𝄞"),
        QStringLiteral("a \"quoted\" tag"), day, day.addMicroseconds(5), false, 30);
    // The tag is a single NUL character, not an empty text; a reader that treats texts as ending
    // at NUL would lose it. The date lies exactly one day before the others.
    entries << TransactionEntry("e2", TransactionCategory::Savings, -0.5,
                                QStringLiteral("tab\tnew line\nback\\slash"), QString(QChar(0)),
                                day.addMicroseconds(-86'400'000'000LL), day, true, 7);
    entries << TransactionEntry("e3", TransactionCategory::Spend, 12.0,
                                QStringLiteral("\u0001\u001f"), QStringLiteral("日本語"),
                                day.addMicroseconds(-1), day, false, 0);
    auto state = std::make_shared<AccountState>(0xFF123456u, true, 2500.5, day);
    // Loads the entries with the ids and times given above, so the list is the same on each call
    // apart from what the state stamps itself.
    state->loadTransactions(entries);
    state->deleteTransaction("gone");
    AccountSecurity security;
    security.passwordHash = QStringLiteral("hash");
    security.passwordSalt = QStringLiteral("salt");
    security.enableBiometric = true;
    security.updatedAt = day;
    const Account first("a1", QStringLiteral("Haushalt €"), "EUR", state, false, security);
    const Account second("a2", "Empty", "USD", std::make_shared<AccountState>());
    // Assembled from the accounts' own JSON text and parsed again, so the rows can change single
    // members. The second account has a default state and covers the empty case.
    return Json::parse(std::string("[") + first.jsonTextWith(first.transactionsJsonText()) + "," +
                       second.jsonTextWith(second.transactionsJsonText()) + "]");
}

// Every object in the tree with its members in reverse order.
Json reversed(const Json &value)
{
    // Arrays keep their order, since the order of accounts and entries is part of the result; only
    // object members are turned round.
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json &item : value) {
            list.push_back(reversed(item));
        }
        return list;
    }
    if (!value.is_object()) {
        return value;
    }
    // Members are added last to first. This reverses the text only as long as Json keeps the order
    // of insertion.
    Json object = Json::object();
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
        object[it.key()] = reversed(it.value());
    }
    return object;
}

// The canonical list with one change made to it.
std::string changed(const std::function<void(Json &)> &change)
{
    Json list = canonicalList();
    change(list);
    return list.dump();
}

// The reference points into the given list and is good only while that list is not restructured.
// The path must exist, as indexing a missing member would create it.
Json &firstEntry(Json &list)
{
    return list[0]["state"]["transactions"][0];
}

// The reader table: inputs and whether the fast pass reads them itself.
void addReaderRows()
{
    QTest::addColumn<QByteArray>("text");
    // Whether the fast pass reads it itself (otherwise it hands it on).
    QTest::addColumn<bool>("fast");

    // The text goes in with its full length as raw bytes, so rows with bad UTF-8 reach the readers
    // unchanged.
    const auto row = [](const char *name, const std::string &text, bool fast) {
        QTest::newRow(name) << QByteArray::fromStdString(text) << fast;
    };
    row("canonical", canonicalList().dump(), true);
    row("canonical with white space", canonicalList().dump(2), true);
    row("reordered members", reversed(canonicalList()).dump(), true);
    row("empty list", "[]", true);
    // Members no reader knows are skipped, on the account and on an entry, including nested ones.
    // They do not make the fast pass give up.
    row("unknown members", changed([](Json &l) {
            l[0]["extra"] = Json::array({1, "two", Json::object({{"x", nullptr}})});
            firstEntry(l)["more"] = 1.5;
        }),
        true);
    // Account members are removed from the first account and state members from the second, so
    // each account still has one intact half. The ids, the account's name and its state stay,
    // because those are required.
    row("optional members missing", changed([](Json &l) {
            for (const char *key :
                 {"updatedAt", "currency", "passwordHash", "passwordSalt", "pinHash", "pinSalt",
                  "enableBiometric", "enableBackgroundProcessing"}) {
                l[0].erase(key);
            }
            for (const char *key : {"transactions", "deletedTransactions", "seedColor",
                                    "isDarkMode", "savingsTarget", "settingsUpdatedAt"}) {
                l[1]["state"].erase(key);
            }
            for (const char *key : {"category", "amount", "title", "tag", "createdAt", "updatedAt",
                                    "recurring", "recurrenceDays"}) {
                firstEntry(l).erase(key);
            }
        }),
        true);
    // Null in these members must read the same in both readers and is no reason to hand the text
    // on.
    row("optional members null", changed([](Json &l) {
            for (const char *key :
                 {"updatedAt", "currency", "enableBiometric", "enableBackgroundProcessing"}) {
                l[0][key] = nullptr;
            }
            for (const char *key : {"transactions", "deletedTransactions", "seedColor",
                                    "savingsTarget", "settingsUpdatedAt"}) {
                l[1]["state"][key] = nullptr;
            }
            for (const char *key : {"category", "amount", "title", "tag", "createdAt", "updatedAt",
                                    "recurring", "recurrenceDays"}) {
                firstEntry(l)[key] = nullptr;
            }
        }),
        true);
    // Booleans, numbers and times written as other kinds, with some that cannot be converted, such
    // as "lots" and "not a time". The row fixes no values of its own: the lenient reader's result
    // is the measure, and the fast pass must reach it alone.
    row("lenient values of other kinds", changed([](Json &l) {
            l[0]["enableBackgroundProcessing"] = "true";
            l[0]["updatedAt"] = 1700000000000;
            l[0]["state"]["isDarkMode"] = "true";
            l[0]["state"]["seedColor"] = 4294967296.0 + 5.9;
            l[0]["state"]["savingsTarget"] = "12.5e1";
            l[1]["state"]["savingsTarget"] = "lots";
            l[0]["state"]["deletedTransactions"] = Json::object({{"x", 5}, {"y", nullptr}});
            l[1]["state"]["deletedTransactions"] = "not marks";
            Json &e = firstEntry(l);
            e["amount"] = "1e3";
            e["recurring"] = "true";
            e["recurrenceDays"] = "14";
            e["createdAt"] = -62135596800000LL;
            e["updatedAt"] = "not a time";
            e["category"] = "INCOME";
            Json &f = l[0]["state"]["transactions"][1];
            f["amount"] = true;
            f["recurrenceDays"] = 7.9;
            f["recurring"] = 1;
            f["createdAt"] = Json::array();
        }),
        true);
    // 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed one.
    // One value the fast pass leaves alone is enough to hand on the whole text, so this row does
    // not tell which of the four it was.
    row("big and odd numbers", changed([](Json &l) {
            firstEntry(l)["amount"] = 18446744073709551615ULL;
            firstEntry(l)["recurrenceDays"] = 18446744073709551615ULL;
            l[0]["state"]["seedColor"] = -1;
            l[0]["state"]["savingsTarget"] = -0.0;
        }),
        false);
    // Written by hand, since a dump from Json would not keep spellings such as 1e3, 1E2 and -0.
    row("number literals",
        "[{\"id\":\"a\",\"name\":\"n\",\"state\":{\"seedColor\":1e3,"
        "\"savingsTarget\":123456789012345678901234567890,\"transactions\":[{\"id\":\"e\","
        "\"amount\":-0,\"recurrenceDays\":1E2,\"createdAt\":\"2026-01-01T00:00:00\"}]}}]",
        false);
    // A raw string, so the backslashes reach the reader and it has to resolve the escapes itself:
    // an escaped slash, a surrogate pair, NUL and U+FFFF.
    row("escaped texts",
        R"([{"id":"\u0061\/","name":"\ud834\udd1e \u00e9 \"\\\b\f\n\r\t","state":{"transactions":[{"id":"\u0000","title":"\u2028","tag":"\uFFFF"}]}}])",
        true);
    row("seed colour as text", changed([](Json &l) { l[0]["state"]["seedColor"] = "0xFF00FF00"; }),
        false);
    // The fast pass takes times as text, number or null, but leaves an object to the lenient
    // reader.
    row("timestamp object", changed([](Json &l) {
            firstEntry(l)["createdAt"] = Json::object({{"seconds", 1}, {"nanoseconds", 5}});
        }),
        false);
    row("entry id a number", changed([](Json &l) { firstEntry(l)["id"] = 12.5; }), false);
    row("entry category a number", changed([](Json &l) { firstEntry(l)["category"] = 1; }), false);
    // Spelled out as text because a Json object cannot hold one name twice. The fast pass hands
    // such input on, so the lenient reader alone decides which value counts.
    row("repeated member", R"([{"id":"a","id":"b","name":"n","state":{}}])", false);
    row("repeated entry member",
        R"([{"id":"a","name":"n","state":{"transactions":[{"id":"1","title":"x","title":"y"}]}}])",
        false);

    // Errors: the same type and text from both.
    row("account id missing", changed([](Json &l) { l[0].erase("id"); }), false);
    row("account id a number", changed([](Json &l) { l[0]["id"] = 5; }), false);
    row("account name null", changed([](Json &l) { l[1]["name"] = nullptr; }), false);
    row("currency a number", changed([](Json &l) { l[0]["currency"] = 5; }), false);
    row("pin hash a list", changed([](Json &l) { l[0]["pinHash"] = Json::array(); }), false);
    row("biometric as text", changed([](Json &l) { l[0]["enableBiometric"] = "yes"; }), false);
    row("state missing", changed([](Json &l) { l[1].erase("state"); }), false);
    row("state a list", changed([](Json &l) { l[1]["state"] = Json::array(); }), false);
    row("entries an object",
        changed([](Json &l) { l[0]["state"]["transactions"] = Json::object(); }), false);
    row("entry not an object",
        changed([](Json &l) { l[0]["state"]["transactions"].push_back("x"); }), false);
    row("entry title a number", changed([](Json &l) { firstEntry(l)["title"] = 5; }), false);
    row("entry tag an object", changed([](Json &l) { firstEntry(l)["tag"] = Json::object(); }),
        false);
    row("account not an object", R"([{"id":"a","name":"n","state":{}}, 5])", false);
    row("not a list", R"({"id":"a"})", false);
    row("a number", "42", false);
    row("empty text", "", false);
    row("not JSON", "accounts", false);
    // The first 200 bytes end inside the first account, so the text stops with its brackets still
    // open.
    row("cut short", canonicalList().dump().substr(0, 200), false);
    row("trailing text", canonicalList().dump() + " x", false);
    row("bad UTF-8", "[{\"id\":\"a\xff\",\"name\":\"n\",\"state\":{}}]", false);
    row("lone surrogate", R"([{"id":"\ud800","name":"n","state":{}}])", false);
    // 1e400 is beyond the largest double, about 1.8e308.
    row("number too large", R"([{"id":"a","name":"n","state":{"savingsTarget":1e400}}])", false);
    // The brackets are balanced, so it is the depth that matters here and not the syntax.
    row("deep nesting",
        R"([{"id":"a","name":"n","state":{},"x":)" + std::string(2000, '[') +
            std::string(2000, ']') + "}]",
        false);
    // The list and the account are two levels; both readers share one limit.
    const auto deep = [](int levels) {
        return R"([{"id":"a","name":"n","state":{},"x":)" + std::string(std::size_t(levels), '[') +
               std::string(std::size_t(levels), ']') + "}]";
    };
    // With the two outer levels this makes the limit minus one; the next row reaches the limit
    // exactly and the one after it is one level too deep.
    row("nesting just under the limit", deep(platform::json::kMaxNestingDepth - 3), true);
    row("nesting at the limit", deep(platform::json::kMaxNestingDepth - 2), true);
    row("nesting one past the limit", deep(platform::json::kMaxNestingDepth - 1), false);
    // A reader that called itself once per level without a limit could run out of stack here.
    row("nesting 50,000 deep", deep(50'000), false);
    // A mark's time of another kind is kept as its text form.
    const auto deepMark = [](int levels) {
        return R"([{"id":"a","name":"n","state":{"deletedTransactions":{"e":)" +
               std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']') +
               "}}}]";
    };
    row("deep mark at the limit", deepMark(platform::json::kMaxNestingDepth - 4), true);
    row("deep mark 50,000 deep", deepMark(50'000), false);
}

} // namespace

// Each comparison runs the quick path and the general path on the same input and demands the same
// text, or the same error type and message. A new input is therefore one more row, and needs no
// expected result beyond whether the fast pass takes it. The last test uses a real store and the
// process-wide box store, which it has to close again.
class TestStoredListReader : public QObject
{
    Q_OBJECT

private slots:
    // Set before any test makes a time, so times without an offset do not depend on the machine.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void fastReaderAgreesWithLenientReader_data() { addReaderRows(); }

    void fastReaderAgreesWithLenientReader()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fast);
        const std::string input = text.toStdString();
        // The lenient reader sets the expected result and gets the constant input, which it cannot
        // alter.
        const QString lenient = outcome([&] { return StoredListReader::readLenient(input); });
        // The other readers take a string they may change while reading, so each gets a new copy.
        // Reusing the buffer after the first read could feed altered text to the second.
        std::string buffer = input;
        const QString read = outcome([&] { return StoredListReader::read(buffer); });
        QCOMPARE(read, lenient);
        // Without a fast pass the comparison above still counts, but the expected flag means
        // nothing.
        if (!StoredListReader::hasFastPass()) {
            return;
        }
        buffer = input;
        const auto fastRead = StoredListReader::readFast(buffer);
        // Checked in both directions: a row fails when the fast pass gives up on a text it should
        // read, and also when it takes one it should hand on. Giving up is an empty result, not an
        // exception.
        QCOMPARE(fastRead.has_value(), fast);
        if (fastRead) {
            QCOMPARE(outcome([&] { return *fastRead; }), lenient);
        }
    }

    void inPlaceOpeningAgreesWithGeneralOpening_data()
    {
        const QByteArray key(AccountsCrypto::keyLength, 'k');
        const QByteArray compact = AccountsCrypto::encryptUtf8Bytes(key, R"([{"x":"é ☕"}])");
        // Parsed so that the same iv and data can be laid out differently in the white space and
        // reversed rows.
        const Json parts = Json::parse(compact.toStdString());
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("compact") << compact << key;
        // Every base64 ending: sealed lengths of 16, 32 and 48 bytes and more.
        for (const int length : {0, 15, 16, 31, 47, 1000}) {
            const std::string plain(std::size_t(length), 'p');
            QTest::addRow("%d bytes", length)
                << AccountsCrypto::encryptUtf8Bytes(key, plain) << key;
        }
        QTest::newRow("with white space") << QByteArray::fromStdString(parts.dump(1)) << key;
        // Puts data in front of iv, so the opening cannot rely on the order in which the envelope
        // is written.
        QTest::newRow("members reversed")
            << QByteArray::fromStdString(reversed(parts).dump()) << key;
        // The row does not say what a wrong key yields; both openings only have to yield the same.
        QTest::newRow("another key") << compact << QByteArray(AccountsCrypto::keyLength, 'x');
        QTest::newRow("short key") << compact << QByteArray("short");
        QTest::newRow("bad UTF-8 inside")
            << AccountsCrypto::encryptUtf8Bytes(key, "[\"\xff\xfe ok \xc3\"]") << key;
        QTest::newRow("byte order mark inside")
            << AccountsCrypto::encryptUtf8Bytes(key, "\xEF\xBB\xBF[1]") << key;
        QTest::newRow("not JSON") << QByteArray("plain text") << key;
        QTest::newRow("not an object") << QByteArray("[1,2]") << key;
        QTest::newRow("iv missing") << QByteArray(R"({"data":"AAAA"})") << key;
        // Four base64 characters are 3 bytes where the iv needs 16. The data is one whole block,
        // so only the iv is at fault.
        QTest::newRow("iv too short")
            << QByteArray(R"({"iv":"AAAA","data":"AAAAAAAAAAAAAAAAAAAAAA=="})") << key;
        QTest::newRow("data empty")
            << QByteArray(R"({"iv":"AAAAAAAAAAAAAAAAAAAAAA==","data":""})") << key;
        // Here the iv has its 16 bytes, but the data is 3 bytes and no multiple of the block size.
        QTest::newRow("data not whole blocks")
            << QByteArray(R"({"iv":"AAAAAAAAAAAAAAAAAAAAAA==","data":"AAAA"})") << key;
        QByteArray badData = compact;
        // The envelope ends in an equals sign, a quote and a brace, so the sixth character from
        // the end is still a base64 letter of the data.
        badData.replace(badData.size() - 6, 1, "*");
        QTest::newRow("data not base64") << badData << key;
        QByteArray nonAscii = compact;
        // The iv starts at index 7, after {"iv":", so index 10 is its fourth character. It becomes
        // a two-byte letter, which also makes the envelope one byte longer.
        nonAscii.replace(10, 1, "\xc3\xa9");
        QTest::newRow("non-ASCII in iv") << nonAscii << key;
        QByteArray flipped = compact;
        // Any letter but A becomes A, and A becomes B, so the character always changes and stays
        // valid base64. It belongs to byte 27 of the 32 sealed bytes, inside the second and last
        // block.
        flipped[flipped.size() - 10] = flipped.at(flipped.size() - 10) == 'A' ? 'B' : 'A';
        QTest::newRow("damaged last block") << flipped << key;
    }

    void inPlaceOpeningAgreesWithGeneralOpening()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QByteArray, key);
        // Turns a result or an error into one text, with different beginnings so that a plain text
        // can never equal an error.
        const auto run = [](const std::function<std::string()> &open) {
            try {
                return QStringLiteral("text: ") + QString::fromStdString(open());
            } catch (const std::exception &e) {
                return QStringLiteral("error %1: %2")
                    .arg(QLatin1String(typeid(e).name()), errorText(std::current_exception()));
            }
        };
        const QString general =
            run([&] { return AccountsCrypto::decryptUtf8(QString::fromUtf8(envelope), key); });
        const QString inPlace = run([&] {
            // The opening overwrites its argument with the plain text, so it works on a copy and
            // the envelope stays as it was.
            std::string text = envelope.toStdString();
            AccountsCrypto::decryptUtf8InPlace(text, key);
            return text;
        });
        QCOMPARE(inPlace, general);
    }

    // The store's own save read back through the box store on disk: the same
    // accounts, and the fast pass reads the written list itself.
    void listWrittenBySaveRoundTrips()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Registered once, before the first box is opened; the second opening below relies on the
        // same registration.
        burrow::Burrow().registerAdapter(TransactionEntryAdapter());
        // Lives outside the openings, because the second store must find the key that the first
        // one sealed the list with.
        const std::shared_ptr<plugins::ProtectedStorage> keys =
            plugins::ProtectedStorage::inMemory();
        // Starts a store on the same folder, preference file and keys each time, as a restart
        // would. It returns only after the store has started, so the accounts can be read at once,
        // and hands out the boxes for a look at the stored text.
        const auto open = [&] {
            burrow::Burrow().init(dir.filePath("boxes").toStdString());
            auto boxes = LedgerBoxes::overBurrow(burrow::Burrow());
            boxes->openBox(LedgerBoxes::appBox);
            AccountsStoreServices services;
            services.protectedStorage = keys;
            services.preferences = LedgerPreferences::fromPlatform(
                platform::PreferenceStore::openFile(dir.filePath("prefs.json")));
            services.boxes = boxes;
            auto store = std::make_unique<AccountsStore>(std::move(services));
            waitForTask(store->whenStarted());
            return std::make_pair(std::move(store), boxes);
        };

        QStringList written;
        {
            // The inner block ends the first session completely, with its store and boxes gone
            // before the second begins.
            auto [store, boxes] = open();
            const Account a =
                waitForTask(store->createAccount(QStringLiteral("Haushalt ☕"), "EUR"));
            const Account b =
                waitForTask(store->createAccount(QStringLiteral("\"Q\" \\ 𝄞"), "JPY"));
            const DateTime day = *DateTime::parse(QStringLiteral("2026-02-03T04:05:06.789"));
            // No repeating entries: the load would add the ones now due.
            for (int i = 0; i < 50; ++i) {
                // The remainder runs through category values 0, 1 and 2. Amounts such as 0.1 * 3,
                // which is 0.30000000000000004 as a double, come back equal only if written with
                // full precision. The repeat interval is i although the entry does not repeat, so
                // it must be kept as well.
                a.state()->addTransaction(TransactionCategory(i % 3), 0.1 * i,
                                          QStringLiteral("Eintrag %1 – \t\n").arg(i),
                                          QStringLiteral("note \u0001 %1").arg(i),
                                          day.addMicroseconds(qint64(i) * 1'000'000), false, i);
            }
            b.state()->addTransaction(TransactionCategory::Income, 5, "x", {}, day);
            // The entry just added is the only one, so the second account ends up without entries
            // and the round trip covers what the deletion leaves in its state.
            b.state()->deleteTransaction(b.state()->transactions().first().id());
            b.state()->setDarkMode(true);
            // The entries were changed on the states and not through the store, so the test waits
            // here until the resulting saves are done before it looks at the box.
            waitForTask(store->waitForSaves());
            for (const Account &account : store->accounts()) {
                written << json::dump(account.toJson());
            }

            if (StoredListReader::hasFastPass()) {
                BoxRead stored = boxes->getUtf8(LedgerBoxes::appBox, AccountsStore::accountsKey);
                QCOMPARE(stored.kind, BoxRead::Kind::Text);
                // Protected storage holds the key as base64 text, while the opening needs the raw
                // bytes.
                const QByteArray key = QByteArray::fromBase64(
                    waitForTask(keys->read("data_encryption_key"))->toLatin1());
                // From here on the buffer holds the plain list instead of the envelope, which is
                // what the fast pass expects.
                AccountsCrypto::decryptUtf8InPlace(stored.utf8, key);
                QVERIFY(StoredListReader::readFast(stored.utf8).has_value());
            }
            waitForTask(store->waitForSaves());
            // The store goes first, as it still works with the boxes that the next line closes.
            // Closing them makes the second session open the files again instead of finding a box
            // already in memory.
            store.reset();
            burrow::Burrow().close();
        }
        // Keeps the final comparison from passing on two empty lists.
        QCOMPARE(written.size(), 2);

        auto [store, boxes] = open();
        QStringList read;
        for (const Account &account : store->accounts()) {
            read << json::dump(account.toJson());
        }
        // Compares the accounts in order and as whole JSON texts, so a change in any written
        // member or in their sequence shows.
        QCOMPARE(read, written);
        store.reset();
        burrow::Burrow().close();
    }
};

QTEST_GUILESS_MAIN(TestStoredListReader)
#include "tst_stored_list_reader.moc"
