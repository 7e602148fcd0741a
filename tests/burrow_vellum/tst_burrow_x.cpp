/*
 * Checks which folder box files land in after BurrowX::initVellum. The folder comes from a
 * provider if one is set, else from the platform, and an empty path must throw. The provider
 * outlasts a test, so it is set before initVellum and reset afterwards.
 */
#include "burrow/burrow_error.h"
#include "burrow_vellum/burrow_x.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace burrow;

class BurrowXTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after a failed test too; otherwise the next one would inherit a lambda that refers to a
    // dead local.
    void cleanup() { BurrowX::setDocumentsFolderProvider({}); }

    void boxesLiveDirectlyInTheDocumentsFolder()
    {
        QTemporaryDir documents;
        QVERIFY(documents.isValid());
        // A name outside ASCII checks the path conversion too.
        const QString folder = documents.filePath(QStringLiteral("Dokumente é"));
        BurrowX::setDocumentsFolderProvider([&] { return folder; });
        BurrowX::initVellum();
        auto box = Burrow().openBox(QStringLiteral("appBox").toStdString());
        box->put("k", "v");
        // The box was opened as appBox, but its files are expected in lower case.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/appbox.burrow")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/appbox.lock")));
        box->close();
    }

    void usesThePlatformDocumentsFolderByDefault()
    {
        BurrowX::initVellum();
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        auto box = Burrow().openBox("transactions");
        QVERIFY(QFileInfo::exists(expected + QStringLiteral("/transactions.burrow")));
        // This box lies in the real documents folder, so it must not stay behind.
        box->deleteFromDisk();
    }

    void missingDocumentsFolderIsAnError()
    {
        BurrowX::setDocumentsFolderProvider([] { return QString(); });
        QVERIFY_THROWS_EXCEPTION(BurrowError, BurrowX::initVellum());
    }
};

QTEST_GUILESS_MAIN(BurrowXTest)
#include "tst_burrow_x.moc"
