#include "export_destinations.h"

#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/export_file_writer.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "platform/app_folders.h"
#include "plugins/file_picker.h"
#include "plugins/share.h"
#include "vellum/messenger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>
#include <mutex>
#include <utility>

namespace app {

namespace {

// Outside the coroutines: GCC 12 cannot keep string literals in their frames.
const QString kNotAvailable = QStringLiteral("not_available");
const QString kNoPicker = QStringLiteral("No folder picker available");
const QString kPickerTitle = QStringLiteral("Choose a folder");

std::optional<QString> readText(ledger::LedgerBoxes &boxes, const QString &key)
{
    try {
        const ledger::BoxRead value = boxes.get(ledger::LedgerBoxes::appBox, key);
        if (value.kind == ledger::BoxRead::Kind::Text) {
            return value.text;
        }
    } catch (...) {
        // A closed box or an unreadable value reads as none.
    }
    return std::nullopt;
}

bool shown(const ExportDelivery &delivery)
{
    return !delivery.stillShown || delivery.stillShown();
}

void tell(const ExportDelivery &delivery, const QString &text)
{
    if (delivery.messages) {
        delivery.messages->show(text);
    }
}

} // namespace

ExportSettings ExportSettings::read(ledger::LedgerBoxes *boxes)
{
    ExportSettings settings;
    if (!boxes) {
        return settings;
    }
    if (auto location = readText(*boxes, locationKey); location && !location->trimmed().isEmpty()) {
        settings.location = std::move(location);
    }
    if (auto preference = readText(*boxes, preferenceKey)) {
        settings.preference = *preference;
    }
    return settings;
}

ExportFolders ExportFolders::system()
{
    ExportFolders folders;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The desktop's Downloads folder, even before it exists; where it names
    // none, or the home folder itself, the usual one in the home folder.
    folders.downloads = !downloads.isEmpty() && QDir(downloads) != QDir(QDir::homePath())
                            ? downloads
                            : QDir::home().filePath(QStringLiteral("Downloads"));
    // In the user's own cache, never the temporary folder every user shares.
    folders.temporary =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QLatin1Char('/') + platform::AppFolders::companyName() + QLatin1Char('/') +
                        platform::AppFolders::productName() + QStringLiteral("/shared"));
    return folders;
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

namespace {

DialogRequest sheetRequest(const ExportSheetLabels &labels, const std::optional<QString> &location,
                           SchemeColors *colors)
{
    QVariantMap properties{
        {QStringLiteral("location"), location ? nativePath(*location) : QString()},
        {QStringLiteral("hasLocation"), location.has_value()},
        {QStringLiteral("savedLocationLabel"), labels.savedLocation},
        {QStringLiteral("shareLabel"), labels.share},
        {QStringLiteral("saveDirLabel"), labels.saveDir},
        {QStringLiteral("downloadsLabel"), labels.downloads},
        {QStringLiteral("cancelLabel"), labels.cancel},
    };
    if (colors) {
        properties.insert(QStringLiteral("colors"), QVariant::fromValue<QObject *>(colors));
    }
    return {KitDialog::ExportDestination, properties, true};
}

} // namespace

QCoro::Task<std::optional<QString>> chooseExportDestination(DialogHost &host,
                                                            ExportSheetLabels labels,
                                                            std::optional<QString> location,
                                                            SchemeColors *colors)
{
    // Calls are made before their awaits: g++ 12 can destroy temporaries of
    // a co_await expression twice.
    QCoro::Task<std::optional<QString>> opened =
        askDialog<QString>(host, sheetRequest(labels, location, colors));
    const QString destination = (co_await std::move(opened)).value_or(QString());
    if (destination == ExportDestination::share || destination == ExportDestination::saveDir ||
        destination == ExportDestination::downloads ||
        (destination == ExportDestination::savedLocation && location)) {
        co_return destination;
    }
    co_return std::nullopt;
}

ExportDelivery ExportDelivery::from(AppServices &services)
{
    ExportDelivery delivery;
    delivery.picker = services.filePicker();
    delivery.share = services.share();
    delivery.folders = services.exportFolders();
    delivery.messages = services.messages();
    return delivery;
}

namespace {

// One placing of an export file, shared by the flow and its work: the flow
// may stop waiting (a Cancel) while the work runs on to its end.
struct Placing
{
    enum class State
    {
        Open,
        Stopped,
        Placed
    };

    QString fileName;
    // Sealed before the write starts; read by the flow once the work ended.
    QString text;
    // Makes the folder and answers it; runs on the worker.
    std::function<QString()> folder;
    // Where the file went, once it did.
    QString madeFolder;
    QString path;

    // A stop and the file taking its place exclude each other: the first
    // wins. Answers whether the state is `to` now.
    bool settle(State to)
    {
        const std::lock_guard lock(mutex);
        if (state == State::Open) {
            state = to;
        }
        return state == to;
    }
    [[nodiscard]] bool stopped()
    {
        const std::lock_guard lock(mutex);
        return state == State::Stopped;
    }

private:
    std::mutex mutex;
    State state = State::Open;
};

struct Written
{
    QString folder;
    QString path;
};

// Seals the file when it is still to be sealed, then, on a worker, makes its
// folder and writes it there, unless the flow stopped waiting first.
QCoro::Task<void> sealAndWrite(std::function<QCoro::Task<QString>()> seal,
                               std::shared_ptr<Placing> placing)
{
    if (seal) {
        QCoro::Task<QString> sealing = seal();
        placing->text = co_await std::move(sealing);
    }
    if (placing->stopped()) {
        co_return;
    }
    QCoro::Task<Written> writing = ledger::CryptoUtils::onWorker(
        [placing, folder = placing->folder, name = placing->fileName, text = placing->text] {
            Written written;
            if (placing->stopped()) {
                return written;
            }
            written.folder = folder();
            written.path = writeExportFile(written.folder, name, text, [placing] {
                return placing->settle(Placing::State::Placed);
            });
            return written;
        });
    const Written written = co_await std::move(writing);
    placing->madeFolder = written.folder;
    placing->path = written.path;
}

// How placing a file ended.
struct Placed
{
    bool cancelled = false;
    // The write failed (ExportWriteError); other failures are thrown.
    bool writeFailed = false;
    QString writeFailure;
    QString folder;
    QString path;
};

// Seals the file when it is still to be sealed and writes it into the
// folder that folder() makes, off this thread and behind the file's wait.
// The file keeps its sealed text for a share that may follow.
QCoro::Task<Placed> placeFile(ExportFile &file, std::function<QString()> folder)
{
    auto placing = std::make_shared<Placing>();
    placing->fileName = file.fileName;
    placing->text = file.text;
    placing->folder = std::move(folder);
    QCoro::Task<void> work = sealAndWrite(std::exchange(file.seal, nullptr), placing);
    Placed placed;
    try {
        if (file.wait) {
            QCoro::Task<bool> waiting = file.wait(
                std::move(work), [placing] { return placing->settle(Placing::State::Stopped); });
            placed.cancelled = !co_await std::move(waiting);
        } else {
            co_await std::move(work);
        }
    } catch (const ExportWriteError &e) {
        placed.writeFailed = true;
        placed.writeFailure = e.message();
    }
    if (placed.cancelled) {
        co_return placed;
    }
    file.text = placing->text;
    placed.folder = placing->madeFolder;
    placed.path = placing->path;
    co_return placed;
}

} // namespace

QCoro::Task<plugins::ShareResult> shareExport(ExportDelivery delivery, ExportFile file)
{
    if (!delivery.share) {
        throw ledger::StateError(ExportMessages::sharingUnavailable);
    }
    // The copy for sharing: a failure here is not a destination's write
    // failure, so it ends the flow like any other.
    const QString temporary = delivery.folders.temporary;
    QCoro::Task<Placed> placing = placeFile(file, [temporary] {
        makePrivateFolder(temporary);
        return temporary;
    });
    const Placed copy = co_await std::move(placing);
    if (copy.writeFailed) {
        throw ledger::Error(copy.writeFailure);
    }
    if (copy.cancelled) {
        // Stopped before the share sheet: as if it was closed.
        co_return plugins::ShareResult::Dismissed;
    }
    const QString path = copy.path;
    QCoro::Task<plugins::ShareResult> sharing =
        delivery.share->shareFiles(QStringList{path}, file.shareText);
    std::optional<plugins::ShareResult> result;
    std::exception_ptr failure;
    bool unavailable = false;
    try {
        result = co_await std::move(sharing);
        unavailable = *result == plugins::ShareResult::Unavailable;
    } catch (const vellum::PlatformException &e) {
        // The desktop has no share service (or the host no plugin for it):
        // said plainly, not as the platform's error.
        unavailable = e.code() == kNotAvailable || e.isUnimplemented();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (unavailable || failure) {
        // The copy was only for the share: nothing is left behind in the cache.
        QFile::remove(path);
    }
    if (unavailable) {
        throw ledger::StateError(ExportMessages::sharingUnavailable);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

namespace {

// Shares the file; "Export cancelled" when the user closed the share sheet.
QCoro::Task<void> shareAndReport(ExportDelivery delivery, ExportFile file, bool announce)
{
    QCoro::Task<plugins::ShareResult> sharing = shareExport(delivery, file);
    const plugins::ShareResult result = co_await std::move(sharing);
    if (!shown(delivery)) {
        co_return;
    }
    switch (result) {
    case plugins::ShareResult::Success:
        if (announce && !file.sharedMessage.isEmpty()) {
            tell(delivery, file.sharedMessage);
        }
        break;
    case plugins::ShareResult::Dismissed:
        tell(delivery, ExportMessages::cancelled);
        break;
    case plugins::ShareResult::Unavailable:
        throw ledger::StateError(ExportMessages::sharingUnavailable);
    }
}

// Writes into the folder that folder() makes; on a failed write shows the
// destination's message and shares instead.
QCoro::Task<void> writeOrShare(ExportDelivery delivery, ExportFile file,
                               std::function<QString()> folder, QString failureMessage)
{
    QCoro::Task<Placed> placing = placeFile(file, std::move(folder));
    const Placed placed = co_await std::move(placing);
    if (!shown(delivery)) {
        co_return;
    }
    if (placed.cancelled) {
        tell(delivery, ExportMessages::cancelled);
        co_return;
    }
    if (!placed.writeFailed) {
        tell(delivery, ExportMessages::exportedTo + nativePath(placed.folder));
        co_return;
    }
    tell(delivery, failureMessage);
    QCoro::Task<void> sharing = shareAndReport(delivery, file, false);
    co_await std::move(sharing);
}

QCoro::Task<bool> mayWrite(ExportDelivery delivery)
{
    if (!delivery.storagePermission) {
        co_return true;
    }
    QCoro::Task<bool> asking = delivery.storagePermission();
    co_return co_await std::move(asking);
}

} // namespace

QCoro::Task<void> deliverExport(ExportDelivery delivery, QString destination,
                                std::optional<QString> location, ExportFile file)
{
    if (destination == ExportDestination::savedLocation) {
        if (!location) {
            co_return;
        }
        // Written into the stored folder as it is: no folder is made there.
        QCoro::Task<void> writing = writeOrShare(
            delivery, file, [folder = *location] { return folder; },
            ExportMessages::savedLocationFailed);
        co_await std::move(writing);
    } else if (destination == ExportDestination::share) {
        QCoro::Task<void> sharing = shareAndReport(delivery, file, true);
        co_await std::move(sharing);
    } else if (destination == ExportDestination::saveDir ||
               destination == ExportDestination::downloads) {
        QCoro::Task<bool> asking = mayWrite(delivery);
        const bool allowed = co_await std::move(asking);
        if (!shown(delivery)) {
            co_return;
        }
        if (!allowed) {
            tell(delivery, ExportMessages::permissionRefused);
            QCoro::Task<void> sharing = shareAndReport(delivery, file, false);
            co_await std::move(sharing);
            co_return;
        }
        QString parent;
        QString failureMessage;
        if (destination == ExportDestination::saveDir) {
            if (!delivery.picker) {
                throw ledger::StateError(kNoPicker);
            }
            QCoro::Task<std::optional<QString>> picking = delivery.picker->pickFolder(kPickerTitle);
            const std::optional<QString> picked = co_await std::move(picking);
            if (!shown(delivery)) {
                co_return;
            }
            if (!picked || picked->isEmpty()) {
                tell(delivery, ExportMessages::cancelled);
                co_return;
            }
            parent = *picked;
            failureMessage = ExportMessages::folderFailed;
        } else {
            parent = delivery.folders.downloads;
            failureMessage = ExportMessages::downloadsFailed;
        }
        // Sealed once the folder is known, and nothing made before; Downloads
        // is made when it is missing, as file managers and browsers do.
        const bool downloads = destination == ExportDestination::downloads;
        QCoro::Task<void> writing = writeOrShare(
            delivery, file,
            [parent, downloads] {
                if (downloads) {
                    makeFolder(parent);
                }
                return makeExportFolder(parent);
            },
            failureMessage);
        co_await std::move(writing);
    }
}

} // namespace app
