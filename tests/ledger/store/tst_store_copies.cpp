// The ledger's copies on real files: the preference file over a file layer
// that fails on demand, and the box store over one of its own. A write of
// either copy that fails fails the save and says so; damage to "appBox" at
// rest never rolls the ledger back; the next load shows the newest list
// that was acknowledged.
#include "io/fault_file_system.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/storage/stored_copies.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"
#include "platform/fault_file_layer.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "store_on_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

using namespace ledger;

namespace {

using Session = testing_support::StoreOnFiles;

QStringList titles(const AccountsStore &store)
{
    QStringList out;
    for (const Account &account : store.accounts()) {
        for (const TransactionEntry &entry : account.state()->transactions()) {
            out.append(entry.title());
        }
    }
    out.sort();
    return out;
}

} // namespace

class TestStoreCopies : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<plugins::ProtectedStorage> m_storage;
    QStringList m_diagnostics;

    QString boxFolder() const { return m_dir->filePath("boxes"); }
    QString appBoxFile() const { return boxFolder() + "/appbox.burrow"; }

    std::unique_ptr<Session> start(burrow::io::FileSystem &fs = burrow::io::osFileSystem())
    {
        return testing_support::startStoreOnFiles(
            m_dir->path(), fs, m_storage, [this](const QString &line) { m_diagnostics << line; });
    }

    // A first account with one entry, saved everywhere.
    QString seed()
    {
        auto s = start();
        const Account account = waitForTask(s->store->createAccount("Main", "EUR"));
        add(*s, account.id(), "first");
        waitForTask(s->store->waitForSaves());
        return account.id();
    }

    static void add(Session &s, const QString &id, const QString &title)
    {
        AccountsStore::EntryValues v;
        v.amount = 5;
        v.title = title;
        v.date = DateTime::now();
        waitForTask(s.store->addTransaction(id, v));
    }

    // Where the newest "accounts" frame of appbox.burrow starts: its
    // envelope's "iv", which the preference copy's mark names.
    qint64 newestAccountsFrameOffset() const
    {
        auto prefs = platform::PreferenceStore::openFile(m_dir->filePath("preferences.json"));
        const auto mark =
            SaveMark::fromText(prefs->getString("accounts_save_mark").value_or("").toStdString());
        if (!mark) {
            return -1;
        }
        QFile file(appBoxFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        return file.readAll().lastIndexOf("{\"iv\":\"" + mark->iv.toLatin1());
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(boxFolder());
        m_storage = plugins::ProtectedStorage::inMemory();
        m_diagnostics.clear();
    }

    // One row per copy the load may read and per way its write can fail.
    void failedWriteOfACopyFailsTheSave_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<int>("op");

        using P = platform::FaultFileLayer::Op;
        using B = burrow::io::FaultFileSystem::Op;
        QTest::newRow("preference: full disk") << "preference" << int(P::Write);
        QTest::newRow("preference: flush") << "preference" << int(P::Flush);
        QTest::newRow("preference: sync") << "preference" << int(P::Sync);
        QTest::newRow("preference: rename") << "preference" << int(P::Rename);
        QTest::newRow("appBox: full disk") << "appBox" << int(B::Write);
        QTest::newRow("appBox: sync") << "appBox" << int(B::Sync);
    }

    void failedWriteOfACopyFailsTheSave()
    {
        QFETCH(QString, copy);
        QFETCH(int, op);

        const QString id = seed();
        burrow::io::FaultFileSystem boxFaults;
        platform::FaultFileLayer prefFaults;
        {
            const platform::FileLayerOverrideForTesting layer(prefFaults);
            auto s = start(boxFaults);
            QCOMPARE(titles(*s->store), QStringList{"first"});
            // Every try fails, the one at the close too.
            if (copy == "preference") {
                prefFaults.failNth(platform::FaultFileLayer::Op(op), 1, 1000);
            } else {
                boxFaults.failNth(burrow::io::FaultFileSystem::Op(op), 1, 1000);
            }
            add(*s, id, "second");
            waitForTask(s->store->waitForSaves());
            QVERIFY2(!s->store->saveFailure().isEmpty(), qPrintable(m_diagnostics.join('\n')));
            // Kept in memory.
            QCOMPARE(titles(*s->store), (QStringList{"first", "second"}));
            QVERIFY(!s->store->flushForExit().isEmpty());
        }

        // The next start shows at least what was acknowledged, and the
        // newest list any copy holds.
        auto s = start();
        QCOMPARE(s->store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        const QStringList loaded = titles(*s->store);
        QVERIFY2(loaded.contains("first"), qPrintable(loaded.join(',')));
        if (copy == "appBox") {
            // The preference copy took the entry.
            QCOMPARE(loaded, (QStringList{"first", "second"}));
        }
    }

    // Damage to appbox.burrow at rest: its newest frame cut or rotten, or
    // the whole file an older copy. The preference copy holds the newest
    // list, and the load takes it.
    void damagedBoxDoesNotRollTheLedgerBack_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("bit flip in the newest frame") << "flip";
        QTest::newRow("cut in the newest frame") << "cut";
        QTest::newRow("an older copy of the file") << "older";
    }

    void damagedBoxDoesNotRollTheLedgerBack()
    {
        QFETCH(QString, damage);

        const QString id = seed();
        const QString older = m_dir->filePath("appbox.older");
        QVERIFY(QFile::copy(appBoxFile(), older));
        {
            auto s = start();
            add(*s, id, "second");
            waitForTask(s->store->waitForSaves());
            QVERIFY(s->store->saveFailure().isEmpty());
        }
        const qint64 at = newestAccountsFrameOffset();
        QVERIFY(at > 0);
        if (damage == "older") {
            QVERIFY(QFile::remove(appBoxFile()));
            QVERIFY(QFile::copy(older, appBoxFile()));
        } else {
            QFile file(appBoxFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == "cut") {
                QVERIFY(file.resize(at + 40));
            } else {
                QVERIFY(file.seek(at + 40));
                char c = 0;
                QVERIFY(file.getChar(&c));
                QVERIFY(file.seek(at + 40));
                QVERIFY(file.putChar(char(c ^ 0x04)));
            }
        }

        auto s = start();
        QCOMPARE(s->store->loadStatus(), AccountsStore::LoadStatus::Loaded);
        QCOMPARE(titles(*s->store), (QStringList{"first", "second"}));
        QVERIFY2(m_diagnostics.filter("Loaded the accounts from the preference store").size() == 1,
                 qPrintable(m_diagnostics.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestStoreCopies)
#include "tst_store_copies.moc"
