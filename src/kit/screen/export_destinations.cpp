#include "export_destinations.h"

#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/export_file_writer.h"
#include "ledger/storage/ledger_boxes.h"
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

QCoro::Task<plugins::ShareResult> shareExport(ExportDelivery delivery, ExportFile file)
{
    if (!delivery.share) {
        throw ledger::StateError(ExportMessages::sharingUnavailable);
    }
    // The copy for sharing: a failure here is not a destination's write
    // failure, so it ends the flow like any other.
    QString path;
    try {
        makePrivateFolder(delivery.folders.temporary);
        path = writeExportFile(delivery.folders.temporary, file.fileName, file.text);
    } catch (const ExportWriteError &e) {
        throw ledger::Error(e.message());
    }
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

// Writes into the folder; on a failed write shows the destination's message
// and shares instead. Answers whether the file was written there.
QCoro::Task<void> writeOrShare(ExportDelivery delivery, ExportFile file, QString folder,
                               QString shownFolder, QString failureMessage)
{
    bool written = false;
    try {
        writeExportFile(folder, file.fileName, file.text);
        written = true;
    } catch (const ExportWriteError &) {
    }
    if (!shown(delivery)) {
        co_return;
    }
    if (written) {
        tell(delivery, ExportMessages::exportedTo + shownFolder);
        co_return;
    }
    tell(delivery, failureMessage);
    QCoro::Task<void> sharing = shareAndReport(delivery, file, false);
    co_await std::move(sharing);
}

// Seals the file when it is still to be sealed; false when the user
// cancelled that (and "Export cancelled" is shown).
QCoro::Task<bool> sealBeforeWriting(const ExportDelivery &delivery, ExportFile &file)
{
    if (!file.seal) {
        co_return true;
    }
    const auto seal = std::exchange(file.seal, nullptr);
    QCoro::Task<std::optional<QString>> sealing = seal();
    std::optional<QString> text = co_await std::move(sealing);
    if (!text) {
        if (shown(delivery)) {
            tell(delivery, ExportMessages::cancelled);
        }
        co_return false;
    }
    file.text = std::move(*text);
    co_return shown(delivery);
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
        QCoro::Task<bool> sealing = sealBeforeWriting(delivery, file);
        if (!co_await std::move(sealing)) {
            co_return;
        }
        // Written into the stored folder as it is: no folder is made there.
        QCoro::Task<void> writing = writeOrShare(delivery, file, *location, nativePath(*location),
                                                 ExportMessages::savedLocationFailed);
        co_await std::move(writing);
    } else if (destination == ExportDestination::share) {
        QCoro::Task<bool> sealing = sealBeforeWriting(delivery, file);
        if (!co_await std::move(sealing)) {
            co_return;
        }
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
            QCoro::Task<bool> sealing = sealBeforeWriting(delivery, file);
            if (!co_await std::move(sealing)) {
                co_return;
            }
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
        // Sealed once the folder is known, and nothing made before.
        QCoro::Task<bool> sealing = sealBeforeWriting(delivery, file);
        if (!co_await std::move(sealing)) {
            co_return;
        }
        if (destination == ExportDestination::downloads) {
            // Made when it is missing, as file managers and browsers do.
            makeFolder(delivery.folders.downloads);
        }
        const QString folder = makeExportFolder(parent);
        QCoro::Task<void> writing =
            writeOrShare(delivery, file, folder, nativePath(folder), failureMessage);
        co_await std::move(writing);
    }
}

} // namespace app
