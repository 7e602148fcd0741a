// The all-accounts import: a plain list or a sealed export, with the
// questions before anything on the device is replaced.

#include "account_overview_page_actions.h"
#include "accounts/dialogs/choice_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/overview_actions_support.h"
#include "accounts/dialogs/work_progress.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/utf8_text.h"
#include "plugins/file_picker.h"

#include <QDir>
#include <QFile>

namespace app {

using ledger::Json;

namespace {

QString countOf(int count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// The accounts list of an import text: its length (-1: the text holds no
// list) and, for a list of exactly one account, that account.
struct AccountsList
{
    // Zero is a real, empty list and still leads to the replacement question; a negative count
    // skips it in replacementGoesAhead.
    int count = -1;
    std::optional<Json> single;
};

// Lets no parse error out: a text that is not JSON, or has no accounts array, keeps the count of
// -1. A list holding one object gives count 1 and single, while a list holding just the number 5
// gives count 1 without single.
AccountsList accountsListOf(const QString &text)
{
    AccountsList list;
    try {
        const Json document = ledger::json::parse(text);
        const Json &accounts = ledger::json::member(document, "accounts");
        if (accounts.is_array()) {
            list.count = int(accounts.size());
            if (list.count == 1 && accounts.front().is_object()) {
                list.single = accounts.front();
            }
        }
    } catch (...) {
    }
    return list;
}

} // namespace

// One import: whether the page is still there, and what the user already
// agreed to.
struct AccountOverviewPageActions::ImportRun
{
    QPointer<AccountOverviewPageActions> page;
    QPointer<AppServices> services;
    // Kept for the whole run, because _importAccounts may call replaceAll a second time and a user
    // who agreed once is not asked again.
    bool replacementConfirmed = false;

    [[nodiscard]] bool alive() const { return page && services && services->providers(); }
    // An import writes as soon as it starts: its spinner offers no Cancel.
    QCoro::Task<void> awaitImport(QCoro::Task<void> importing)
    {
        WorkProgress progress;
        progress.label = importingLabel;
        progress.colors = homeColorsOf(services);
        // The import goes on even if the page has closed by now, so the delay falls back to the
        // default instead of reading a member of a destroyed page.
        progress.delayMs = page ? page->m_progressDelayMs : WorkProgress::defaultDelayMs;
        progress.cancellable = false;
        QCoro::Task<bool> waiting = awaitWork(dialogs(), std::move(importing), std::move(progress));
        co_await std::move(waiting);
    }
    [[nodiscard]] ledger::AccountsStore &store() const
    {
        // Neither this nor dialogs() tests the pointers, so alive() must have been checked since
        // the last wait before either is called.
        return services->providers()->accountsStore();
    }
    [[nodiscard]] DialogHost &dialogs() const { return *services->dialogs(); }
    void show(const QString &text) const
    {
        // Does nothing once the page is gone, so callers can report an outcome without testing
        // first.
        if (alive()) {
            services->messages()->show(text);
        }
    }
};

// Runs on a worker thread, so it uses nothing of the page. Each failure is thrown with a text fit
// for the user: a file that does not open, a read that breaks off, and bytes that are not UTF-8.
QString AccountOverviewPageActions::readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ledger::Error(QStringLiteral("Cannot read %1: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so a partly read file shows only here.
    if (file.error() != QFileDevice::NoError) {
        throw ledger::Error(QStringLiteral("Cannot read %1: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    // A lenient decoder would put replacement characters in place of bad bytes, and account names
    // or notes would be imported damaged without a word.
    std::optional<QString> text = ledger::decodeUtf8Strict(bytes);
    if (!text) {
        throw ledger::FormatError(QStringLiteral("The file is not valid UTF-8 text"));
    }
    return *text;
}

// Looks only at which keys are there, not at their types or contents; a malformed envelope is
// found out when it is opened.
bool AccountOverviewPageActions::isEnvelope(const Json &document)
{
    return document.is_object() && document.contains("salt") && document.contains("iv") &&
           document.contains("ciphertext");
}

QString AccountOverviewPageActions::singleImportSummary(const Json &account, const QString &mode)
{
    const Json &name = ledger::json::member(account, "name");
    const QString shownName = name.is_string() ? ledger::json::qstring(name.get<std::string>())
                                               : QStringLiteral("Unnamed account");
    const Json &entries =
        ledger::json::member(ledger::json::member(account, "state"), "transactions");
    int count = 0;
    double total = 0;
    if (entries.is_array()) {
        count = int(entries.size());
        for (const Json &entry : entries) {
            // An entry without a readable amount counts as a transaction but adds nothing: three
            // entries, two of them with 10 and 2.5, show as 3 transactions and a total of 12.50.
            if (const auto amount =
                    ledger::json::numberAsDouble(ledger::json::member(entry, "amount"))) {
                total += *amount;
            }
        }
    }
    // All four values go into one arg() call, which fills the places in a single pass. With
    // chained calls, an account name containing "%2" would itself be filled in.
    return QStringLiteral(
               "Import account \"%1\"?\nTransactions: %2\nTotal amount: %3\n\nImport mode: %4")
        .arg(shownName, QString::number(count), QString::number(total, 'f', 2), mode);
}

// With 3 on the device and 1 in the file it reads "3 accounts on this device will be replaced by
// the 1 account in this file".
QString AccountOverviewPageActions::replacementQuestion(int onDevice, int inFile)
{
    return QStringLiteral("%1 on this device will be replaced by the %2 in this file")
        .arg(countOf(onDevice, "account", "accounts"), countOf(inFile, "account", "accounts"));
}

// Returns true when the replacement may go ahead: agreed to earlier in this run, nothing on the
// device to lose, or confirmed now. A page that closes during a wait counts as a no.
QCoro::Task<bool> AccountOverviewPageActions::confirmReplacement(ImportRun &run, int inFile)
{
    if (run.replacementConfirmed) {
        co_return true;
    }
    // The count of a loaded list.
    co_await run.store().whenStarted();
    if (!run.alive()) {
        co_return false;
    }
    const int onDevice = int(run.store().accounts().size());
    // No question is needed here, and replacementConfirmed stays false, so a later call in the
    // same run counts the accounts afresh.
    if (onDevice == 0) {
        co_return true;
    }
    bool confirmed = false;
    co_await showThemedConfirmDeleteDialog(
        run.dialogs(), replacementQuestion(onDevice, inFile), [&confirmed] { confirmed = true; },
        run.services->homeColors(), replaceTitle, replaceButtonText);
    run.replacementConfirmed = confirmed && run.alive();
    co_return run.replacementConfirmed;
}

// A negative inFile means there is no replacement to ask about, and only the page is tested. A
// refusal is reported here, so callers just end.
QCoro::Task<bool> AccountOverviewPageActions::replacementGoesAhead(ImportRun &run, int inFile)
{
    if (inFile >= 0) {
        const bool confirmed = co_await confirmReplacement(run, inFile);
        if (!confirmed) {
            run.show(importCancelled);
            co_return false;
        }
    }
    co_return run.alive();
}

QCoro::Task<AccountOverviewPageActions::Outcome>
AccountOverviewPageActions::replaceAll(ImportRun &run, QString text)
{
    // Only a list that reads replaces anything; other texts fail in the store
    // with their own error and change nothing.
    QCoro::Task<AccountsList> reading =
        ledger::CryptoUtils::onWorker([text] { return accountsListOf(text); });
    const AccountsList list = co_await std::move(reading);
    if (!run.alive()) {
        co_return Outcome::Ended;
    }
    const bool goesAhead = co_await replacementGoesAhead(run, list.count);
    if (!goesAhead) {
        co_return Outcome::Ended;
    }
    // The text is given up here. The caller passed a copy, so _importAccounts still holds the
    // whole text if this fails and a second attempt follows.
    QCoro::Task<void> importing = run.awaitImport(run.store().importAccounts(std::move(text)));
    co_await std::move(importing);
    co_return Outcome::Imported;
}

// A sealed export, opened: its text and its accounts list.
struct AccountOverviewPageActions::OpenedExport
{
    QString plaintext;
    AccountsList list;
};

// An empty result means the run is over and the user has been told, unless the page is gone; the
// caller adds no message of its own.
QCoro::Task<std::optional<AccountOverviewPageActions::OpenedExport>>
AccountOverviewPageActions::openSealedExport(ImportRun &run, QString text)
{
    const std::optional<QString> passphrase =
        co_await promptForPassphrase(run.dialogs(), PassphrasePrompts::importMessage, false,
                                     PassphrasePrompts::importTitle, run.services->homeColors());
    if (!run.alive()) {
        co_return std::nullopt;
    }
    if (!passphrase) {
        run.show(importCancelled);
        co_return std::nullopt;
    }
    // Opening and reading the list run on a worker; nothing is written yet,
    // so the wait can be cancelled.
    std::optional<OpenedExport> opened;
    bool wrongPassphrase = false;
    try {
        WorkProgress progress;
        progress.label = openingLabel;
        progress.colors = homeColorsOf(run.services);
        progress.delayMs = m_progressDelayMs;
        QCoro::Task<std::optional<OpenedExport>> opening = awaitWithProgress(
            run.dialogs(), ledger::CryptoUtils::onWorker([text, passphrase = *passphrase] {
                OpenedExport result;
                result.plaintext = ledger::CryptoUtils::openEnvelope(text, passphrase);
                // Reading the list cannot fail the opening: a decrypted text without a list gets
                // count -1 and is not mistaken for a wrong passphrase.
                result.list = accountsListOf(result.plaintext);
                return result;
            }),
            std::move(progress));
        opened = co_await std::move(opening);
    } catch (...) {
        // Every exception from the opening lands here, so a damaged envelope is reported in the
        // same words as a wrong passphrase.
        wrongPassphrase = true;
    }
    if (!run.alive()) {
        co_return std::nullopt;
    }
    if (wrongPassphrase) {
        run.show(invalidPassphrase);
        co_return std::nullopt;
    }
    // Empty without an exception means the wait was cancelled. This comes after the passphrase
    // test because opened is empty in both cases.
    if (!opened) {
        run.show(importCancelled);
        co_return std::nullopt;
    }
    co_return opened;
}

// Returns true when the import has been dealt with here, whether done, cancelled or failed, and
// false only when the questions themselves could not be asked. The caller must stop on true, or
// the file would be imported a second time.
QCoro::Task<bool> AccountOverviewPageActions::importChosenMode(ImportRun &run, Json &single)
{
    try {
        DialogRequest sheet;
        sheet.kind = DialogKind::ImportMode;
        sheet.properties.insert(QStringLiteral("colors"), homeColorsOf(run.services));
        QCoro::Task<QVariant> choosing = run.dialogs().open(std::move(sheet));
        const QVariant chosen = co_await std::move(choosing);
        if (!run.alive()) {
            co_return true;
        }
        const ImportChoice choice = importChoiceOf(chosen);
        if (choice == ImportChoice::Cancel) {
            run.show(importCancelled);
            co_return true;
        }
        // The store and the confirmation take the mode as text.
        const QString mode = importModeText(choice);
        DialogRequest confirmation;
        confirmation.kind = DialogKind::ImportConfirm;
        confirmation.properties.insert(QStringLiteral("colors"), homeColorsOf(run.services));
        // The summary is built before single is moved into the store, and from the same mode text
        // the store gets, so the user confirms exactly the mode that is applied.
        confirmation.properties.insert(QStringLiteral("message"),
                                       singleImportSummary(single, mode));
        QCoro::Task<QVariant> confirming = run.dialogs().open(std::move(confirmation));
        const QVariant answer = co_await std::move(confirming);
        if (!run.alive()) {
            co_return true;
        }
        if (importConfirmationOf(answer) != ImportConfirmation::Import) {
            run.show(importCancelled);
            co_return true;
        }
        // The chosen mode is final: a failure is reported, never replaced
        // by another kind of import.
        QString failure;
        bool failed = false;
        // This inner try keeps a failed import away from the outer catch, which would return false
        // and let the caller import the whole file after it.
        try {
            QCoro::Task<void> importing =
                // Moved, not copied: a large list is not copied on this thread.
                run.awaitImport(run.store().importSingleAccountJson(std::move(single), mode));
            co_await std::move(importing);
        } catch (...) {
            failed = true;
            failure = errorTextForView(std::current_exception());
        }
        if (!run.alive()) {
            co_return true;
        }
        run.show(failed ? importFailedPrefix + failure : singleImportSucceeded);
        co_return true;
    } catch (...) {
        // The choice could not be asked: the whole file is imported instead.
    }
    co_return false;
}

QCoro::Task<AccountOverviewPageActions::Outcome>
AccountOverviewPageActions::importEnvelope(ImportRun &run, QString text)
{
    if (!run.alive()) {
        co_return Outcome::Ended;
    }
    QCoro::Task<std::optional<OpenedExport>> opening = openSealedExport(run, std::move(text));
    std::optional<OpenedExport> opened = co_await std::move(opening);
    if (!opened) {
        co_return Outcome::Ended;
    }
    const QString &plaintext = opened->plaintext;

    // A list of exactly one account lets the user choose how it comes in.
    AccountsList &list = opened->list;
    std::optional<Json> &single = list.single;
    if (single) {
        QCoro::Task<bool> choosing = importChosenMode(run, *single);
        const bool ended = co_await std::move(choosing);
        // Ended rather than Imported even after a success, because importChosenMode has shown its
        // own message and _importAccounts would add a second one.
        if (ended || !run.alive()) {
            co_return Outcome::Ended;
        }
    }

    // Any list but one account replaces the device's whole list.
    const bool goesAhead = co_await replacementGoesAhead(run, list.count != 1 ? list.count : -1);
    if (!goesAhead) {
        co_return Outcome::Ended;
    }
    // Opened once above: the store takes the plaintext.
    QCoro::Task<void> importing = run.awaitImport(run.store().importOpenedExport(plaintext));
    co_await std::move(importing);
    co_return Outcome::Imported;
}

// Picks a file, reads it on a worker and sends it down one of two paths: a sealed export to
// importEnvelope, anything else to replaceAll. An exception from either path leads to one plain
// attempt with the same text; an exception from that attempt, or from the reading, becomes the
// failure message at the end.
QCoro::Task<void> AccountOverviewPageActions::_importAccounts()
{
    // Lives in this coroutine's frame until the import ends, which is why the helpers can hold it
    // by reference across their own waits.
    ImportRun run{this, m_services};
    if (!run.alive()) {
        co_return;
    }
    bool failed = false;
    QString failure;
    try {
        const QStringList extensions{QStringLiteral("json")};
        const std::optional<QString> path = co_await m_services->filePicker()->pickFile(
            QStringLiteral("Import Accounts"), extensions);
        // Closing the file picker ends the import without a message, unlike the later cancels.
        if (!run.alive() || !path) {
            co_return;
        }
        struct Read
        {
            QString text;
            bool envelope = false;
        };
        // Reading and parsing a large file run on a worker.
        WorkProgress progress;
        progress.label = readingLabel;
        progress.colors = homeColorsOf(run.services);
        progress.delayMs = m_progressDelayMs;
        QCoro::Task<std::optional<Read>> reading =
            awaitWithProgress(run.dialogs(), ledger::CryptoUtils::onWorker([path = *path] {
                                  Read read;
                                  read.text = readUtf8File(path);
                                  // A text that does not parse is simply no envelope. It goes on
                                  // to replaceAll, where the store reports what is wrong with it,
                                  // while an error from readUtf8File above is not caught here.
                                  try {
                                      read.envelope = isEnvelope(ledger::json::parse(read.text));
                                  } catch (...) {
                                  }
                                  return read;
                              }),
                              std::move(progress));
        const std::optional<Read> file = co_await std::move(reading);
        if (!run.alive()) {
            co_return;
        }
        // No value and no exception means the user cancelled the wait while the file was being
        // read.
        if (!file) {
            run.show(importCancelled);
            co_return;
        }
        const QString &text = file->text;

        Outcome outcome = Outcome::Ended;
        // C++ does not allow co_await inside a catch block, so the handler only sets this flag and
        // the second attempt runs after it.
        bool retry = false;
        try {
            if (file->envelope) {
                outcome = co_await importEnvelope(run, text);
            } else {
                outcome = co_await replaceAll(run, text);
            }
        } catch (...) {
            retry = true;
        }
        if (retry) {
            // A file that is not a one-account list gets one more plain import.
            if (!run.alive()) {
                co_return;
            }
            // Works on the text as read from the file, not on a decrypted one. Nothing around it
            // catches a second failure, so that one reaches the outer catch and its text is shown.
            outcome = co_await replaceAll(run, text);
        }
        // Ended needs no message here: the step that stopped the run has already shown one, or the
        // page is gone.
        if (outcome == Outcome::Imported) {
            run.show(importSucceeded);
        }
    } catch (...) {
        failed = true;
        failure = errorTextForView(std::current_exception());
    }
    if (failed) {
        run.show(importFailedPrefix + failure);
    }
}

} // namespace app
