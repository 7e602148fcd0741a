// The app's Firebase clients over the engine's channels. One core for the
// process, so that every service sees the same default app.
#pragma once

#include "plugins/cloud_functions.h"
#include "plugins/firebase_auth.h"
#include "plugins/firebase_core.h"

#include <memory>

namespace app {

class FirebaseApp
{
public:
    // The process's core; its default app exists once initialised.
    static std::shared_ptr<plugins::FirebaseCore> core();
    static bool hasDefaultApp();
    // Clients of the default app (made on each call; cheap channel clients).
    static std::shared_ptr<plugins::FirebaseAuth> auth();
    static std::shared_ptr<plugins::CloudFunctions> functions();
};

} // namespace app
