// A start reads each stored copy of the ledger once: the preference file,
// "appBox" and "transactions", counted as they are read from their files,
// whichever copy the load takes and whichever it passes over.
#include "io/fault_file_system.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/stored_keys.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "store_on_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>

using namespace ledger;

namespace {

// Enough entries that the sealed list (over 64 KiB) is left in both stores'
// files rather than held in memory.
constexpr int kEntries = 2000;

using Session = testing_support::StoreOnFiles;

QStringList titlesOf(const AccountsStore &store)
{
    QStringList out;
    for (const Account &account : store.accounts()) {
        for (const TransactionEntry &entry : account.state()->transactions()) {
            if (!entry.title().startsWith(QLatin1String("Entry "))) {
                out.append(entry.title());
            }
        }
    }
    out.sort();
    return out;
}

} // namespace

class TestCopyReads : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<plugins::ProtectedStorage> m_storage;
    QStringList m_diagnostics;

    QString boxFolder() const { return m_dir->filePath("boxes"); }
    QString appBoxFile() const { return boxFolder() + "/appbox.burrow"; }
    QString entriesBoxFile() const { return boxFolder() + "/transactions.burrow"; }
    QString preferenceFile() const { return m_dir->filePath("preferences.json"); }

    std::unique_ptr<Session> start(burrow::io::FileSystem &fs = burrow::io::osFileSystem())
    {
        return testing_support::startStoreOnFiles(
            m_dir->path(), fs, m_storage, [this](const QString &line) { m_diagnostics << line; });
    }

    static void add(Session &s, const QString &id, const QString &title)
    {
        AccountsStore::EntryValues v;
        v.amount = 5;
        v.title = title;
        v.date = DateTime::now();
        waitForTask(s.store->addTransaction(id, v));
        waitForTask(s.store->waitForSaves());
    }

    // One account of kEntries entries and "first", saved everywhere.
    QString seed()
    {
        auto s = start();
        const Account account = waitForTask(s->store->createAccount("Main", "EUR"));
        QList<TransactionEntry> entries;
        const DateTime start = DateTime::startOfLocalDay(QDate(2024, 1, 1));
        for (int i = 0; i < kEntries; ++i) {
            const DateTime when = start.addMicroseconds(qint64(i) * 3'600'000'000LL);
            entries.append(TransactionEntry(
                QString::number(1'700'000'000'000'000LL + i), TransactionCategory(i % 3),
                10.5 + i % 100, QString("Entry %1").arg(i), "weekly shop", when, when, false, 30));
        }
        account.state()->loadTransactions(entries);
        add(*s, account.id(), "first");
        return account.id();
    }

    // Waits (at most ten seconds) for the load's opening of "transactions"
    // on its worker.
    static bool entriesBoxOpened(const Session &s)
    {
        QElapsedTimer waited;
        waited.start();
        while (!s.boxes->isBoxOpen(LedgerBoxes::transactionsBox)) {
            if (waited.elapsed() > 10'000) {
                return false;
            }
            QTest::qWait(5);
        }
        return true;
    }

    // The newest "accounts" frame of appbox.burrow cut short, as a power cut
    // in its write may leave it.
    void cutNewestBoxFrame()
    {
        QFile file(appBoxFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qsizetype at = file.readAll().lastIndexOf("{\"iv\":\"");
        QVERIFY(at > 0);
        QVERIFY(file.resize(at + 40));
    }

    // appBox's "accounts" changed as change makes it, its save mark left as
    // it is, and the file compacted.
    void rewriteBoxList(const std::function<void(std::string &)> &change)
    {
        burrow::BurrowImpl store;
        store.init(boxFolder().toStdString());
        store.registerAdapter(TransactionEntryAdapter());
        const auto box = store.openBox("appBox");
        std::string list = box->get("accounts").asString();
        change(list);
        box->put("accounts", burrow::BoxValue(list));
        box->compact();
        store.close();
    }

    // appBox's envelope made one that does not open (its data no whole
    // number of blocks).
    void spoilBoxEnvelope()
    {
        rewriteBoxList([](std::string &envelope) {
            const auto data = envelope.find("\",\"data\":\"");
            QVERIFY(data != std::string::npos);
            envelope.erase(data + 12, 4);
        });
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(boxFolder());
        m_storage = plugins::ProtectedStorage::inMemory();
        m_diagnostics.clear();
    }

    void eachCopyIsReadOnceAtStart_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("takenFrom"); // the line that says so; empty: none

        const QStringList both{"first", "second"};
        QTest::newRow("all copies agree") << "agree" << both << "";
        QTest::newRow("the preference copy is newer")
            << "preference newer" << both << "Loaded the accounts from the preference store";
        QTest::newRow("appBox is newer") << "box newer" << both << "";
        QTest::newRow("the preference copy rewritten without its mark")
            << "preference unmarked" << QStringList{"first"} << "it was written again after save";
        QTest::newRow("both copies rewritten without their marks")
            << "both unmarked" << QStringList{"first"} << "";
        QTest::newRow("appBox cut in its newest frame")
            << "box cut" << both << "Loaded the accounts from the preference store";
        QTest::newRow("appBox's envelope does not open")
            << "box spoilt" << both << "appBox did not open";
    }

    void eachCopyIsReadOnceAtStart()
    {
        QFETCH(QString, home);
        QFETCH(QStringList, loaded);
        QFETCH(QString, takenFrom);

        const QString id = seed();
        const auto firstSave = platform::PreferenceStore::openFile(preferenceFile());
        const QString firstList = firstSave->getString(storedKeys::accounts).value_or("");
        const QString firstMark = firstSave->getString(storedKeys::accountsSaveMark).value_or("");
        {
            // The second entry reaches both copies, or the preference copy only.
            burrow::io::FaultFileSystem boxFaults;
            auto s = start(boxFaults);
            if (home == "preference newer") {
                boxFaults.failNth(burrow::io::FaultFileSystem::Op::Write, 1, 1000);
            }
            add(*s, id, "second");
            QCOMPARE(s->store->saveFailure().isEmpty(), home != "preference newer");
            (void)s->store->flushForExit();
        }
        const auto preferences = platform::PreferenceStore::openFile(preferenceFile());
        if (home == "box newer") {
            // The preference copy as the first save left it.
            preferences->setString(storedKeys::accounts, firstList);
            preferences->setString(storedKeys::accountsSaveMark, firstMark);
        } else if (home == "preference unmarked") {
            // Written again by a build that writes no marks.
            preferences->setString(storedKeys::accounts, firstList);
        } else if (home == "both unmarked") {
            // The same build wrote "appBox" after the preference copy.
            preferences->setString(storedKeys::accounts, firstList);
            rewriteBoxList([&](std::string &list) { list = firstList.toStdString(); });
        } else if (home == "box cut") {
            cutNewestBoxFrame();
        } else if (home == "box spoilt") {
            spoilBoxEnvelope();
        }

        const std::filesystem::path appBox = appBoxFile().toStdString();
        const std::filesystem::path entriesBox = entriesBoxFile().toStdString();
        const qint64 appBoxSize = QFileInfo(appBoxFile()).size();
        const qint64 entriesBoxSize = QFileInfo(entriesBoxFile()).size();
        const qint64 preferenceSize = QFileInfo(preferenceFile()).size();
        QVERIFY(appBoxSize > 64 * 1024 && entriesBoxSize > 64 * 1024 && preferenceSize > 64 * 1024);

        m_diagnostics.clear();
        burrow::io::FaultFileSystem counting;
        auto s = start(counting);
        QCOMPARE(s->store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(titlesOf(*s->store), loaded);
        if (!takenFrom.isEmpty()) {
            QVERIFY2(m_diagnostics.filter(takenFrom).size() == 1,
                     qPrintable(m_diagnostics.join('\n')));
        }
        QVERIFY2(entriesBoxOpened(*s), "\"transactions\" was not opened after the load");

        const auto readOnce = [](const char *copy, quint64 read, qint64 size) {
            if (read > quint64(size)) {
                qWarning("%s: %llu bytes read, the file holds %lld", copy,
                         static_cast<unsigned long long>(read), static_cast<long long>(size));
                return false;
            }
            return true;
        };
        QVERIFY(readOnce("appBox", counting.bytesRead(appBox), appBoxSize));
        QVERIFY(readOnce("transactions", counting.bytesRead(entriesBox), entriesBoxSize));
        QVERIFY(
            readOnce("the preference file", s->preferences->bytesReadForTesting(), preferenceSize));
        // Each was read at all: the count sees the reads.
        QVERIFY(counting.bytesRead(appBox) > 0 && counting.bytesRead(entriesBox) > 0 &&
                s->preferences->bytesReadForTesting() > 0);
    }
};

QTEST_GUILESS_MAIN(TestCopyReads)
#include "tst_copy_reads.moc"
