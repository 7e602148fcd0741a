// Deleting everything: the cloud account, the local data and the sign-in.

#include "account_overview_page_actions.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/dialogs/overview_actions_support.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/services/account_deletion_service.h"
#include "kit/services/auth_service.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"
#include "plugins/firebase_core.h"

namespace app {

namespace {

// The shown text of an error of the cloud-function call: its own message.
std::optional<QString> cloudFunctionMessage(const std::exception_ptr &error)
{
    // The type behind an exception_ptr shows only when it is thrown again. An exception of another
    // type or another Firebase service ends as nullopt, which sends the caller on to its general
    // text.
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

} // namespace

QCoro::Task<void> AccountOverviewPageActions::_deleteCloudAccountNow()
{
    // Either object may be destroyed during a wait. The QPointers then read null, so they are
    // tested again after a co_await before anything is used through them.
    QPointer<AccountOverviewPageActions> page(this);
    QPointer<AppServices> services = m_services;
    if (!services || !services->providers()) {
        co_return;
    }
    QPointer<ProviderContainer> providers = services->providers();
    QPointer<MessageArea> messages = services->messages();

    // Stays false unless the dialog runs the callback, so a dismissed dialog deletes nothing. The
    // callback may write to it by reference because this coroutine waits for the dialog.
    bool confirmed = false;
    co_await showThemedConfirmDeleteDialog(
        *services->dialogs(), deleteMessage, [&confirmed] { confirmed = true; },
        services->homeColors(), deleteTitle, deleteButtonText);
    if (!confirmed || !stillShown(page) || !services || !providers) {
        co_return;
    }

    // The spinner stays until the sequence ends; a tap outside does not close it.
    auto *spinner = new DialogCloser(this);
    DialogRequest progress;
    progress.kind = DialogKind::OverviewProgress;
    progress.properties.insert(QStringLiteral("closer"),
                               QVariant::fromValue(static_cast<QObject *>(spinner)));
    progress.properties.insert(QStringLiteral("colors"), homeColorsOf(services));
    progress.barrierDismissible = false;
    // Not awaited: the dialog's task ends only when the dialog closes, and the deletion has to run
    // while it is open.
    startFlow(detach(services->dialogs()->open(std::move(progress))));

    // Moved on just before each call, so after an exception it names the call that failed and with
    // it what is already gone.
    enum class Step
    {
        CloudAccount,
        LocalData,
        SignIn
    } step = Step::CloudAccount;
    std::exception_ptr error;
    try {
        // The cloud account goes first: if this throws, the local data and the sign-in have not
        // been touched.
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
    // Tested before the spinner is used, because the closer was created with the page as its
    // parent and does not outlive it.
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
        // A message that is present but empty still takes this branch, so the general text stands
        // in for it.
        messages->show(message->isEmpty() ? deleteFailed : *message);
    } else {
        messages->show(deleteFailed + QStringLiteral(": ") + errorTextForView(error));
    }
}

} // namespace app
