/*
 * Holds the account screens' replaceable services as a direct child object of AppServices, so the
 * child list itself is the registry and no separate pointer has to be kept in step. attach()
 * installs a set and of() finds it, installing the defaults when there is none. The constructor
 * fills in some defaults, the others are chosen at the call that needs them.
 */
#include "accounts_services.h"

#include "ledger/reminders/notification_service.h"
#include "platform/preference_store.h"
#include "plugins/local_auth.h"
#include "kit/services/biometric_service.h"
#include "kit/screen/app_services.h"
#include "kit/screen/sponsored_content.h"

namespace app {

AccountsServices::AccountsServices(Parts parts, QObject *parent)
    : QObject(parent)
    , m_reminders(std::move(parts.reminders))
    , m_sponsored(parts.sponsored ? std::move(parts.sponsored) : SponsoredContent::forApp())
    , m_biometricServiceFactory(std::move(parts.biometricServiceFactory))
    , m_localAuth(std::move(parts.localAuth))
    , m_preferences(parts.preferences ? std::move(parts.preferences)
                                      : [] { return platform::PreferenceStore::instance(); })
{
}

AccountsServices::~AccountsServices() = default;

AccountsServices *AccountsServices::attach(AppServices &services, Parts parts)
{
    const auto previous =
        services.findChildren<AccountsServices *>(QString(), Qt::FindDirectChildrenOnly);
    // findChildren() returned a list of its own, so deleting children while looping does not
    // disturb it. References handed out by of() before this point dangle afterwards.
    for (AccountsServices *old : previous) {
        delete old;
    }
    return new AccountsServices(std::move(parts), &services);
}

AccountsServices &AccountsServices::of(AppServices &services)
{
    if (auto *own = services.findChild<AccountsServices *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *own;
    }
    return *attach(services);
}

std::shared_ptr<ledger::ReminderScheduler> AccountsServices::reminders() const
{
    // A null is not remembered as an answer: the next call asks again.
    if (!m_reminders) {
        m_reminders = ledger::NotificationService::instance();
    }
    return m_reminders;
}

std::shared_ptr<BiometricService> AccountsServices::makeBiometricService() const
{
    if (m_biometricServiceFactory) {
        // A factory that returns null falls through to the default service below.
        if (auto service = m_biometricServiceFactory()) {
            return service;
        }
    }
    return std::make_shared<BiometricService>();
}

} // namespace app
