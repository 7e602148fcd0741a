#include "password_management.h"

#include "accounts/dialogs/dialog_kind.h"
#include "accounts/view_model/account_theme.h"
#include "dialog_answers.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/password_utils.h"
#include "password_check.h"

#include <QRegularExpression>
#include <QTimer>

namespace app {

namespace {

// The confirmation keeps its colours while it fades out.
constexpr int kThemeReleaseMs = 1000;

bool hasPasswordHash(const std::optional<QString> &hash)
{
    return hash && !hash->isEmpty();
}

// The flow's page: the one given, or (without one) the services.
struct PageGuard
{
    QPointer<AppServices> services;
    QPointer<QObject> page;
    bool hadPage;

    [[nodiscard]] bool shown() const { return services && (!hadPage || page); }
    void show(const QString &text) const
    {
        if (shown()) {
            services->messages()->show(text);
        }
    }
};

} // namespace

// ---- ChangePasswordForm ----

ChangePasswordForm::ChangePasswordForm(QObject *parent)
    : AccountViewModel(parent)
{
}

QString ChangePasswordForm::title() const
{
    return m_hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set Password");
}

void ChangePasswordForm::refresh()
{
    if (!providers()) {
        return;
    }
    const auto account = providers()->accountsStore().byId(accountId());
    const bool has = account && hasPasswordHash(account->passwordHash());
    if (has != m_hasPassword) {
        m_hasPassword = has;
        emit hasPasswordChanged();
    }
}

ChangePasswordForm::Errors ChangePasswordForm::validate(const std::optional<QString> &passwordHash,
                                                        const std::optional<QString> &passwordSalt,
                                                        const QString &current,
                                                        const QString &newPassword,
                                                        const QString &confirmation,
                                                        const QString &pin)
{
    Errors errors;
    if (hasPasswordHash(passwordHash)) {
        if (current.isEmpty()) {
            errors.current = QStringLiteral("Please enter current password");
        } else if (!passwordMatches(current, passwordHash, passwordSalt)) {
            errors.current = PasswordManagementTexts::incorrectCurrent;
        }
    }
    if (newPassword.isEmpty()) {
        errors.newPassword = QStringLiteral("Please enter a new password");
    } else if (newPassword.size() < 4) {
        errors.newPassword = QStringLiteral("Password must be at least 4 characters");
    }
    if (confirmation != newPassword) {
        errors.confirmation = QStringLiteral("New passwords do not match");
    }
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (pin.isEmpty()) {
        errors.pin = QStringLiteral("Please enter a 4-digit PIN");
    } else if (pin.size() != 4) {
        errors.pin = QStringLiteral("PIN must be exactly 4 digits");
    } else if (!digits.match(pin).hasMatch()) {
        errors.pin = QStringLiteral("PIN must contain only digits");
    } else if (pin == QLatin1String("0000")) {
        errors.pin = QStringLiteral("Please choose a less trivial PIN");
    }
    return errors;
}

bool ChangePasswordForm::submit(const QString &current, const QString &newPassword,
                                const QString &confirmation, const QString &pin)
{
    std::optional<QString> hash;
    std::optional<QString> salt;
    if (providers()) {
        if (const auto account = providers()->accountsStore().byId(accountId())) {
            hash = account->passwordHash();
            salt = account->passwordSalt();
        }
    }
    m_errors = validate(hash, salt, current, newPassword, confirmation, pin);
    emit errorsChanged();
    return m_errors.ok();
}

// ---- the flows ----

QCoro::Task<void> PasswordManagement::setOrChangePassword(AppServices &services, QString accountId,
                                                          QPointer<QObject> page)
{
    const PageGuard guard{&services, page, !page.isNull()};
    try {
        QCoro::Task<std::optional<PasswordChange>> asking = askDialog<PasswordChange>(
            *services.dialogs(),
            DialogRequest::forAccount(DialogKind::ChangePassword, accountId, true));
        const std::optional<PasswordChange> answer = co_await std::move(asking);
        if (!guard.services || !answer) {
            co_return;
        }
        const QString &newPassword = answer->newPassword;
        const QString &pin = answer->pin;
        ledger::AccountsStore &store = guard.services->providers()->accountsStore();
        const auto account = store.byId(accountId);
        if (!account) {
            co_return;
        }
        // The dialog ran these checks; the account may have changed since.
        const auto errors =
            ChangePasswordForm::validate(account->passwordHash(), account->passwordSalt(),
                                         answer->current, newPassword, answer->confirmation, pin);
        if (!errors.ok()) {
            co_return;
        }
        ledger::AccountsStore::AccountChanges changes;
        changes.passwordSalt = ledger::PasswordUtils::generateSalt();
        changes.passwordHash =
            ledger::PasswordUtils::hashPassword(newPassword, *changes.passwordSalt);
        changes.pinSalt = ledger::PasswordUtils::generateSalt();
        changes.pinHash = ledger::PasswordUtils::hashPassword(pin, *changes.pinSalt);
        co_await store.updateAccount(accountId, changes);
        guard.show(PasswordManagementTexts::updated);
    } catch (...) {
        guard.show(PasswordManagementTexts::updateFailedPrefix +
                   errorTextForView(std::current_exception()));
    }
}

QCoro::Task<void> PasswordManagement::removePassword(AppServices &services, QString accountId,
                                                     QPointer<QObject> page)
{
    const PageGuard guard{&services, page, !page.isNull()};
    try {
        {
            const auto account = services.providers()->accountsStore().byId(accountId);
            if (!account || !hasPasswordHash(account->passwordHash()) || !account->passwordSalt()) {
                co_return;
            }
        }
        QCoro::Task<std::optional<QString>> asking = askDialog<QString>(
            *services.dialogs(),
            DialogRequest::forAccount(DialogKind::RemovePassword, accountId, true));
        const std::optional<QString> answer = co_await std::move(asking);
        // The text as typed: passwords are stored and checked untrimmed.
        const QString typed = answer.value_or(QString());
        if (!guard.shown() || typed.isEmpty()) {
            co_return;
        }
        {
            const auto account = guard.services->providers()->accountsStore().byId(accountId);
            if (!account ||
                !passwordMatches(typed, account->passwordHash(), account->passwordSalt())) {
                guard.show(PasswordManagementTexts::incorrectCurrent);
                co_return;
            }
        }
        const std::shared_ptr<ScreenClock> clock = guard.services->sharedClock();
        co_await clock->delay(kConfirmDelayMs);
        if (!guard.shown()) {
            co_return;
        }
        QPointer<AccountTheme> theme = new AccountTheme(guard.services.data());
        theme->setServices(guard.services);
        theme->setAccountId(accountId);
        bool confirmed = false;
        co_await showThemedConfirmDeleteDialog(
            *guard.services->dialogs(), PasswordManagementTexts::removeConfirmation,
            [&confirmed] { confirmed = true; }, theme->colors());
        if (theme) {
            QTimer::singleShot(kThemeReleaseMs, theme.data(), &QObject::deleteLater);
        }
        if (!confirmed || !guard.shown()) {
            co_return;
        }
        ledger::AccountsStore::AccountChanges changes;
        changes.clearPassword = true;
        changes.clearPin = true;
        changes.enableBiometric = false;
        try {
            co_await guard.services->providers()->accountsStore().updateAccount(accountId, changes);
        } catch (...) {
            guard.show(PasswordManagementTexts::removeFailedPrefix +
                       errorTextForView(std::current_exception()));
            co_return;
        }
        guard.show(PasswordManagementTexts::removed);
    } catch (...) {
        guard.show(PasswordManagementTexts::removeFailedPrefix +
                   errorTextForView(std::current_exception()));
    }
}

} // namespace app
