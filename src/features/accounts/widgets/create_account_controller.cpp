/*
 * Runs the creation of an account as one flow: show the dialog, read the map it closes with,
 * create the account in the store and open it from the overview. showCreateAccountDialog decides
 * whether the flow may start and hands the run coroutine to startFlow. The controller and the
 * services can disappear while the coroutine is suspended, so run holds both through QPointers and
 * tests them again after each co_await.
 */
#include "create_account_controller.h"

#include "app/providers.h"
#include "app/theme/scheme_colors.h"
#include "app/ui/app_services.h"
#include "app/ui/dialog_host.h"
#include "app/ui/flow.h"
#include "app/ui/qml_app_services.h"
#include "features/accounts/pages/shell_launch.h"
#include "features/accounts/state/accounts_store.h"

#include <QJSValue>

namespace app {

namespace {
const QString dialogName = QStringLiteral("CreateAccountDialog");
}

CreateAccountController::CreateAccountController(QObject *parent)
    : QObject(parent)
{
}

void CreateAccountController::componentComplete()
{
    // Services that were set before completion are kept; the lookup is only a fallback.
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
    return name.trimmed().isEmpty() ? nameRequiredText : QString();
}

QVariantMap CreateAccountController::resultFor(const QString &name) const
{
    // The keys are the ones run reads back from the dialog's answer. The name is trimmed, so "
    // Rent " becomes "Rent".
    return {{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("currency"), m_currency}};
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
    QPointer<CreateAccountController> self(this);
    if (m_busy || !m_services || !m_services->providers()) {
        co_return;
    }
    setBusy(true);
    // A guard object, because run has several exits below. Its destructor clears the busy flag on
    // each of them, and on an exception too, and does nothing once the controller has gone.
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

    QPointer<AppServices> services = m_services;
    QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}};
    if (m_colors) {
        properties.insert(QStringLiteral("colors"), QVariant::fromValue<QObject *>(m_colors));
    }
    // Named, not a temporary of the co_await expression (g++ 12 mishandles those).
    DialogRequest request{dialogName, properties, true};
    QVariant answer = co_await services->dialogs()->open(std::move(request));
    if (!stillShown(self) || !services || !answer.isValid()) {
        co_return;
    }
    // An answer that arrives wrapped as a JavaScript value must be unwrapped first, or toMap would
    // not see its fields.
    if (answer.metaType() == QMetaType::fromType<QJSValue>()) {
        answer = answer.value<QJSValue>().toVariant();
    }
    const QVariantMap result = answer.toMap();
    const QString name = result.value(QStringLiteral("name")).toString().trimmed();
    const QString currency = result.value(QStringLiteral("currency")).toString();
    // The answer is checked here whatever the dialog did: a name of blanks only is empty after
    // trimming and creates nothing.
    if (name.isEmpty() || currency.isEmpty()) {
        co_return;
    }
    const ledger::Account account =
        co_await services->providers()->accountsStore().createAccount(name, currency);
    // The account has been created by this point; leaving here only skips opening it.
    if (!stillShown(self) || !services) {
        co_return;
    }
    openAccountShellFromOverview(*services->navigator(), account.id());
}

} // namespace app
