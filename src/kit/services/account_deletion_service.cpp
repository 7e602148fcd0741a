/*
 * Calls the cloud function that deletes the user's account and waits for its answer; without a
 * functions client it throws a "no-app" FirebaseException before anything is sent.
 */
#include "account_deletion_service.h"

#include "firebase_app.h"

#include <chrono>

namespace app {

QCoro::Task<void> AccountDeletionService::deleteMyAccount() const
{
    auto functions = FirebaseApp::functions();
    if (!functions) {
        throw plugins::FirebaseException(QStringLiteral("functions"), QStringLiteral("no-app"),
                                         QStringLiteral("Firebase is not available"));
    }
    co_await functions->call(QString::fromLatin1(functionName), QString::fromLatin1(region),
                             plugins::Json(), std::chrono::seconds(timeoutSeconds));
}

} // namespace app
