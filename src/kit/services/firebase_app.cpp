/*
 * Hands out Firebase clients that talk over the engine's messenger, with a local core as the
 * fallback when there is no app binding. The core is kept in a process-wide slot, and a functions
 * client put into its slot by a test wins over the channel. Callers of auth() and functions() must
 * be ready for null.
 */
#include "firebase_app.h"

#include "firebase_app_testing.h"
#include "vellum/app.h"
#include "vellum/messenger.h"

namespace app {

namespace {

std::shared_ptr<plugins::FirebaseCore> &coreSlot()
{
    static std::shared_ptr<plugins::FirebaseCore> core;
    return core;
}

std::shared_ptr<plugins::CloudFunctions> &functionsSlot()
{
    static std::shared_ptr<plugins::CloudFunctions> functions;
    return functions;
}

vellum::Messenger *messenger()
{
    auto *binding = vellum::AppBinding::instance();
    return binding ? &binding->messenger() : nullptr;
}

} // namespace

std::shared_ptr<plugins::FirebaseCore> FirebaseApp::core()
{
    auto &core = coreSlot();
    if (!core) {
        if (auto *m = messenger()) {
            core = plugins::FirebaseCore::overChannel(*m);
        } else {
            // The choice sticks: the slot is now filled, so a binding made later does not change
            // the core until the slot is reset.
            core = plugins::FirebaseCore::local();
        }
    }
    return core;
}

bool FirebaseApp::hasDefaultApp()
{
    return !core()->apps().isEmpty();
}

std::shared_ptr<plugins::FirebaseAuth> FirebaseApp::auth()
{
    auto *m = messenger();
    // The messenger is tested first, so that a call without a binding does not fill the core slot
    // with a local core.
    if (!m || !hasDefaultApp()) {
        return {};
    }
    return plugins::FirebaseAuth::overChannel(*m);
}

std::shared_ptr<plugins::CloudFunctions> FirebaseApp::functions()
{
    if (auto &f = functionsSlot()) {
        return f;
    }
    auto *m = messenger();
    // Unlike auth(), this does not ask for a default app; null here means only that there is no
    // binding.
    if (!m) {
        return {};
    }
    return plugins::CloudFunctions::overChannel(*m);
}

void setFirebaseCoreForTesting(std::shared_ptr<plugins::FirebaseCore> core)
{
    coreSlot() = std::move(core);
}

void setFirebaseFunctionsForTesting(std::shared_ptr<plugins::CloudFunctions> functions)
{
    functionsSlot() = std::move(functions);
}

} // namespace app
