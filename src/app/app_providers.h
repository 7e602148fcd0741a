// The app's real providers: the accounts store over the app's boxes,
// preference file, keyring, cloud clients and reminders, and the sign-in
// service over the Firebase app. Only the app makes them; tests give the
// provider container stores on memory and local fakes.
#pragma once

#include "app/test_seams.h"
#include "kit/screen/providers.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace app {

// storesOpened: see AccountsStoreServices::storesOpened. The seams the
// program's tests asked for: a hold in the store's load, a held-back save.
[[nodiscard]] ProviderContainer::Factories
appProviderFactories(std::function<QCoro::Task<void>()> storesOpened, const TestSeams &seams = {});

} // namespace app
