/*
 * Wires the app's real stores and services together behind two factories. appProviderFactories()
 * makes neither object itself: a factory does its work when it is called, and the store's factory
 * looks at the binding and the Firebase state at that moment. Firebase must therefore be set up
 * before the accounts store is made, or the store gets no cloud clients.
 */
#include "app/app_providers.h"

#include "burrow/burrow.h"
#include "kit/services/auth_service.h"
#include "kit/services/firebase_app.h"
#include "ledger/reminders/notification_service.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/store/holds_for_testing.h"
#include "platform/preference_store.h"
#include "plugins/firestore.h"
#include "plugins/protected_storage.h"
#include "plugins/url_launcher.h"
#include "vellum/app.h"

namespace app {

namespace {

std::unique_ptr<ledger::AccountsStore>
makeAccountsStore(const std::function<QCoro::Task<void>()> &storesOpened, const TestSeams &seams)
{
    ledger::AccountsStoreServices services;
    auto *binding = vellum::AppBinding::instance();
    // Without a binding there is no messenger to reach the platform, so the protected storage is
    // kept in memory and ends with the process.
    services.protectedStorage =
        binding ? std::shared_ptr<plugins::ProtectedStorage>(
                      plugins::ProtectedStorage::overChannel(binding->messenger()))
                : std::shared_ptr<plugins::ProtectedStorage>(plugins::ProtectedStorage::inMemory());
    // Read on first use: the store's load, after the stores are open.
    services.preferences = ledger::LedgerPreferences::fromPlatform(
        [] { return platform::PreferenceStore::instance(); });
    services.storesOpened = storesOpened;
    services.boxes = ledger::LedgerBoxes::overBurrow(burrow::Burrow());
    // Lets the program's signal tests stop the load on its worker.
    if (seams.holdPoint == QStringLiteral("load")) {
        // Wraps the boxes made above, so it must come after them and before the services are moved
        // into the store.
        services.boxes =
            ledger::boxesHoldingTheLoadForTesting(std::move(services.boxes), "Ledgerwick");
    }
    // The cloud copy only when the start made a Firebase app.
    if (binding && FirebaseApp::hasDefaultApp()) {
        auto cloud = std::make_shared<ledger::CloudClients>();
        cloud->firestore = plugins::DocumentStore::overChannel(binding->messenger());
        cloud->auth = FirebaseApp::auth();
        services.cloud = std::move(cloud);
    }
    services.reminders = ledger::NotificationService::instance();
    // Lets the program's shutdown tests hold a save back.
    if (seams.saveDelayMs > 0) {
        // With 0 or less, the delay that AccountsStoreServices starts with stands.
        services.saveDelayMs = seams.saveDelayMs;
    }
    return std::make_unique<ledger::AccountsStore>(std::move(services));
}

std::unique_ptr<AuthService> makeAuthService()
{
    AuthServiceDependencies deps;
    deps.core = FirebaseApp::core();
    // A function and not a ready object, so the auth client is fetched when AuthService calls it.
    deps.makeAuth = [] { return FirebaseApp::auth(); };
    deps.openBrowser = [](QUrl url) -> QCoro::Task<bool> {
        auto *binding = vellum::AppBinding::instance();
        if (!binding) {
            co_return false;
        }
        // Held in a local of the coroutine, so the launcher lives until the awaited answer has
        // come.
        auto launcher = plugins::UrlLauncher::overChannel(binding->messenger());
        co_return co_await launcher->launch(url);
    };
    return std::make_unique<AuthService>(std::move(deps));
}

} // namespace

ProviderContainer::Factories appProviderFactories(std::function<QCoro::Task<void>()> storesOpened,
                                                  const TestSeams &seams)
{
    ProviderContainer::Factories f;
    // Both are captured by value, because the factory can be called after this function has
    // returned and the seams reference has ended.
    f.accountsStore = [storesOpened = std::move(storesOpened), seams] {
        return makeAccountsStore(storesOpened, seams);
    };
    f.authService = [] { return makeAuthService(); };
    return f;
}

} // namespace app
