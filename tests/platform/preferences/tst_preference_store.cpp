// The preference store in a temporary home: typed values, type errors, two
// processes on one file, and a writer killed in the middle of its writes.
#include "platform/app_folders.h"
#include "platform/json_nesting.h"
#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <nlohmann/json.hpp>

using platform::AppFolders;
using platform::PreferenceReadError;
using platform::PreferenceStore;
using platform::PreferenceTypeError;
using platform::PreferenceWriteError;

namespace {

// The helper modes of this executable, run as a second process.
int runHelper(const QString &mode, const QStringList &args)
{
    // Parent and child meet at one file because a QProcess child inherits the parent's
    // environment, and the default path follows from the data home set there.
    auto store = PreferenceStore::instance();
    if (mode == QLatin1String("write")) {
        store->setString(args.value(0), args.value(1));
        return 0;
    }
    if (mode == QLatin1String("read")) {
        const auto value = store->getString(args.value(0));
        // The temporary stream flushes when it is destroyed at the end of this statement, before
        // the process exits. No newline is added, so the parent can compare the whole output with
        // the value. "<absent>" keeps a missing key apart from a stored empty string.
        QTextStream(stdout) << (value ? *value : QStringLiteral("<absent>"));
        return 0;
    }
    if (mode == QLatin1String("churn")) {
        // Writes forever, each value larger than a disk block; reports each write.
        QTextStream out(stdout);
        const QString big(64 * 1024, QLatin1Char('x'));
        // The loop has no exit: this mode ends only when the parent kills the process. "big" is
        // written before "counter", so a kill between the two leaves "big" one step ahead.
        for (qint64 i = 0;; ++i) {
            store->setString(QStringLiteral("big"), big + QString::number(i));
            store->setInt(QStringLiteral("counter"), i);
            // Reported only after both writes have returned, so a reader of "wrote 5" knows that
            // the file has held counter 5. Qt::endl also flushes; without that the lines could sit
            // in the buffer while the parent waits for them.
            out << "wrote " << i << Qt::endl;
        }
    }
    // An unknown mode ends with a code other than 0, which the callers' exit code checks would
    // catch.
    return 2;
}

QString helperProgram()
{
    // Needs a living QCoreApplication, which main() creates before anything else. Running this
    // same executable gives the second process the same store code as the tests.
    return QCoreApplication::applicationFilePath();
}

} // namespace

// Each private slot is a test that QTest calls by name; a slot ending in _data supplies the rows
// for the slot it is named after. init() clears the default preference file before each test
// function and each row. Tests on a path of their own use a QTemporaryDir or remove their file
// themselves, at the start to drop leftovers and at the end to clean up.
class TestPreferenceStore : public QObject
{
    Q_OBJECT

private slots:
    // A skip here skips the whole class, so init() never gets to delete a real user's preferences.
    // Only the presence of the variable counts, not its value.
    void initTestCase()
    {
        // Every test starts by removing the preference file of this home.
        if (!qEnvironmentVariableIsSet("LW_ISOLATED_HOME")) {
            QSKIP("Clears the preference file of the home it runs in: run it through ctest, "
                  "which gives it a home of its own");
        }
    }

    // The result is ignored because the file is often missing already. Only the preference file
    // goes: copies set aside next to it stay, so a test that makes one in this home has to remove
    // it.
    void init() { QFile::remove(PreferenceStore::defaultFilePath()); }

    void appSupportFolderIsUnderTheDataHome()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // Checked first, because with an empty data home the expected path below would start at
        // the root folder.
        QVERIFY(!dataHome.isEmpty());
        // cleanPath makes the comparison independent of a trailing slash in the variable:
        // "/tmp/h/" joined with "/" gives "/tmp/h//", which becomes "/tmp/h/" before the names
        // that follow.
        QCOMPARE(AppFolders::appSupportFolder(),
                 QDir::cleanPath(dataHome + "/" + AppFolders::companyName() + "/" +
                                 AppFolders::productName()));
        QCOMPARE(PreferenceStore::defaultFilePath(),
                 AppFolders::appSupportFolder() + "/preferences.json");
        QVERIFY(AppFolders::documentsFolder().startsWith(QDir::homePath()));
        QVERIFY(!AppFolders::temporaryFolder().isEmpty());
    }

    // Writes through the shared instance and reads through a separately opened store, so that the
    // values have to come back from the file and not from the writer's memory.
    void valuesRoundTripThroughTheFile()
    {
        {
            auto store = PreferenceStore::instance();
            store->setString("accounts", QStringLiteral("{\"iv\":\"é€\"}"));
            store->setBool("auth_first_launch_completed", true);
            // Larger than a 32-bit integer can hold (2,147,483,647), so a narrowing anywhere on
            // the way would show.
            store->setInt("ads_last_interstitial_shown_ms", 1'765'000'000'123LL);
            // A double has 53 significant bits, so near 2^62 its neighbours are 1024 apart. A
            // value passed through one would come back as 2^62, without the final 1.
            store->setInt("huge", (qint64(1) << 62) + 1); // beyond a double's exact range
            // A whole number on purpose: it must stay a double and not turn into an int, which is
            // also why the stored type of this key is checked below.
            store->setDouble("ratio", 12.0);
            // The empty item must keep its place and the item with a space must stay one item.
            store->setStringList("list", {"a", "", "c d"});
        }
        auto fresh = PreferenceStore::openFile(PreferenceStore::defaultFilePath());
        QCOMPARE(fresh->getString("accounts"), QStringLiteral("{\"iv\":\"é€\"}"));
        QCOMPARE(fresh->getBool("auth_first_launch_completed"), true);
        QCOMPARE(fresh->getInt("ads_last_interstitial_shown_ms"), 1'765'000'000'123LL);
        QCOMPARE(fresh->getInt("huge"), (qint64(1) << 62) + 1);
        QCOMPARE(fresh->getDouble("ratio"), 12.0);
        QCOMPARE(fresh->getStringList("list"), QStringList({"a", "", "c d"}));
        // Matches the six keys set above; init() removed whatever an earlier test had left.
        QCOMPARE(fresh->keys().size(), 6);

        // The app-support folder this process made is owner-only.
        QCOMPARE((QFileInfo(AppFolders::appSupportFolder()).permissions() & 0x0077).toInt(), 0);

        // The file is one object of {type, value} pairs.
        QFile file(PreferenceStore::defaultFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Parsed with Qt's reader and not through the store, so the layout on disk is checked
        // independently of the code that wrote it.
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(root["ratio"].toObject()["type"].toString(), "double");
        QCOMPARE(root["auth_first_launch_completed"].toObject()["value"].toBool(), true);

        // The removal is made through one store and looked up through the other, so it must have
        // reached the file and not just this object. The same goes for clear() below.
        fresh->remove("ratio");
        QVERIFY(!fresh->containsKey("ratio"));
        QVERIFY(!PreferenceStore::instance()->containsKey("ratio"));
        fresh->clear();
        QVERIFY(PreferenceStore::instance()->keys().isEmpty());
    }

    // Stores one text by both setters and compares the raw bytes of the file after each. The bytes
    // can only match if escaping, encoding and the position of the key are all the same.
    void aUtf8ValueIsStoredAsItsTextWouldBe()
    {
        // Mixes what an encoder can get wrong: quotes, a backslash, a tab, a control character,
        // and characters of two, three and four UTF-8 bytes. The last one is a surrogate pair in
        // the QString.
        const QString text = QStringLiteral("{\"iv\":\"é€\\n\"}\t\u0001 😀");
        const auto fileBytes = [] {
            QFile file(PreferenceStore::defaultFilePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        auto store = PreferenceStore::instance();
        store->setInt("other", 7);
        store->setString("accounts", text);
        const QByteArray viaText = fileBytes();
        // Puts a different value in between, so that the bytes compared below come from
        // setStringUtf8 and are not left over from the first write.
        store->setString("accounts", QStringLiteral("something else"));
        store->setStringUtf8("accounts", text.toStdString());
        QCOMPARE(fileBytes(), viaText);
        QCOMPARE(
            PreferenceStore::openFile(PreferenceStore::defaultFilePath())->getString("accounts"),
            text);
    }

    // A missing key gives nullopt, not a default, so callers can tell "never set" from a stored
    // false, 0 or empty text.
    void missingKeysReadAsNone()
    {
        auto store = PreferenceStore::instance();
        QCOMPARE(store->getString("nope"), std::nullopt);
        QCOMPARE(store->getBool("nope"), std::nullopt);
        QCOMPARE(store->getInt("nope"), std::nullopt);
        QCOMPARE(store->getDouble("nope"), std::nullopt);
        QCOMPARE(store->getStringList("nope"), std::nullopt);
        QVERIFY(!store->containsKey("nope"));
        store->remove("nope"); // removing nothing is fine
    }

    // Each row names the type stored and the getter then used. The two rows with int and double
    // show that numbers are not converted in either direction.
    void readingAnotherTypeThrows_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::newRow("string as bool") << "string"
                                        << "bool";
        QTest::newRow("bool as string") << "bool"
                                        << "string";
        QTest::newRow("int as double") << "int"
                                       << "double";
        QTest::newRow("double as int") << "double"
                                       << "int";
        QTest::newRow("list as string") << "list"
                                        << "string";
        QTest::newRow("string as list") << "string"
                                        << "list";
    }

    void readingAnotherTypeThrows()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        auto store = PreferenceStore::instance();
        if (stored == "string") {
            // The text reads like a bool, yet it must be refused as one: the stored type decides,
            // not the content.
            store->setString("k", "true");
        } else if (stored == "bool") {
            store->setBool("k", true);
        } else if (stored == "int") {
            // 1 would convert to a double without loss, and is still refused.
            store->setInt("k", 1);
        } else if (stored == "double") {
            store->setDouble("k", 1.5);
        } else {
            store->setStringList("k", {"x"});
        }
        // Maps the type name of a row to its getter, so one test body serves all rows. A new row
        // needs a name listed here, or at() throws std::out_of_range; in the chain above, an
        // unknown stored name falls through to the list.
        const std::map<QString, std::function<void()>> read = {
            {"string", [&] { (void)store->getString("k"); }},
            {"bool", [&] { (void)store->getBool("k"); }},
            {"int", [&] { (void)store->getInt("k"); }},
            {"double", [&] { (void)store->getDouble("k"); }},
            {"list", [&] { (void)store->getStringList("k"); }},
        };
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, read.at(asked)());
        QVERIFY(store->containsKey("k")); // the value stays
    }

    void aDamagedFileIsKeptAsideNotOverwritten()
    {
        const QString path = PreferenceStore::defaultFilePath();
        // The file is written directly here and not by a store, so its folder has to exist first.
        QDir().mkpath(QFileInfo(path).path());
        PreferenceStore::instance(); // reads the missing file: holds nothing
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Ends inside the name "value", so the text as a whole is not valid JSON.
        file.write("{\"accounts\": {\"type\": \"string\", \"val");
        file.close();
        // Fetched again because the first fetch saw no file; this one has to notice the file that
        // has appeared since.
        auto store = PreferenceStore::instance();
        QVERIFY(store->keys().isEmpty());
        QVERIFY(store->foundUnreadableFile());
        QVERIFY(store->hasSetAsideFiles());
        // A write after the damage was found: it must go into a new file and leave the copy set
        // aside alone.
        store->setBool("auth_first_launch_completed", true);

        const QStringList aside =
            QDir(QFileInfo(path).path()).entryList({"preferences.json.damaged-*"}, QDir::Files);
        // Exactly one copy: neither the write nor a later fetch may set the file aside a second
        // time.
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path).path() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"accounts\": {\"type\": \"string\", \"val"));
        QCOMPARE(PreferenceStore::instance()->getBool("auth_first_launch_completed"), true);
        // init() does not remove this copy, so without this line another run in the same home
        // would count two.
        QFile::remove(kept.fileName());
    }

    // The file replaced from outside while a store holds values (by a
    // rename, as every writer replaces it), then read again or written: a
    // file that cannot be read is set aside and every value held is written
    // back; a readable one is taken, but the keys the owner named keep their
    // values unless it has its own.
    void aReplacedFileKeepsWhatItMust_data()
    {
        QTest::addColumn<QByteArray>("replacement"); // "<removed>": no file at all
        QTest::addColumn<bool>("readFirst");         // a reload before the write
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QStringList>("keys"); // after the write, in a fresh store
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("accounts"); // "<long>": the long text held
        // What a readable replacement without these keys ends up with: the two keys named to the
        // store, plus "edit" from the write itself.
        const QStringList named{"edit", "marker", "version"};
        // What a damaged replacement ends up with: all four values held, plus "edit". Both lists
        // are sorted, as the keys found are sorted before they are compared.
        const QStringList all{"accounts", "edit", "marker", "other", "version"};
        // Each of the seven replacements is run twice, which makes 14 rows: once where the write
        // itself has to discover the new file, and once where a reload sees it first.
        for (const bool readFirst : {false, true}) {
            const char *how = readFirst ? "read, then written" : "written";
            QTest::addRow("{}, %s", how)
                << QByteArray("{}") << readFirst << false << named << true << QString();
            // The file's own "accounts" is taken over the long text held, while "other", which is
            // neither in the file nor named, is gone.
            QTest::addRow("another ledger's copy, %s", how)
                << QByteArray(R"({"accounts":{"type":"string","value":"older"}})") << readFirst
                << false << QStringList{"accounts", "edit", "marker", "version"} << true << "older";
            // The file says false and the store holds true: for a named key too, the file's own
            // value wins.
            QTest::addRow("a copy with its own marker, %s", how)
                << QByteArray(R"({"marker":{"type":"bool","value":false}})") << readFirst << false
                << named << false << QString();
            // A missing file is not a damaged one: nothing is set aside and the outcome equals
            // that of an empty object.
            QTest::addRow("removed, %s", how)
                << QByteArray("<removed>") << readFirst << false << named << true << QString();
            // An empty file, unlike a missing one, counts as damaged: everything held is written
            // back and the empty file itself is set aside.
            QTest::addRow("0 bytes, %s", how)
                << QByteArray() << readFirst << true << all << true << "<long>";
            QTest::addRow("garbage, %s", how) << QByteArray("\x01\xfe not a preference file")
                                              << readFirst << true << all << true << "<long>";
            // Cut inside "true". The name of the key is still legible, but nothing is taken from
            // such a file, so the marker comes from the values held.
            QTest::addRow("cut short, %s", how)
                << QByteArray(R"({"marker":{"type":"bool","value":tr)") << readFirst << true << all
                << true << "<long>";
        }
    }
    void aReplacedFileKeepsWhatItMust()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, readFirst);
        QFETCH(bool, damaged);
        QFETCH(QStringList, keys);
        QFETCH(bool, marker);
        QFETCH(QString, accounts);
        QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        // Long enough to be read from the file when asked for.
        const QString longText = QString(100000, QLatin1Char('a')) + QStringLiteral("\"z");
        const auto store = PreferenceStore::openFile(path);
        // The keys are named before they have values; the promise covers what is set for them
        // afterwards.
        store->keepThroughReplacement({"marker", "version"});
        store->setBool("marker", true);
        store->setString("version", "2.5.6");
        store->setString("accounts", longText);
        store->setString("other", "o");

        if (replacement == "<removed>") {
            QVERIFY(QFile::remove(path));
        } else {
            // Written under another name and then renamed, so the preference path gets a different
            // file and never a half-written one. QFile::rename does not overwrite, hence the
            // removal of the old file before it.
            QFile file(dir.filePath("replacement"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(replacement), replacement.size());
            file.close();
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(file.fileName(), path));
        }
        // Shows the merged values before any write has happened. "version" is the same in each row
        // because no replacement contains it.
        if (readFirst) {
            store->reload();
            QCOMPARE(store->getBool("marker"), std::optional<bool>(marker));
            QCOMPARE(store->getString("version"), std::optional<QString>("2.5.6"));
        }
        // The write that has to bring the kept values into the file; the fresh store below sees
        // only what arrived there.
        store->setString("edit", "e");

        const auto fresh = PreferenceStore::openFile(path);
        QStringList found = fresh->keys();
        // The order in the file depends on which keys came from the replacement, so only the set
        // of keys is compared.
        found.sort();
        QCOMPARE(found, keys);
        QCOMPARE(fresh->getBool("marker"), std::optional<bool>(marker));
        QCOMPARE(fresh->getString("version"), std::optional<QString>("2.5.6"));
        QCOMPARE(fresh->getString("edit"), std::optional<QString>("e"));
        if (accounts == "<long>") {
            QCOMPARE(fresh->getString("accounts"), std::optional<QString>(longText));
        } else if (!accounts.isEmpty()) {
            // An empty expectation means the key is absent, which the comparison of the keys has
            // already settled.
            QCOMPARE(fresh->getString("accounts"), std::optional<QString>(accounts));
        }
        QCOMPARE(store->foundUnreadableFile(), damaged);
        // The fresh store opened a file that was whole again and still reports the copy, so this
        // tells of copies lying beside the file, whereas foundUnreadableFile() is asked of the
        // store that met the damage.
        QCOMPARE(fresh->hasSetAsideFiles(), damaged);
        const QStringList aside = QDir(dir.path()).entryList({"preferences.json.damaged-*"});
        // One copy even in the rows that reload first: the write after the reload must not set
        // anything aside again.
        QCOMPARE(aside.size(), damaged ? 1 : 0);
        if (damaged) {
            QFile kept(dir.filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), replacement); // set aside as it was
        }
    }

    // A file nested deeper than every JSON reader allows is damaged: kept
    // aside unchanged, never parsed (a deep enough one would overflow the
    // stack at every start).
    void aFileNestedTooDeeplyIsKeptAside_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("readable");
        QTest::newRow("just under") << platform::json::kMaxNestingDepth - 1 << true;
        // The limit itself is still readable; the first depth refused is one more.
        QTest::newRow("at the limit") << platform::json::kMaxNestingDepth << true;
        QTest::newRow("one past") << platform::json::kMaxNestingDepth + 1 << false;
        QTest::newRow("50,000 deep") << 50'000 << false;
    }

    void aFileNestedTooDeeplyIsKeptAside()
    {
        // A depth of 3 gives two arrays, so the text ends in "deep":[[]]}. The entry "k" is only
        // two levels deep and never decides the outcome.
        QFETCH(int, depth);
        QFETCH(bool, readable);
        const QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        // The file's object is the first level, the arrays the others.
        const QByteArray text = R"({"k":{"type":"string","value":"v"},"deep":)" +
                                QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        auto store = PreferenceStore::openFile(path);
        // Listed after the store was opened, since opening is what sets the file aside.
        const QStringList aside = QDir(dir.path()).entryList({"preferences.json.damaged-*"});
        if (readable) {
            QCOMPARE(store->getString("k"), std::optional<QString>("v"));
            store->setString("other", "x");
            // "deep" is not a {type, value} pair, yet a write of another key must carry it over in
            // its place.
            QCOMPARE(PreferenceStore::openFile(path)->keys(), (QStringList{"k", "deep", "other"}));
            QVERIFY(aside.isEmpty());
            return;
        }
        QVERIFY(store->keys().isEmpty());
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == text);
    }

    // The file is valid JSON, so it is not damaged as a whole; only its entries are wrong, one by
    // an unknown type and one by a value that does not fit its type. Each fails on its own read,
    // and neither stops writes to other keys.
    void aMalformedEntryThrowsOnReadAndSurvivesWrites()
    {
        const QString path = PreferenceStore::defaultFilePath();
        QDir().mkpath(QFileInfo(path).path());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                R"({"odd": {"type": "colour", "value": 7}, "n": {"type": "int", "value": "7"}})");
        }
        auto store = PreferenceStore::instance();
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, (void)store->getInt("odd"));
        // The text "7" is not converted, although the entry calls itself an int.
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, (void)store->getInt("n"));
        store->setString("other", "x");
        QVERIFY(PreferenceStore::instance()->containsKey("odd"));
    }

    // JSON has no way to write NaN, so the setter throws instead of storing something else.
    void nonFiniteDoublesAreRefused()
    {
        auto store = PreferenceStore::instance();
        QVERIFY_THROWS_EXCEPTION(PreferenceWriteError,
                                 store->setDouble("x", std::numeric_limits<double>::quiet_NaN()));
        // The refused value must not stay in memory either.
        QVERIFY(!store->containsKey("x"));
    }

    // Goes both ways: the child reads what this process wrote, then this process reads what the
    // child wrote. Waiting for each child to finish settles the order, so the outcome does not
    // depend on timing.
    void aSecondProcessSeesWhatTheFirstWrote()
    {
        auto store = PreferenceStore::instance();
        store->setString("from_parent", "hello");

        QProcess reader;
        reader.start(helperProgram(), {"--helper", "read", "from_parent"});
        QVERIFY(reader.waitForFinished());
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), "hello");

        QProcess writer;
        writer.start(helperProgram(), {"--helper", "write", "from_child", "world"});
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitCode(), 0);

        // The instance is re-read when fetched; the parent's own key survives
        // the child's write.
        store = PreferenceStore::instance();
        QCOMPARE(store->getString("from_child"), QStringLiteral("world"));
        QCOMPARE(store->getString("from_parent"), QStringLiteral("hello"));
    }

    // Two writers on one file: each write starts from what the file holds
    // now, including a change that leaves the file the same size.
    void eachWriteKeepsTheOtherWritersKeys()
    {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("two-writers.json"));
        // init() clears only the default file, so what an aborted run left here has to go before
        // the stores open it.
        QFile::remove(path);
        auto first = PreferenceStore::openFile(path);
        auto second = PreferenceStore::openFile(path);
        first->setString("a", "1");
        second->setString("b", "2");
        first->setString("c", "3");
        // Replaces "1" by "9", so the file keeps its size, and the first store still holds the old
        // value when it writes next. Had that write started from its memory, "a" would go back to
        // "1".
        second->setString("a", "9");
        first->setString("c", "4");

        const auto fresh = PreferenceStore::openFile(path);
        QCOMPARE(fresh->getString("a"), QStringLiteral("9"));
        QCOMPARE(fresh->getString("b"), QStringLiteral("2"));
        QCOMPARE(fresh->getString("c"), QStringLiteral("4"));
        // Read without a reload: the first store took up the other's value during its own last
        // write.
        QCOMPARE(first->getString("a"), QStringLiteral("9"));
        QFile::remove(path);
    }

    // A write encodes only the member it changes: the file stays exactly
    // the compact text of all values, in their order, whatever the sequence
    // of writes (new keys, replaced ones, removals, texts that need escaping).
    void eachWriteLeavesTheCompactFormOfAllValues()
    {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("compact-form.json"));
        QFile::remove(path);
        auto store = PreferenceStore::openFile(path);
        // Run in this order, each step building on the file the one before it left. A new step
        // also changes the list of keys expected at the end.
        const std::function<void()> writes[] = {
            [&] { store->setString("a", "plain"); },
            [&] {
                store->setString("quote", QString::fromUtf8("\"q\" \\ \n\t \u00e9 \u2603 \x01"));
            },
            [&] { store->setBool("flag", true); },
            [&] { store->setString("a", "replaced in place"); },
            [&] { store->setInt("n", -42); },
            [&] { store->setStringUtf8("utf8", "caf\xc3\xa9"); },
            [&] { store->remove("quote"); },
            [&] { store->setString("quote", "back at the end"); },
            [&] { store->setDouble("d", 12.0); },
            [&] {
                store->setStringList("list", {"x", "y\""});
            },
            [&] { store->setBool("flag", false); },
            // Printable ASCII with quotes and backslashes at its ends, side by
            // side and past the first few dozen bytes; then a long text whose
            // one control character comes late.
            [&] {
                store->setString("ascii", QStringLiteral("\"\\start") + QString(100, u'x') +
                                              QStringLiteral("\\\\\"\"mid\\") + QString(70, u'y') +
                                              QStringLiteral("\""));
            },
            [&] { store->setString("late", QString(300, u'z') + QStringLiteral("\u0007\"end")); },
        };
        // Checked after each step and not just at the end, so a failure points to the write that
        // caused it.
        for (const auto &write : writes) {
            write();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // ordered_json keeps members in file order, where the plain json type would sort them
            // by name. dump() without arguments adds no whitespace, so this is the compact text to
            // compare with.
            const std::string dumped =
                nlohmann::ordered_json::parse(bytes.begin(), bytes.end()).dump();
            QCOMPARE(bytes, QByteArray::fromStdString(dumped));
        }
        const auto fresh = PreferenceStore::openFile(path);
        // "flag" keeps its place although it was set twice, while "quote" was removed and set
        // again and so comes after "utf8".
        QCOMPARE(fresh->keys(),
                 (QStringList{"a", "flag", "n", "utf8", "quote", "d", "list", "ascii", "late"}));
        QCOMPARE(fresh->getString("a"), QStringLiteral("replaced in place"));
        QCOMPARE(fresh->getString("ascii"), QStringLiteral("\"\\start") + QString(100, u'x') +
                                                QStringLiteral("\\\\\"\"mid\\") +
                                                QString(70, u'y') + QStringLiteral("\""));
        QCOMPARE(fresh->getString("late"), QString(300, u'z') + QStringLiteral("\u0007\"end"));
        QFile::remove(path);
    }

    // Several keys in one replacement of the file: both or neither.
    // A long text read from the file is kept in the bytes read, not copied:
    // it must stay whole while other keys are written, the file is replaced
    // and the text itself is replaced.
    void aLongTextReadFromTheFileOutlivesItsFile()
    {
        const QString path = PreferenceStore::defaultFilePath();
        // Quotes and backslashes, as a sealed envelope's text has them.
        QString longText = QStringLiteral(R"({"iv":"a\b","data":")");
        // The numbers in base 36 make about 118,000 characters that differ along the text, so a
        // piece taken from the wrong offset would not compare equal, as it could in a run of one
        // letter.
        for (int i = 0; i < 40000; ++i) {
            longText += QString::number(i, 36);
        }
        longText += QStringLiteral(R"("})");
        PreferenceStore::openFile(path)->setString("accounts", longText);
        // Another store writes another key, so the long text has already been carried from one
        // file to the next before the reader opens it.
        PreferenceStore::openFile(path)->setString("small", "s");

        const auto reader = PreferenceStore::openFile(path);
        QCOMPARE(reader->getString("accounts"), longText);
        reader->setString("other", "o");
        // Another process replaces the file; the reader reads it again.
        PreferenceStore::openFile(path)->setString("small", "t");
        // Now the text has to come from the new file, while the reader's own "other" must have
        // survived the outside write.
        reader->reload();
        QCOMPARE(reader->getString("small"), QStringLiteral("t"));
        QCOMPARE(reader->getString("accounts"), longText);
        // One character longer, so the new text cannot be mistaken for the one read before.
        reader->setString("accounts", longText + "!");
        QCOMPARE(reader->getString("accounts"), longText + "!");

        const auto fresh = PreferenceStore::openFile(path);
        QCOMPARE(fresh->getString("accounts"), longText + "!");
        QCOMPARE(fresh->getString("other"), QStringLiteral("o"));
        QCOMPARE(fresh->getString("small"), QStringLiteral("t"));
        // The file is what a JSON writer makes of the same values.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // constData() is enough here because a QByteArray filled by readAll() ends in a zero byte,
        // which is where the parser stops.
        const auto written = nlohmann::ordered_json::parse(bytes.constData());
        QCOMPARE(QByteArray::fromStdString(written.dump()), bytes);
        QCOMPARE(QString::fromStdString(written["accounts"]["value"].get<std::string>()),
                 longText + "!");
    }

    // A long text is read from the file when asked for, not kept in memory.
    // A file cut short or changed in place since (by another program) gives
    // a clear error on that read, and a write then fails and leaves the file
    // as it is; short values still read.
    void aLongTextLeftInTheFileFailsClearlyWhenTheFileChanges_data()
    {
        QTest::addColumn<bool>("written"); // by this store, or read from the file
        QTest::addColumn<bool>("cut");
        QTest::newRow("read, cut short") << false << true;
        QTest::newRow("read, a byte changed") << false << false;
        QTest::newRow("written, cut short") << true << true;
        QTest::newRow("written, a byte changed") << true << false;
    }

    void aLongTextLeftInTheFileFailsClearlyWhenTheFileChanges()
    {
        QFETCH(bool, written);
        QFETCH(bool, cut);
        const QString path = PreferenceStore::defaultFilePath();
        // The run of one letter makes up nearly the whole file, so the middle of the file is sure
        // to lie inside it, which the damage below relies on.
        const QString longText = QString(200000, QLatin1Char('e')) + QStringLiteral("\"end\\");
        std::shared_ptr<PreferenceStore> store;
        // In one case the store reading the text is the one that wrote it; in the other it met the
        // text only in a file written by a different store. Both must notice the change.
        if (written) {
            QDir().mkpath(QFileInfo(path).path());
            store = PreferenceStore::openFile(path);
            store->setString("small", "s");
            store->setString("accounts", longText);
        } else {
            const auto writer = PreferenceStore::openFile(path);
            writer->setString("small", "s");
            writer->setString("accounts", longText);
            store = PreferenceStore::openFile(path);
        }
        // Reads well before the damage, so the error below can only come from the change.
        QCOMPARE(store->getString("accounts"), longText);

        QFile file(path);
        // ReadWrite does not truncate and keeps the same file, so this is a change in place,
        // unlike the replacement by rename that the stores expect of each other.
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray before = file.readAll();
        if (cut) {
            QVERIFY(file.resize(before.size() / 2));
        } else {
            // Overwrites one "e" with "f". The file keeps its size and is still valid JSON, so
            // neither the length nor a parse would reveal it.
            QVERIFY(file.seek(before.size() / 2));
            QCOMPARE(file.write("f"), 1);
        }
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = file.readAll();
        file.close();

        // Written out because the message is checked too, which QVERIFY_THROWS_EXCEPTION does not
        // do.
        try {
            (void)store->getString("accounts");
            QFAIL("the changed file was read as if nothing happened");
        } catch (const PreferenceReadError &error) {
            QVERIFY2(QByteArray(error.what()).contains("cut short or changed in place"),
                     error.what());
        }
        QCOMPARE(store->getString("small"), QStringLiteral("s"));
        // A new file would have to contain the long text, which can no longer be read. The write
        // is refused rather than dropping the text or saving the changed one.
        QVERIFY_THROWS_EXCEPTION(PreferenceWriteError, store->setString("other", "o"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
    }

    // The second argument of setStringsUtf8 is called once the write is under way, and an
    // exception from it abandons the write. The test stops one write that way, then lets the same
    // write finish.
    void severalKeysAreWrittenTogether()
    {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("several-keys.json"));
        QFile::remove(path);
        auto store = PreferenceStore::openFile(path);
        store->setString("accounts", "old list");
        store->setString("deleted_accounts", "{}");
        const QDateTime before = QFileInfo(path).lastModified();

        // A write abandoned once under way leaves the file and the object.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            store->setStringsUtf8({{"accounts", "new list"}, {"deleted_accounts", "{\"x\":1}"}},
                                  [] { throw std::runtime_error("stopped"); }));
        // Checked first in the object and then in a fresh store: neither memory nor file may hold
        // one new value beside an old one.
        QCOMPARE(store->getString("accounts"), QStringLiteral("old list"));
        QCOMPARE(store->getString("deleted_accounts"), QStringLiteral("{}"));
        auto fresh = PreferenceStore::openFile(path);
        QCOMPARE(fresh->getString("accounts"), QStringLiteral("old list"));
        QCOMPARE(fresh->getString("deleted_accounts"), QStringLiteral("{}"));

        int started = 0;
        store->setStringsUtf8({{"accounts", "new list"}, {"deleted_accounts", "{\"x\":1}"}},
                              [&] { ++started; });
        // Once for the write, not once for each key.
        QCOMPARE(started, 1);
        fresh = PreferenceStore::openFile(path);
        QCOMPARE(fresh->getString("accounts"), QStringLiteral("new list"));
        QCOMPARE(fresh->getString("deleted_accounts"), QStringLiteral("{\"x\":1}"));
        QCOMPARE(fresh->keys(), (QStringList{"accounts", "deleted_accounts"}));
        QVERIFY(QFileInfo(path).lastModified() >= before);
        QFile::remove(path);
    }

    // Another writer's change is seen even when it leaves the file the same
    // size with the same modification time.
    void anOutsideReplacementIsSeenWhateverItsSizeAndTime()
    {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("outside.json"));
        QFile::remove(path);
        auto store = PreferenceStore::openFile(path);
        store->setString("a", "1");
        const QDateTime written = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // The quotes are part of the pattern, so only the value matches, and both patterns have
        // three bytes, so the size does not change.
        bytes.replace("\"1\"", "\"2\"");

        // Replaced the way every writer replaces it, then given the old time.
        QSaveFile replacement(path);
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.write(bytes);
        QVERIFY(replacement.commit());
        QFile touched(path);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // With the old time restored, size and modification time both equal those the store last
        // saw, so a check of these two alone would miss the change.
        QVERIFY(touched.setFileTime(written, QFileDevice::FileModificationTime));
        touched.close();

        store->reload();
        QCOMPARE(store->getString("a"), QStringLiteral("2"));
        // A write starts from the file as it is now.
        store->setString("b", "x");
        const auto fresh = PreferenceStore::openFile(path);
        QCOMPARE(fresh->getString("a"), QStringLiteral("2"));
        QCOMPARE(fresh->getString("b"), QStringLiteral("x"));
        QFile::remove(path);
    }

    void aKilledWriterLeavesAWholeFile()
    {
        QProcess churn;
        churn.start(helperProgram(), {"--helper", "churn"});
        QVERIFY(churn.waitForStarted());
        int writes = 0;
        // Forty reports, "wrote 0" to "wrote 39", let the file be replaced many times before the
        // kill, which can then fall at any point of a write.
        while (writes < 40) {
            QVERIFY(churn.waitForReadyRead());
            // One wake-up can bring several lines, or part of one; a partial line stays buffered
            // until its end arrives.
            while (churn.canReadLine()) {
                churn.readLine();
                ++writes;
            }
        }
        // On Unix this is SIGKILL: the child gets no chance to finish its write or tidy up. The
        // wait that follows makes sure that nothing writes to the file while it is examined.
        churn.kill();
        QVERIFY(churn.waitForFinished());

        QFile file(PreferenceStore::defaultFilePath());
        // Read directly, before any store opens it, since a store would set a damaged file aside
        // and hide the result.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QString big = root["big"].toObject()["value"].toString();
        QVERIFY(big.startsWith(QString(64 * 1024, QLatin1Char('x'))));
        // At least 39 reports beyond the first were read, each made after its counter was written,
        // so this bound is met with room to spare.
        QVERIFY(root["counter"].toObject()["value"].toInteger() >= 19);

        // The replacement the writer was making when it was killed does not
        // outlive the next store to open the file.
        const QString folder = QFileInfo(PreferenceStore::defaultFilePath()).path();
        // Opened only for its effect on the folder; the store returned is dropped.
        PreferenceStore::openFile(PreferenceStore::defaultFilePath());
        QCOMPARE(QDir(folder).entryList({"preferences.json.tmp-*"}, QDir::Files | QDir::Hidden),
                 QStringList());

        // The store reads it and takes new writes.
        auto store = PreferenceStore::instance();
        QVERIFY(store->getInt("counter").has_value());
        store->setInt("counter", 0);
        QCOMPARE(PreferenceStore::instance()->getInt("counter"), 0);
    }
};

int main(int argc, char **argv)
{
    // Comes first because both arguments() and, in the tests, applicationFilePath() need the
    // application object.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Decided before QTest sees the arguments, since it would reject the unknown option. The size
    // check guarantees that at(2) exists: "--helper read from_parent" gives the mode "read" and
    // the list {"from_parent"}.
    if (args.size() > 2 && args.at(1) == QLatin1String("--helper")) {
        return runHelper(args.at(2), args.mid(3));
    }
    TestPreferenceStore test;
    // The result is 0 only if no test failed, and as the exit code it tells ctest the outcome.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preference_store.moc"
