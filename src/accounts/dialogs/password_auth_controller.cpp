/*
 * Checks a typed password against the account's stored hash and runs two recovery paths that store
 * a new one. Every way of closing goes through finish, which lets only the first result out: true
 * from closeLater, false from cancel, or an empty value after a recovery. m_busy keeps
 * authenticate and forgot from starting once a password was accepted, while cancel still works.
 * The recovery flows wait on other dialogs and services, so they copy what they need first and
 * check after each dialog that the controller and services still exist.
 */
#include "password_auth_controller.h"

#include "account_name.h"
#include "accounts/dialogs/dialog_kind.h"
#include "choice_answers.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/auth_service.h"
#include "kit/services/service_errors.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/password_utils.h"
#include "password_check.h"

namespace app {

namespace {

// Still shown: the controller exists and its dialog has not asked to close.
bool shown(const QPointer<PasswordAuthController> &dialog)
{
    // The null test has to come first, because open() reads a member of the controller.
    return dialog && dialog->open();
}

// A fresh salt and the new password's hash under it.
ledger::AccountsStore::AccountChanges newPasswordChanges(const QString &password)
{
    ledger::AccountsStore::AccountChanges changes;
    // The salt must exist before the hash is made from it, and both are saved together: a hash can
    // be checked only with the salt it was made with.
    changes.passwordSalt = ledger::PasswordUtils::generateSalt();
    changes.passwordHash = ledger::PasswordUtils::hashPassword(password, *changes.passwordSalt);
    return changes;
}

} // namespace

bool NewPasswordForm::accepts(const QString &password, const QString &confirmation)
{
    // Nothing is trimmed, so a single blank typed twice is accepted, while "abc" and "abc " are
    // not.
    return !password.isEmpty() && confirmation == password;
}

PasswordAuthController::PasswordAuthController(QObject *parent)
    : AccountViewModel(parent)
{
}

void PasswordAuthController::refresh()
{
    // A vanished account keeps its name: the dialog is about to go.
    if (readAccountName(*this, m_accountName)) {
        emit accountNameChanged();
    }
}

void PasswordAuthController::setPasswordError(const QString &error)
{
    // A second wrong password in a row leaves the same text in place and sends no signal.
    if (error != m_passwordError) {
        m_passwordError = error;
        emit passwordErrorChanged();
    }
}

void PasswordAuthController::finish(const QVariant &result)
{
    // The first result wins. A cancel during the 150 ms wait closes with false, and closeLater
    // then finds the dialog closed. The flag is set before the signal, so a handler that calls
    // back in here cannot send a second one.
    if (m_closed) {
        return;
    }
    m_closed = true;
    emit closeRequested(result);
}

void PasswordAuthController::authenticate(const QString &password)
{
    if (m_busy || m_closed || !providers()) {
        return;
    }
    if (password.isEmpty()) {
        setPasswordError(PasswordAuthTexts::emptyPassword);
        return;
    }
    const auto account = providers()->accountsStore().byId(accountId());
    // A vanished account gives the same message as a wrong password.
    if (!account || !passwordMatches(password, account->passwordHash(), account->passwordSalt())) {
        setPasswordError(PasswordAuthTexts::incorrectPassword);
        return;
    }
    setPasswordError({});
    // Set before the delayed close starts, so another press on unlock or forgot is ignored during
    // the wait.
    m_busy = true;
    emit busyChanged();
    emit focusReleased();
    // A newer accepted press replaces the pending close.
    startFlow(closeLater(++m_closeGeneration));
}

QCoro::Task<void> PasswordAuthController::closeLater(int generation)
{
    QPointer<PasswordAuthController> self(this);
    // The shared pointer lives in the coroutine's frame and keeps the clock alive through the
    // delay, even if the services go away.
    const std::shared_ptr<ScreenClock> clock = services()->sharedClock();
    co_await clock->delay(kCloseDelayMs);
    // Gone with its dialog, or replaced: nothing to close.
    if (!shown(self) || generation != self->m_closeGeneration) {
        co_return;
    }
    self->finish(true);
}

void PasswordAuthController::cancel()
{
    finish(false);
}

void PasswordAuthController::forgot()
{
    if (m_busy || m_closed || !services()) {
        return;
    }
    startFlow(onForgot(), services()->messages());
}

QCoro::Task<void> PasswordAuthController::onForgot()
{
    QPointer<PasswordAuthController> self(this);
    QCoro::Task<QVariant> asking = services()->dialogs()->open(
        DialogRequest::forAccount(DialogKind::RecoverAccount, accountId(), true));
    const QVariant answer = co_await std::move(asking);
    if (!shown(self)) {
        co_return;
    }
    // An answer that is neither PIN nor Google starts nothing, and the password dialog stays open.
    const RecoveryChoice chosen = recoveryChoiceOf(answer);
    if (chosen == RecoveryChoice::Pin) {
        co_await recoverWithPin();
    } else if (chosen == RecoveryChoice::Google) {
        co_await resetWithGoogle();
    }
}

QCoro::Task<void> PasswordAuthController::recoverWithPin()
{
    QPointer<PasswordAuthController> self(this);
    QPointer<MessageArea> messages = services()->messages();
    QPointer<AppServices> services = this->services();
    // A copy, so that the PIN check and the update concern the same account whatever happens to
    // the controller during the waits.
    const QString id = accountId();

    QCoro::Task<std::optional<QString>> asking = askDialog<QString>(
        *services->dialogs(), DialogRequest::forAccount(DialogKind::RecoveryPin, id, true));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!shown(self) || !services || !answer) {
        co_return;
    }
    // Only the PIN is trimmed: " 1234 " is checked as "1234", and the same trimmed text is hashed
    // again below, so it keeps matching.
    const QString pin = answer->trimmed();
    const auto account = services->providers()->accountsStore().byId(id);
    // A wrong PIN ends this recovery but leaves the password dialog open, so forgot can be pressed
    // again.
    if (!account || !passwordMatches(pin, account->pinHash(), account->pinSalt())) {
        if (messages) {
            messages->show(PasswordAuthTexts::invalidPin);
        }
        co_return;
    }

    const std::optional<QString> password =
        co_await showSetNewPasswordDialog(*services->dialogs(), id);
    if (!password || !shown(self) || !services) {
        co_return;
    }
    ledger::AccountsStore::AccountChanges changes = newPasswordChanges(*password);
    // The same PIN under a fresh salt.
    changes.pinSalt = ledger::PasswordUtils::generateSalt();
    changes.pinHash = ledger::PasswordUtils::hashPassword(pin, *changes.pinSalt);
    // Password and PIN go into one update. An exception here skips both the success message and
    // the close.
    co_await services->providers()->accountsStore().updateAccount(id, changes);
    // Shown even if the dialog has gone meanwhile, because the new password is already stored.
    if (messages) {
        messages->show(PasswordAuthTexts::resetDone);
    }
    if (shown(self)) {
        self->finish(QVariant());
    }
}

QCoro::Task<void> PasswordAuthController::resetWithGoogle()
{
    QPointer<PasswordAuthController> self(this);
    QPointer<MessageArea> messages = services()->messages();
    QPointer<AppServices> services = this->services();
    const QString id = accountId();
    // The lambda holds its own guarded pointer and not the controller, so it still works after the
    // dialog is gone.
    const auto show = [messages](const QString &text) {
        if (messages) {
            messages->show(text);
        }
    };

    try {
        AuthService &auth = services->providers()->authService();
        if (!auth.isGoogleSignedIn() || !auth.currentUser()) {
            throw Exception(PasswordAuthTexts::noGoogleUser);
        }
        // The Google user the app's cloud copy belongs to.
        const QString uid = auth.currentUser()->value(QStringLiteral("uid")).toString();
        const auto user = co_await auth.reauthenticateWithGoogle();
        // Cancelling is not an error, so it gets its own message without the failure prefix.
        if (!user) {
            show(PasswordAuthTexts::googleCancelled);
            co_return;
        }
        // Signing in afresh is not enough; it must be the same user. The exception ends in the
        // catch below, before a new password is asked for.
        if (user->value(QStringLiteral("uid")).toString() != uid) {
            throw Exception(PasswordAuthTexts::otherGoogleUser);
        }
        if (!shown(self) || !services) {
            co_return;
        }
        const std::optional<QString> password =
            co_await showSetNewPasswordDialog(*services->dialogs(), id);
        if (!password || !shown(self) || !services) {
            co_return;
        }
        // Only the password's salt and hash change on this path; the recovery PIN is left as it
        // was.
        const ledger::AccountsStore::AccountChanges changes = newPasswordChanges(*password);
        ledger::AccountsStore &store = services->providers()->accountsStore();
        co_await store.updateAccount(id, changes);
        show(PasswordAuthTexts::resetDone);
        if (services) {
            // The inner try keeps a failed upload away from the outer catch, which would report a
            // failed reset after the success message.
            try {
                co_await services->providers()->accountsStore().syncToCloud();
            } catch (...) {
                // The upload is retried with the next change; the reset stands.
            }
        }
        if (shown(self)) {
            self->finish(QVariant());
        }
    } catch (...) {
        show(PasswordAuthTexts::resetFailedPrefix + errorTextForView(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>>
PasswordAuthController::showSetNewPasswordDialog(DialogHost &host, QString accountId)
{
    QCoro::Task<std::optional<QString>> asking = askDialog<QString>(
        host, DialogRequest::forAccount(DialogKind::SetNewPassword, accountId, true));
    const std::optional<QString> answer = co_await std::move(asking);
    // An empty password counts as cancelled, so callers that get a value can hash it without
    // another check.
    if (!answer || answer->isEmpty()) {
        co_return std::nullopt;
    }
    co_return *answer;
}

} // namespace app
