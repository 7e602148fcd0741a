/*
 * Creates an account from the overview: a dialog asks for the details, the store saves the account
 * and its shell opens. showCreateAccountDialog() makes the first checks and starts run(), a
 * coroutine that waits once for the dialog and once for the store. The controller or the services
 * may go away during either wait, so run() checks both again before it continues. The busy flag
 * holds it to one flow at a time.
 */
#include "create_account_controller.h"

#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/util/shell_launch.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "kit/screen/qml_app_services.h"
#include "kit/screen/scheme_colors.h"
#include "ledger/store/accounts_store.h"

namespace app {

CreateAccountController::CreateAccountController(QObject *parent)
    : QObject(parent)
{
}

void CreateAccountController::componentComplete()
{
    if (!m_services) {
        if (AppServices *services = qmlAppServices(this)) {
            setServices(services);
        }
    }
}

void CreateAccountController::setServices(AppServices *services)
{
    if (m_services != services) {
        m_services = services;
        emit servicesChanged();
    }
}

void CreateAccountController::setCurrency(const QString &code)
{
    if (m_currency != code) {
        m_currency = code;
        emit currencyChanged();
    }
}

void CreateAccountController::setColors(SchemeColors *colors)
{
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

void CreateAccountController::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

QString CreateAccountController::nameError(const QString &name) const
{
    // A name of spaces only counts as missing, in line with the trimming in run().
    return name.trimmed().isEmpty() ? nameRequiredText : QString();
}

QVariant CreateAccountController::resultFor(const QString &name) const
{
    return DialogAnswers::account(name, m_currency);
}

void CreateAccountController::showCreateAccountDialog()
{
    if (m_busy || !m_services || !overviewOnTop(*m_services->navigator())) {
        return;
    }
    // Without a readable device key an account could never be saved.
    if (m_services->providers() && m_services->providers()->accountsStore().loadStatus() ==
                                       ledger::AccountsStore::LoadStatus::KeyUnavailable) {
        return;
    }
    startFlow(run(), m_services->messages());
}

QCoro::Task<void> CreateAccountController::run()
{
    // The coroutine can outlast the controller; this pointer then turns null, where a plain "this"
    // would dangle.
    QPointer<CreateAccountController> self(this);
    if (m_busy || !m_services || !m_services->providers()) {
        co_return;
    }
    setBusy(true);
    // Its destructor runs on every way out of the coroutine, early returns and exceptions
    // included, so the flag cannot stay set while the controller lives.
    struct Busy
    {
        QPointer<CreateAccountController> self;
        ~Busy()
        {
            if (self) {
                self->setBusy(false);
            }
        }
    } busy{self};

    // A local copy, since m_services cannot be read once the controller is gone.
    QPointer<AppServices> services = m_services;
    QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}};
    if (m_colors) {
        properties.insert(QStringLiteral("colors"), QVariant::fromValue<QObject *>(m_colors));
    }
    // Named, not a temporary of the co_await expression (g++ 12 mishandles those).
    DialogRequest request{DialogKind::CreateAccount, properties, true};
    QCoro::Task<std::optional<AccountDetails>> asking =
        askDialog<AccountDetails>(*services->dialogs(), std::move(request));
    const std::optional<AccountDetails> answer = co_await std::move(asking);
    // No answer means there is nothing to create. The pointers are tested before anything is used
    // through them.
    if (!stillShown(self) || !services || !answer) {
        co_return;
    }
    const QString name = answer->name.trimmed();
    const QString currency = answer->currency;
    // Checked again after trimming, so an answer of "  " creates nothing.
    if (name.isEmpty() || currency.isEmpty()) {
        co_return;
    }
    const ledger::Account account =
        co_await services->providers()->accountsStore().createAccount(name, currency);
    // The account is already created here: leaving now skips only the opening of its shell.
    if (!stillShown(self) || !services) {
        co_return;
    }
    // If another page has covered the overview meanwhile, this opens nothing and the new account
    // remains.
    openAccountShellFromOverview(*services->navigator(), account.id());
}

} // namespace app
