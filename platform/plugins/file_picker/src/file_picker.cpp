#include "plugins/file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace plugins {

namespace {

QString nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    return QFileDialog::tr("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Where the dialogs open: the documents folder, or the home folder where
// there is none; never the process's working folder.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Shows the dialog and answers its one selection, or none when cancelled.
// The dialog goes when this ends, later: this resumes inside its finished signal.
QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
{
    std::unique_ptr<QFileDialog, DeleteLater> owner(dialog);
    // Opened from the event loop, after this coroutine listens for the end.
    QTimer::singleShot(0, dialog, [dialog] { dialog->open(); });
    co_await qCoro(dialog, &QDialog::finished);
    const QStringList selected = dialog->selectedFiles();
    if (dialog->result() != QDialog::Accepted || selected.isEmpty()) {
        co_return std::nullopt;
    }
    co_return selected.first();
}

class DesktopFilePicker final : public FilePicker
{
public:
    explicit DesktopFilePicker(QWidget *parent)
        : m_parent(parent)
    {
    }

    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) override
    {
        auto *dialog = new QFileDialog(m_parent, title, startFolder());
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (!extensions.isEmpty()) {
            dialog->setNameFilter(nameFilter(extensions));
        }
        return run(dialog);
    }

    QCoro::Task<std::optional<QString>> pickFolder(QString title) override
    {
        auto *dialog = new QFileDialog(m_parent, title, startFolder());
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        return run(dialog);
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

std::unique_ptr<FilePicker> FilePicker::desktop(QWidget *parent)
{
    return std::make_unique<DesktopFilePicker>(parent);
}

} // namespace plugins
