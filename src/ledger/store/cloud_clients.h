#pragma once

#include "plugins/firebase_auth.h"
#include "plugins/firestore.h"

#include <QTimer>
#include <functional>
#include <memory>

namespace ledger {

// The single-shot timer of the debounced upload; tests fire it by hand.
class UploadTimer
{
public:
    virtual ~UploadTimer() = default;
    // (Re)starts the timer; `fire` runs once when it expires.
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;

    // A QTimer on the event loop.
    static std::unique_ptr<UploadTimer> system();
};

// The Firebase clients of the default app, handed to the store when an app
// exists. Both are needed: without either the store works without the cloud.
struct CloudClients
{
    std::shared_ptr<plugins::DocumentStore> firestore;
    std::shared_ptr<plugins::FirebaseAuth> auth;
    // Empty: UploadTimer::system().
    std::function<std::unique_ptr<UploadTimer>()> makeTimer;
};

} // namespace ledger
