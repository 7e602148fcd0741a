// The overview page's data flows that its settings dialog starts: deleting
// everything (the cloud account, the local data and the sign-in), and the
// all-accounts export and import. They run in the overview's context, not
// the dialog's: they go on when the settings dialog closes and end quietly
// once this object (the page's) is gone.
#pragma once

#include "ledger/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

class AppServices;

// Closes a dialog that a flow opened without awaiting it (the spinner): the
// dialog listens for closeRequested().
class DialogCloser : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    void close() { emit closeRequested(); }

signals:
    void closeRequested();
};

class AccountOverviewPageActions : public QObject
{
    Q_OBJECT
public:
    // Texts of the flows.
    static inline const QString deleteTitle = QStringLiteral("Delete Everything?");
    static inline const QString deleteButtonText = QStringLiteral("Wipe everything");
    static inline const QString deleteMessage = QStringLiteral(
        "This will permanently delete your Firebase account (UID), cloud backup, and storage "
        "files for this account, and wipe all local app data on this device. This cannot be "
        "undone.");
    static inline const QString deleteSucceeded = QStringLiteral("Everything deleted successfully");
    static inline const QString deleteFailed = QStringLiteral("Account deletion failed");
    static inline const QString signOutAfterDeleteFailed =
        QStringLiteral("Everything deleted; signing out failed: ");
    static inline const QString exportFailedPrefix = QStringLiteral("Failed to export accounts: ");
    static inline const QString exportShareText = QStringLiteral("Encrypted export: All Accounts");
    static inline const QString notLoaded = QStringLiteral("The stored accounts could not be read");
    static inline const QString noDeviceKey = QStringLiteral("The device key could not be set up");
    static inline const QString importFailedPrefix = QStringLiteral("Failed to import accounts: ");
    static inline const QString importCancelled = QStringLiteral("Import cancelled");
    static inline const QString importSucceeded = QStringLiteral("Accounts imported successfully");
    static inline const QString singleImportSucceeded =
        QStringLiteral("Account imported successfully");
    static inline const QString invalidPassphrase =
        QStringLiteral("Invalid passphrase for this file");
    static inline const QString replaceTitle = QStringLiteral("Replace All Accounts?");
    static inline const QString replaceButtonText = QStringLiteral("Replace");
    // What the spinner says while long work runs.
    static inline const QString sealingLabel = QStringLiteral("Encrypting the export…");
    static inline const QString readingLabel = QStringLiteral("Reading the file…");
    static inline const QString openingLabel = QStringLiteral("Decrypting the file…");
    static inline const QString importingLabel = QStringLiteral("Importing…");

    // The page's actions object for services: one per owner (the overview
    // page when given, else the services), made on first use.
    [[nodiscard]] static AccountOverviewPageActions *forPage(AppServices *services,
                                                             QObject *page = nullptr);

    explicit AccountOverviewPageActions(AppServices *services, QObject *parent = nullptr);

    // Opens the settings dialog (not awaited).
    void _showSettingsSheet();
    // Confirmation, then deleteMyAccount, the local wipe and the sign-out,
    // each only after the one before succeeded.
    QCoro::Task<void> _deleteCloudAccountNow();
    // All accounts, sealed under a passphrase the user chooses, to the
    // stored or chosen destination; only from a loaded list.
    QCoro::Task<void> _exportAccounts();
    QCoro::Task<void> _importAccounts();

    // "All Accounts_export.json".
    [[nodiscard]] static QString _allAccountsFileName();

    // The file's text: its bytes must be UTF-8 (an Error otherwise).
    [[nodiscard]] static QString readUtf8File(const QString &path);
    // An export envelope: a JSON object with "salt", "iv" and "ciphertext".
    [[nodiscard]] static bool isEnvelope(const ledger::Json &document);
    // The text of the one-account confirmation.
    [[nodiscard]] static QString singleImportSummary(const ledger::Json &account,
                                                     const QString &mode);
    // The question before a whole-list replacement.
    [[nodiscard]] static QString replacementQuestion(int onDevice, int inFile);

private:
    // Tests set how long work runs before its spinner shows
    // (account_overview_page_actions_testing.h).
    friend void setProgressDelayMsForTesting(AccountOverviewPageActions &actions, int ms);

    enum class Outcome
    {
        Ended,   // a message was shown or the page went away
        Imported // show the success message
    };
    struct ImportRun;
    struct OpenedExport;
    QCoro::Task<Outcome> importEnvelope(ImportRun &run, QString text);
    // Asks for the passphrase and opens the sealed text on a worker; none
    // when the import ends here (its message shown, or the page gone).
    QCoro::Task<std::optional<OpenedExport>> openSealedExport(ImportRun &run, QString text);
    // How a file's one account comes in: the mode sheet, the confirmation
    // and that import. True when the import ended here, whichever way; false
    // when the choice could not be asked (the whole file is imported then).
    QCoro::Task<bool> importChosenMode(ImportRun &run, ledger::Json &single);
    // Replaces every account with the file's, after asking when that would
    // drop accounts of the device.
    QCoro::Task<Outcome> replaceAll(ImportRun &run, QString text);
    // False when the user keeps the device's accounts.
    QCoro::Task<bool> confirmReplacement(ImportRun &run, int inFile);
    // Asks before a list of inFile accounts replaces the device's (below 0:
    // nothing to ask); false when the import ends here, cancelled or with
    // the page gone.
    QCoro::Task<bool> replacementGoesAhead(ImportRun &run, int inFile);

    QPointer<AppServices> m_services;
    int m_progressDelayMs = 300;
};

} // namespace app
