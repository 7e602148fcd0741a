// The all-accounts export: from a loaded list only, sealed under a
// passphrase, to the stored or chosen destination.

#include "account_overview_page_actions.h"
#include "accounts/dialogs/overview_actions_support.h"
#include "accounts/dialogs/work_progress.h"
#include "kit/screen/app_services.h"
#include "kit/screen/export_destinations.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/errors.h"
#include "ledger/util/export_utils.h"

namespace app {

namespace {

using Actions = AccountOverviewPageActions;

// Throws unless the list is loaded, saying why it is not.
void requireLoadedList(const ledger::AccountsStore &store)
{
    // Any state but Loaded throws, also one added to the enum later. A missing key has its own
    // text; the others add the store's reason when there is one, after a colon.
    switch (store.loadStatus()) {
    case ledger::AccountsStore::LoadStatus::Loaded:
        break;
    case ledger::AccountsStore::LoadStatus::KeyUnavailable:
        throw ledger::StateError(Actions::noDeviceKey);
    default: {
        const QString why = store.loadFailure();
        throw ledger::StateError(why.isEmpty() ? Actions::notLoaded
                                               : Actions::notLoaded + QStringLiteral(": ") + why);
    }
    }
}

// The export file of all accounts, still to be sealed.
ExportFile allAccountsFile(QPointer<AppServices> services, QString passphrase, int delayMs)
{
    ExportFile file;
    file.fileName = Actions::_allAccountsFileName();
    file.shareText = Actions::exportShareText;
    // Sealed and written on workers once the destination is settled, behind
    // a spinner whose Cancel ends the export until the file takes its place.
    file.seal = [services, passphrase = std::move(passphrase)]() -> QCoro::Task<QString> {
        // Runs only when the delivery calls seal, so the store is asked for the export at that
        // point and not when this ExportFile is built. The passphrase is moved into the closure to
        // last until then.
        return services->providers()->accountsStore().exportAccountsEncrypted(passphrase);
    };
    WorkProgress progress;
    progress.label = Actions::sealingLabel;
    progress.colors = homeColorsOf(services);
    progress.delayMs = delayMs;
    file.wait =
        exportWaitWithProgress(services ? services->dialogs() : nullptr, std::move(progress));
    return file;
}

} // namespace

QString AccountOverviewPageActions::_allAccountsFileName()
{
    return ledger::safeFileComponent(QStringLiteral("All Accounts"), QStringLiteral("Export")) +
           QStringLiteral("_export.json");
}

// Settles everything that can stop the export before any file is made: the list must be loaded,
// then the destination is chosen, then the passphrase is entered, and only then does the delivery
// start. A cancelled question returns from inside the try block with its own message; errors are
// collected in failure and shown at the end.
QCoro::Task<void> AccountOverviewPageActions::_exportAccounts()
{
    QPointer<AccountOverviewPageActions> page(this);
    QPointer<AppServices> services = m_services;
    // One test for the page, the services and the container. It is repeated after each wait, since
    // any of them can go away meanwhile, and it captures QPointers so that it can still be called
    // when they have.
    const std::function<bool()> alive = [page, services] {
        return page && services && services->providers();
    };
    if (!alive()) {
        co_return;
    }
    QPointer<MessageArea> messages = services->messages();
    // Read once, before the first wait: a setting changed while the questions are open does not
    // affect this export.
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
        // The exception lands in the catch below, so the user reads the reason without having been
        // asked for a destination or a passphrase.
        requireLoadedList(services->providers()->accountsStore());

        QString destination = settings.preference;
        const std::optional<QString> location = settings.location;
        // A preference for the saved location without a stored one asks as well. With a stored
        // location, or with another fixed preference, the sheet is skipped.
        if (destination == ExportDestination::ask ||
            (destination == ExportDestination::savedLocation && !location)) {
            ExportSheetLabels labels;
            labels.saveDir = QStringLiteral("Save to directory (Drive/SAF)");
            QCoro::Task<std::optional<QString>> choosing = chooseExportDestination(
                *services->dialogs(), labels, location, services->homeColors());
            const std::optional<QString> chosen = co_await std::move(choosing);
            if (!alive()) {
                co_return;
            }
            if (!chosen) {
                messages->show(ExportMessages::cancelled);
                co_return;
            }
            // Only the destination comes from the sheet; location stays as the settings had it at
            // the start, and both go to the delivery.
            destination = *chosen;
        }

        QCoro::Task<std::optional<QString>> prompting =
            promptForPassphrase(*services->dialogs(), PassphrasePrompts::exportMessage, true,
                                PassphrasePrompts::exportTitle, services->homeColors());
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
        // The delivery has waits of its own, so it gets the same test to run between them.
        delivery.stillShown = alive;
        // Reading m_progressDelayMs needs the page, which holds here because alive() was tested
        // after the last wait.
        ExportFile file = allAccountsFile(services, *passphrase, m_progressDelayMs);
        QCoro::Task<void> delivering =
            deliverExport(std::move(delivery), destination, location, std::move(file));
        co_await std::move(delivering);
    } catch (...) {
        failed = true;
        failure = errorTextForView(std::current_exception());
    }
    // With the page gone there is nobody to tell, and the error is dropped.
    if (failed && alive() && messages) {
        messages->show(exportFailedPrefix + failure);
    }
}

} // namespace app
