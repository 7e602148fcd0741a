// What the accounts' pages and dialogs reach beyond the app-wide services:
// the daily reminders, the sponsored content, the device check of the
// account locks and the preference store. The app makes one and hands it to
// its AppServices, which owns it; tests hand over doubles the same way.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace ledger {
class ReminderScheduler;
}
namespace platform {
class PreferenceStore;
}
namespace plugins {
class LocalAuth;
}

namespace app {

class AppServices;
class BiometricService;
class SponsoredContent;

class AccountsServices : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        // The account's settings tab: the daily reminders (the app's when null).
        std::shared_ptr<ledger::ReminderScheduler> reminders;
        // Account shell and pages: the ads service and the once-per-process
        // trigger (the app's own when null).
        std::shared_ptr<SponsoredContent> sponsored;
        // Account locks: a new biometric service for each unlock dialog (the
        // app's own, over the engine's local authentication, when empty).
        std::function<std::shared_ptr<BiometricService>()> biometricServiceFactory;
        // Account overview: the device check the unlock flow asks (the
        // engine's local-authentication channel when null).
        std::shared_ptr<plugins::LocalAuth> localAuth;
        // Analytics page: the preference store (the app's own when null).
        std::function<std::shared_ptr<platform::PreferenceStore>()> preferences;
    };

    explicit AccountsServices(Parts parts = {}, QObject *parent = nullptr);
    ~AccountsServices() override;

    // Hands the feature's services to the app's services, which own them from
    // then on; a second hand-over replaces the first.
    static AccountsServices *attach(AppServices &services, Parts parts = {});
    // The feature's services of the app's services: the ones handed over, or
    // the app's own ones, made on first use.
    [[nodiscard]] static AccountsServices &of(AppServices &services);

    // The daily reminders (the settings tab); may be null where the app has none.
    [[nodiscard]] std::shared_ptr<ledger::ReminderScheduler> reminders() const;
    // Account shell and pages.
    [[nodiscard]] SponsoredContent &sponsored() const { return *m_sponsored; }
    // A biometric service of its own for the caller (account locks).
    [[nodiscard]] std::shared_ptr<BiometricService> makeBiometricService() const;
    // Null: the engine's own channel.
    [[nodiscard]] std::shared_ptr<plugins::LocalAuth> localAuth() const { return m_localAuth; }
    // Analytics page: opens the preference store (may throw); safe to call
    // on a worker.
    [[nodiscard]] const std::function<std::shared_ptr<platform::PreferenceStore>()> &
    preferences() const
    {
        return m_preferences;
    }

private:
    mutable std::shared_ptr<ledger::ReminderScheduler> m_reminders;
    std::shared_ptr<SponsoredContent> m_sponsored;
    std::function<std::shared_ptr<BiometricService>()> m_biometricServiceFactory;
    std::shared_ptr<plugins::LocalAuth> m_localAuth;
    std::function<std::shared_ptr<platform::PreferenceStore>()> m_preferences;
};

} // namespace app
