// The desktop picker: the chosen file or folder comes back, a cancel gives
// none, and the extension filter reaches the dialog.
#include "../wait_task.h"
#include "plugins/file_picker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using plugins::FilePicker;
using testing_support::wait;

namespace {

QFileDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Types a name into the dialog as a user would and presses its accept button.
bool choose(QFileDialog *dialog, const QString &folder, const QString &name)
{
    dialog->setDirectory(folder);
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    if (!edit) {
        return false;
    }
    edit->setText(name);
    static_cast<QDialog *>(dialog)->accept(); // runs the dialog's own checks
    return dialog->result() == QDialog::Accepted;
}

} // namespace

class TestFilePicker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void pickingAFileAnswersItsPath()
    {
        const QString path = m_dir.filePath("All Accounts_export.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        auto picker = FilePicker::desktop();
        auto task = picker->pickFile("Import", {"json"});
        QTRY_VERIFY(openDialog());
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog->nameFilters().join(' ').contains("*.json"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(choose(dialog, m_dir.path(), "All Accounts_export.json"));
        QCOMPARE(wait(std::move(task)), path);
    }

    void pickingAFolderAnswersItsPath()
    {
        auto picker = FilePicker::desktop();
        auto task = picker->pickFolder("Export to");
        QTRY_VERIFY(openDialog());
        QFileDialog *dialog = openDialog();
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(choose(dialog, m_dir.path(), ""));
        QCOMPARE(wait(std::move(task)), m_dir.path());
    }

    // Both dialogs open in the documents folder, or the home folder without
    // one; never in the working folder the program was started from.
    void opensInDocumentsOrHome_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("documents");
        QTest::newRow("file, home") << false << false;
        QTest::newRow("file, documents") << false << true;
        QTest::newRow("folder, home") << true << false;
        QTest::newRow("folder, documents") << true << true;
    }
    void opensInDocumentsOrHome()
    {
        QFETCH(bool, folder);
        QFETCH(bool, documents);
        // A home of the test's own, with no user-dirs file naming other folders.
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("config"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("started-here"))));
        const QString docs = home + QStringLiteral("/Documents");
        QVERIFY(documents ? QDir().mkpath(docs) : (QDir(docs).removeRecursively(), true));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(QDir::setCurrent(m_dir.filePath(QStringLiteral("started-here"))));

        auto picker = FilePicker::desktop();
        auto task = folder ? picker->pickFolder("Export to") : picker->pickFile("Import", {"json"});
        QTRY_VERIFY(openDialog());
        QCOMPARE(openDialog()->directory().absolutePath(), documents ? docs : home);
        openDialog()->reject();
        QCOMPARE(wait(std::move(task)), std::nullopt);
    }

    void cancellingAnswersNone()
    {
        auto picker = FilePicker::desktop();
        auto task = picker->pickFile("Import", {"json"});
        QTRY_VERIFY(openDialog());
        openDialog()->reject();
        QCOMPARE(wait(std::move(task)), std::nullopt);
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
