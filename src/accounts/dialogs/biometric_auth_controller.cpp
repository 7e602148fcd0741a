/*
 * Runs the biometric unlock dialog, from the first prompt to the single result it closes with.
 * Once the component is complete and services are there, two flows start side by side: one fetches
 * the name of the biometric method, the other waits briefly and then asks the platform. A pass
 * closes the dialog with true; a failure opens a second dialog that either asks again or closes
 * with false. After each wait the flows check that the dialog is still there and open before they
 * touch it.
 */
#include "biometric_auth_controller.h"

#include "account_name.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "choice_answers.h"
#include "kit/screen/app_seed_color.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/services/biometric_service.h"
#include "ledger/store/accounts_store.h"
#include "ledger/theme/color_scheme.h"

namespace app {

namespace {

bool shown(const QPointer<BiometricAuthController> &dialog)
{
    return dialog && dialog->open();
}

} // namespace

BiometricAuthController::BiometricAuthController(QObject *parent)
    : AccountViewModel(parent)
    , m_colors(new SchemeColors(ledger::ColorScheme::fromSeed(appSeedColor, false), this))
{
}

BiometricAuthController::~BiometricAuthController() = default;

QString BiometricAuthController::mainLine() const
{
    return QStringLiteral("Use ") + m_description + QStringLiteral(" to unlock this account");
}

QString BiometricAuthController::iconFor(const QString &description)
{
    if (description == QLatin1String("Face Unlock")) {
        return QStringLiteral("face");
    }
    if (description == QLatin1String("Fingerprint")) {
        return QStringLiteral("fingerprint");
    }
    if (description == QLatin1String("Iris Scan")) {
        return QStringLiteral("remove_red_eye");
    }
    return QStringLiteral("lock");
}

void BiometricAuthController::refresh()
{
    if (readAccountName(*this, m_accountName)) {
        emit accountNameChanged();
    }
}

void BiometricAuthController::componentComplete()
{
    AccountViewModel::componentComplete();
    start();
}

void BiometricAuthController::start()
{
    // Without services nothing is marked as started, so a later call can still begin. After that,
    // repeated calls do nothing.
    if (m_started || !services()) {
        return;
    }
    m_started = true;
    m_service = AccountsServices::of(*services()).makeBiometricService();
    startFlow(initializeDescription());
    startFlow(firstCheck());
}

void BiometricAuthController::setAuthenticating(bool on)
{
    if (on != m_authenticating) {
        m_authenticating = on;
        emit authenticatingChanged();
    }
}

void BiometricAuthController::finish(bool result)
{
    if (m_closed) {
        return;
    }
    // Set before the signal, so a slot that calls cancel() in response cannot send a second
    // result.
    m_closed = true;
    emit closeRequested(result);
}

void BiometricAuthController::cancel()
{
    finish(false);
}

QCoro::Task<void> BiometricAuthController::initializeDescription()
{
    QPointer<BiometricAuthController> self(this);
    const std::shared_ptr<BiometricService> service = m_service;
    const QString description = co_await service->getBiometricDescription();
    if (!shown(self)) {
        co_return;
    }
    if (description != self->m_description) {
        self->m_description = description;
        emit self->descriptionChanged();
    }
}

QCoro::Task<void> BiometricAuthController::firstCheck()
{
    QPointer<BiometricAuthController> self(this);
    const std::shared_ptr<ScreenClock> clock = services()->sharedClock();
    // The clock is held in a local so that it lasts through the wait, even if the dialog goes.
    co_await clock->delay(kStartDelayMs);
    if (!shown(self)) {
        co_return;
    }
    co_await self->authenticate();
}

QCoro::Task<void> BiometricAuthController::authenticate()
{
    QPointer<BiometricAuthController> self(this);
    // The service outlives a dialog that goes while the platform asks.
    const std::shared_ptr<BiometricService> service = m_service;
    setAuthenticating(true);
    const bool passed = co_await service->authenticateForAccount(m_accountName);
    if (!shown(self)) {
        co_return;
    }
    self->setAuthenticating(false);
    if (passed) {
        self->finish(true);
    } else {
        // Started as its own flow, so this check ends here and does not stay suspended while the
        // user decides.
        startFlow(self->showAuthFailedDialog());
    }
}

QCoro::Task<void> BiometricAuthController::showAuthFailedDialog()
{
    QPointer<BiometricAuthController> self(this);
    DialogRequest request = DialogRequest::forAccount(DialogKind::AuthFailed, QString(), false);
    request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(m_colors));
    QCoro::Task<QVariant> asking = services()->dialogs()->open(std::move(request));
    const QVariant answer = co_await std::move(asking);
    if (!shown(self)) {
        co_return;
    }
    // Any answer other than trying again closes the dialog as not passed.
    if (authFailedChoiceOf(answer) == AuthFailedChoice::TryAgain) {
        co_await self->authenticate();
    } else {
        self->finish(false);
    }
}

} // namespace app
