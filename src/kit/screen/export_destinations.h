// Where an export file goes: the stored choices in "appBox", the destination
// sheet, the folders, and carrying the file to the chosen destination with
// its messages. Shared by the single-account and the all-accounts export;
// each flow keeps its own order of steps, file name and error prefix.
#pragma once

#include "ledger/util/stored_keys.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ledger {
class LedgerBoxes;
}
namespace plugins {
class FilePicker;
class Share;
enum class ShareResult;
} // namespace plugins

namespace app {

class AppServices;
class DialogHost;
class MessageArea;
class SchemeColors;

// The destinations, as stored in "export_preference" and answered by the sheet.
namespace ExportDestination {
inline const QString ask = QStringLiteral("ask");
inline const QString savedLocation = QStringLiteral("saved_location");
inline const QString share = QStringLiteral("share");
inline const QString saveDir = QStringLiteral("save_dir");
inline const QString downloads = QStringLiteral("downloads");
} // namespace ExportDestination

// The stored choices. Nothing writes them; a value that is missing, not a
// text or unreadable counts as no location and "ask".
struct ExportSettings
{
    static inline const QString &locationKey = ledger::storedKeys::exportLocation;
    static inline const QString &preferenceKey = ledger::storedKeys::exportPreference;

    // A folder path; none when missing, blank or not a text.
    std::optional<QString> location;
    QString preference = ExportDestination::ask;

    // Never throws: without boxes, or with "appBox" closed, the defaults.
    [[nodiscard]] static ExportSettings read(ledger::LedgerBoxes *boxes);
};

// The folders exports are written to.
struct ExportFolders
{
    // The user's Downloads folder, where "Save to Downloads" makes its
    // "Ledgerwick" folder; made when it is missing.
    QString downloads;
    // The app's own temporary folder, owner-only: the copy handed to the
    // share service.
    QString temporary;

    [[nodiscard]] static ExportFolders system();
};

// A path as the user's system writes it.
[[nodiscard]] QString nativePath(const QString &path);

// The rows of the destination sheet (the two exports label the folder row
// differently).
struct ExportSheetLabels
{
    QString savedLocation = QStringLiteral("Save to Export Location");
    QString share = QStringLiteral("Share...");
    QString saveDir = QStringLiteral("Save to Drive/Folder");
    QString downloads = QStringLiteral("Save to Downloads");
    QString cancel = QStringLiteral("Cancel");
};

// Opens the destination sheet (ExportDestinationSheet) and answers the chosen
// destination, or none when it was cancelled or dismissed. The first row,
// "saved_location", is offered only with a location.
QCoro::Task<std::optional<QString>> chooseExportDestination(DialogHost &host,
                                                            ExportSheetLabels labels,
                                                            std::optional<QString> location,
                                                            SchemeColors *colors = nullptr);

// The messages of carrying a file to its destination.
struct ExportMessages
{
    static inline const QString cancelled = QStringLiteral("Export cancelled");
    static inline const QString exportedTo = QStringLiteral("Exported to: ");
    static inline const QString shared = QStringLiteral("Export shared successfully");
    static inline const QString savedLocationFailed =
        QStringLiteral("Failed to save to export location. Opening share sheet…");
    static inline const QString permissionRefused =
        QStringLiteral("Storage permission not granted. Opening share sheet…");
    static inline const QString folderFailed =
        QStringLiteral("Cannot save to that folder due to storage restrictions. Opening share "
                       "sheet…");
    // Where the desktop cannot share (Linux): the reason an export to
    // "Share..." ends with.
    static inline const QString sharingUnavailable =
        QStringLiteral("Sharing is not available on this desktop; save the file to a folder "
                       "instead");
    static inline const QString downloadsFailed =
        QStringLiteral("Cannot write to Internal Storage due to restrictions. Opening share "
                       "sheet…");
};

// What carrying an export needs.
struct ExportDelivery
{
    std::shared_ptr<plugins::FilePicker> picker;
    std::shared_ptr<plugins::Share> share;
    ExportFolders folders;
    // Whether files may be written; granted when empty. Any answer but true
    // is a refusal.
    std::function<QCoro::Task<bool>()> storagePermission;
    QPointer<MessageArea> messages;
    // Whether the flow's page is still shown; checked after every wait.
    // Always shown when empty.
    std::function<bool()> stillShown;

    // The picker, the share service, the folders and the messages of the app.
    [[nodiscard]] static ExportDelivery from(AppServices &services);
};

// Waits on an export file's work (its sealing and its write, which run on
// workers) behind a sign of life; answers false when the user cancelled.
// stop is what a Cancel asks: true when the work stopped before any file
// took its place (the work then runs to its end unwatched and writes
// nothing), false once the file is being put in place (the wait then goes on
// to the outcome of the write).
using ExportWait =
    std::function<QCoro::Task<bool>(QCoro::Task<void> work, std::function<bool()> stop)>;

// One export file.
struct ExportFile
{
    QString fileName;
    // The export, sealed.
    QString text;
    // The text handed to the share service with the file.
    QString shareText;
    // Shown after a share the user chose; nothing when empty.
    QString sharedMessage;
    // When set, seals the export in place of text: called once, only when
    // the destination is settled and just before the first write (a
    // destination or folder the user cancels costs no sealing).
    std::function<QCoro::Task<QString>()> seal;
    // Waits on the sealing and the write; when empty they are awaited as
    // they are, with no way to cancel them.
    ExportWait wait;
};

// Carries the file to the destination and shows the outcome; a file still
// to be sealed is sealed once the destination (and folder) is settled. The
// sealing, the folder made for the file and the write run off the calling
// thread, behind the file's wait; "Export cancelled" ends it when that wait
// is cancelled, and no file is left where it was to go. A write that
// fails at the chosen place falls back to sharing after its own message; a
// dismissed share shows "Export cancelled". Other failures (the sealing, the
// picker, a folder that cannot be made, the copy for sharing, the share
// service) reach the caller, which shows them with its own prefix. An
// unknown destination does nothing.
QCoro::Task<void> deliverExport(ExportDelivery delivery, QString destination,
                                std::optional<QString> location, ExportFile file);

// Seals the file if it is still to be sealed, writes it to the app's
// temporary folder (both off the calling thread, behind the file's wait) and
// hands it to the share service; answers how the share ended, and Dismissed
// when the wait was cancelled before the share. Failures reach the caller;
// where the desktop cannot share, as ExportMessages::sharingUnavailable. A
// share that fails removes the copy.
QCoro::Task<plugins::ShareResult> shareExport(ExportDelivery delivery, ExportFile file);

} // namespace app
