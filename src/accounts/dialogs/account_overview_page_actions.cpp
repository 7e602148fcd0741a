#include "account_overview_page_actions.h"

#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/work_progress.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/account_deletion_service.h"
#include "kit/services/auth_service.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/errors.h"
#include "ledger/util/export_utils.h"
#include "ledger/util/utf8_text.h"
#include "plugins/file_picker.h"
#include "plugins/firebase_core.h"

#include <QDir>
#include <QFile>

namespace app {

using ledger::Json;

namespace {

// Lets a dialog that nobody waits for run to its end; its errors are dropped.
QCoro::Task<void> detach(QCoro::Task<QVariant> dialog)
{
    co_await std::move(dialog);
}

// The shown text of an error of the cloud-function call: its own message.
std::optional<QString> cloudFunctionMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const plugins::FirebaseException &e) {
        if (e.service() == QLatin1String("functions")) {
            return e.message();
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The overview's colours for a dialog request: its dialogs match the page.
QVariant overviewColorsOf(const AppServices *services)
{
    return QVariant::fromValue<QObject *>(services ? services->overviewColors() : nullptr);
}

QString countOf(int count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// The accounts list of an import text: its length (-1: the text holds no
// list) and, for a list of exactly one account, that account.
struct AccountsList
{
    int count = -1;
    std::optional<Json> single;
};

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
    bool replacementConfirmed = false;

    [[nodiscard]] bool alive() const { return page && services && services->providers(); }
    // An import writes as soon as it starts: its spinner offers no Cancel.
    QCoro::Task<void> awaitImport(QCoro::Task<void> importing)
    {
        WorkProgress progress;
        progress.label = importingLabel;
        progress.colors = overviewColorsOf(services);
        progress.delayMs = page ? page->m_progressDelayMs : WorkProgress::defaultDelayMs;
        progress.cancellable = false;
        QCoro::Task<bool> waiting = awaitWork(dialogs(), std::move(importing), std::move(progress));
        co_await std::move(waiting);
    }
    [[nodiscard]] ledger::AccountsStore &store() const
    {
        return services->providers()->accountsStore();
    }
    [[nodiscard]] DialogHost &dialogs() const { return *services->dialogs(); }
    void show(const QString &text) const
    {
        if (alive()) {
            services->messages()->show(text);
        }
    }
};

AccountOverviewPageActions *AccountOverviewPageActions::forPage(AppServices *services,
                                                                QObject *page)
{
    QObject *owner = page ? page : static_cast<QObject *>(services);
    if (!owner) {
        return nullptr;
    }
    const auto existing =
        owner->findChildren<AccountOverviewPageActions *>(QString(), Qt::FindDirectChildrenOnly);
    for (AccountOverviewPageActions *actions : existing) {
        if (actions->m_services == services) {
            return actions;
        }
    }
    return new AccountOverviewPageActions(services, owner);
}

AccountOverviewPageActions::AccountOverviewPageActions(AppServices *services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void AccountOverviewPageActions::_showSettingsSheet()
{
    if (!m_services) {
        return;
    }
    DialogRequest request{DialogKind::OverviewSettings,
                          {{QStringLiteral("page"), QVariant::fromValue(parent())},
                           {QStringLiteral("colors"), overviewColorsOf(m_services)}},
                          true};
    startFlow(detach(m_services->dialogs()->open(std::move(request))));
}

// ---- Delete everything ----

QCoro::Task<void> AccountOverviewPageActions::_deleteCloudAccountNow()
{
    QPointer<AccountOverviewPageActions> page(this);
    QPointer<AppServices> services = m_services;
    if (!services || !services->providers()) {
        co_return;
    }
    QPointer<ProviderContainer> providers = services->providers();
    QPointer<MessageArea> messages = services->messages();

    bool confirmed = false;
    co_await showThemedConfirmDeleteDialog(
        *services->dialogs(), deleteMessage, [&confirmed] { confirmed = true; },
        services->overviewColors(), deleteTitle, deleteButtonText);
    if (!confirmed || !stillShown(page) || !services || !providers) {
        co_return;
    }

    // The spinner stays until the sequence ends; a tap outside does not close it.
    auto *spinner = new DialogCloser(this);
    DialogRequest progress;
    progress.kind = DialogKind::OverviewProgress;
    progress.properties.insert(QStringLiteral("closer"),
                               QVariant::fromValue(static_cast<QObject *>(spinner)));
    progress.properties.insert(QStringLiteral("colors"), overviewColorsOf(services));
    progress.barrierDismissible = false;
    startFlow(detach(services->dialogs()->open(std::move(progress))));

    enum class Step
    {
        CloudAccount,
        LocalData,
        SignIn
    } step = Step::CloudAccount;
    std::exception_ptr error;
    try {
        co_await AccountDeletionService().deleteMyAccount();
        if (!providers) {
            co_return;
        }
        step = Step::LocalData;
        co_await providers->accountsStore().wipeEverythingLocal();
        if (!providers) {
            co_return;
        }
        step = Step::SignIn;
        co_await providers->authService().signOut();
    } catch (...) {
        error = std::current_exception();
    }
    if (!stillShown(page)) {
        co_return;
    }
    spinner->close();
    spinner->deleteLater();
    if (!messages) {
        co_return;
    }
    if (!error) {
        messages->show(deleteSucceeded);
    } else if (step == Step::SignIn) {
        // The cloud account and the local data are gone; only the sign-in is left.
        messages->show(signOutAfterDeleteFailed + errorTextForView(error));
    } else if (const auto message = cloudFunctionMessage(error)) {
        messages->show(message->isEmpty() ? deleteFailed : *message);
    } else {
        messages->show(deleteFailed + QStringLiteral(": ") + errorTextForView(error));
    }
}

// ---- Export ----

QString AccountOverviewPageActions::_allAccountsFileName()
{
    return ledger::safeFileComponent(QStringLiteral("All Accounts"), QStringLiteral("Export")) +
           QStringLiteral("_export.json");
}

QCoro::Task<void> AccountOverviewPageActions::_exportAccounts()
{
    QPointer<AccountOverviewPageActions> page(this);
    QPointer<AppServices> services = m_services;
    const std::function<bool()> alive = [page, services] {
        return page && services && services->providers();
    };
    if (!alive()) {
        co_return;
    }
    QPointer<MessageArea> messages = services->messages();
    const ExportSettings settings = ExportSettings::read(services->boxes().get());

    bool failed = false;
    QString failure;
    try {
        // A list that is not loaded (or could not be read) would give a file
        // that, imported later, erases the accounts it lacks.
        QCoro::Task<void> starting = services->providers()->accountsStore().whenStarted();
        co_await std::move(starting);
        if (!alive()) {
            co_return;
        }
        switch (services->providers()->accountsStore().loadStatus()) {
        case ledger::AccountsStore::LoadStatus::Loaded:
            break;
        case ledger::AccountsStore::LoadStatus::KeyUnavailable:
            throw ledger::StateError(noDeviceKey);
        default: {
            const QString why = services->providers()->accountsStore().loadFailure();
            throw ledger::StateError(why.isEmpty() ? notLoaded
                                                   : notLoaded + QStringLiteral(": ") + why);
        }
        }

        QString destination = settings.preference;
        const std::optional<QString> location = settings.location;
        if (destination == ExportDestination::ask ||
            (destination == ExportDestination::savedLocation && !location)) {
            ExportSheetLabels labels;
            labels.saveDir = QStringLiteral("Save to directory (Drive/SAF)");
            QCoro::Task<std::optional<QString>> choosing = chooseExportDestination(
                *services->dialogs(), labels, location, services->overviewColors());
            const std::optional<QString> chosen = co_await std::move(choosing);
            if (!alive()) {
                co_return;
            }
            if (!chosen) {
                messages->show(ExportMessages::cancelled);
                co_return;
            }
            destination = *chosen;
        }

        QCoro::Task<std::optional<QString>> prompting =
            promptForPassphrase(*services->dialogs(), PassphrasePrompts::exportMessage, true,
                                PassphrasePrompts::exportTitle, services->overviewColors());
        const std::optional<QString> passphrase = co_await std::move(prompting);
        if (!alive()) {
            co_return;
        }
        if (!passphrase) {
            messages->show(ExportMessages::cancelled);
            co_return;
        }
        ExportDelivery delivery = ExportDelivery::from(*services);
        delivery.storagePermission = [] { return ledger::ensureExportStoragePermission(); };
        delivery.stillShown = alive;
        ExportFile file;
        file.fileName = _allAccountsFileName();
        file.shareText = exportShareText;
        // Sealed on a worker once the destination is settled, behind a spinner
        // whose Cancel ends the export (nothing is written before).
        WorkProgress progress;
        progress.label = sealingLabel;
        progress.colors = overviewColorsOf(services);
        progress.delayMs = m_progressDelayMs;
        file.seal = [services, passphrase = *passphrase,
                     progress]() -> QCoro::Task<std::optional<QString>> {
            QCoro::Task<QString> sealing =
                services->providers()->accountsStore().exportAccountsEncrypted(passphrase);
            return awaitWithProgress(*services->dialogs(), std::move(sealing), progress);
        };
        QCoro::Task<void> delivering =
            deliverExport(std::move(delivery), destination, location, std::move(file));
        co_await std::move(delivering);
    } catch (...) {
        failed = true;
        failure = errorTextForView(std::current_exception());
    }
    if (failed && alive() && messages) {
        messages->show(exportFailedPrefix + failure);
    }
}

// ---- Import ----

QString AccountOverviewPageActions::readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ledger::Error(QStringLiteral("Cannot read %1: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ledger::Error(QStringLiteral("Cannot read %1: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    std::optional<QString> text = ledger::decodeUtf8Strict(bytes);
    if (!text) {
        throw ledger::FormatError(QStringLiteral("The file is not valid UTF-8 text"));
    }
    return *text;
}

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
            if (const auto amount =
                    ledger::json::numberAsDouble(ledger::json::member(entry, "amount"))) {
                total += *amount;
            }
        }
    }
    return QStringLiteral(
               "Import account \"%1\"?\nTransactions: %2\nTotal amount: %3\n\nImport mode: %4")
        .arg(shownName, QString::number(count), QString::number(total, 'f', 2), mode);
}

QString AccountOverviewPageActions::replacementQuestion(int onDevice, int inFile)
{
    return QStringLiteral("%1 on this device will be replaced by the %2 in this file")
        .arg(countOf(onDevice, "account", "accounts"), countOf(inFile, "account", "accounts"));
}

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
    if (onDevice == 0) {
        co_return true;
    }
    bool confirmed = false;
    co_await showThemedConfirmDeleteDialog(
        run.dialogs(), replacementQuestion(onDevice, inFile), [&confirmed] { confirmed = true; },
        run.services->overviewColors(), replaceTitle, replaceButtonText);
    run.replacementConfirmed = confirmed && run.alive();
    co_return run.replacementConfirmed;
}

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
    QCoro::Task<void> importing = run.awaitImport(run.store().importAccounts(std::move(text)));
    co_await std::move(importing);
    co_return Outcome::Imported;
}

QCoro::Task<AccountOverviewPageActions::Outcome>
AccountOverviewPageActions::importEnvelope(ImportRun &run, QString text)
{
    if (!run.alive()) {
        co_return Outcome::Ended;
    }
    const std::optional<QString> passphrase = co_await promptForPassphrase(
        run.dialogs(), PassphrasePrompts::importMessage, false, PassphrasePrompts::importTitle,
        run.services->overviewColors());
    if (!run.alive()) {
        co_return Outcome::Ended;
    }
    if (!passphrase) {
        run.show(importCancelled);
        co_return Outcome::Ended;
    }
    struct Opened
    {
        QString plaintext;
        AccountsList list;
    };
    // Opening and reading the list run on a worker; nothing is written yet,
    // so the wait can be cancelled.
    std::optional<Opened> opened;
    bool wrongPassphrase = false;
    try {
        WorkProgress progress;
        progress.label = openingLabel;
        progress.colors = overviewColorsOf(run.services);
        progress.delayMs = m_progressDelayMs;
        QCoro::Task<std::optional<Opened>> opening = awaitWithProgress(
            run.dialogs(), ledger::CryptoUtils::onWorker([text, passphrase = *passphrase] {
                Opened result;
                result.plaintext = ledger::CryptoUtils::openEnvelope(text, passphrase);
                result.list = accountsListOf(result.plaintext);
                return result;
            }),
            std::move(progress));
        opened = co_await std::move(opening);
    } catch (...) {
        wrongPassphrase = true;
    }
    if (!run.alive()) {
        co_return Outcome::Ended;
    }
    if (wrongPassphrase) {
        run.show(invalidPassphrase);
        co_return Outcome::Ended;
    }
    if (!opened) {
        run.show(importCancelled);
        co_return Outcome::Ended;
    }
    const QString &plaintext = opened->plaintext;

    // A list of exactly one account lets the user choose how it comes in.
    AccountsList &list = opened->list;
    std::optional<Json> &single = list.single;
    if (single) {
        try {
            DialogRequest sheet;
            sheet.kind = DialogKind::ImportMode;
            sheet.properties.insert(QStringLiteral("colors"), overviewColorsOf(run.services));
            // The sheet answers "merge", "add_new" or "replace".
            QCoro::Task<std::optional<QString>> choosing =
                askDialog<QString>(run.dialogs(), std::move(sheet));
            const std::optional<QString> chosen = co_await std::move(choosing);
            if (!run.alive()) {
                co_return Outcome::Ended;
            }
            if (!chosen) {
                run.show(importCancelled);
                co_return Outcome::Ended;
            }
            const QString mode = *chosen;
            DialogRequest confirmation;
            confirmation.kind = DialogKind::ImportConfirm;
            confirmation.properties.insert(QStringLiteral("colors"),
                                           overviewColorsOf(run.services));
            confirmation.properties.insert(QStringLiteral("message"),
                                           singleImportSummary(*single, mode));
            QCoro::Task<std::optional<bool>> confirming =
                askDialog<bool>(run.dialogs(), std::move(confirmation));
            const std::optional<bool> answer = co_await std::move(confirming);
            if (!run.alive()) {
                co_return Outcome::Ended;
            }
            if (!answer.value_or(false)) {
                run.show(importCancelled);
                co_return Outcome::Ended;
            }
            // The chosen mode is final: a failure is reported, never replaced
            // by another kind of import.
            QString failure;
            bool failed = false;
            try {
                QCoro::Task<void> importing =
                    // Moved, not copied: a large list is not copied on this thread.
                    run.awaitImport(run.store().importSingleAccountJson(std::move(*single), mode));
                co_await std::move(importing);
            } catch (...) {
                failed = true;
                failure = errorTextForView(std::current_exception());
            }
            if (!run.alive()) {
                co_return Outcome::Ended;
            }
            run.show(failed ? importFailedPrefix + failure : singleImportSucceeded);
            co_return Outcome::Ended;
        } catch (...) {
            // The choice could not be asked: the whole file is imported below.
        }
        if (!run.alive()) {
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

QCoro::Task<void> AccountOverviewPageActions::_importAccounts()
{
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
        progress.colors = overviewColorsOf(run.services);
        progress.delayMs = m_progressDelayMs;
        QCoro::Task<std::optional<Read>> reading =
            awaitWithProgress(run.dialogs(), ledger::CryptoUtils::onWorker([path = *path] {
                                  Read read;
                                  read.text = readUtf8File(path);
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
        if (!file) {
            run.show(importCancelled);
            co_return;
        }
        const QString &text = file->text;

        Outcome outcome = Outcome::Ended;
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
            outcome = co_await replaceAll(run, text);
        }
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
