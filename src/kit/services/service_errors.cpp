/*
 * Turns an exception into the text shown to the user, trying the known types in turn and falling
 * back to what(). The exception_ptr form rethrows to reach the object, then uses the other form.
 */
#include "service_errors.h"

#include "plugins/firebase_core.h"
#include "ledger/util/errors.h"
#include "vellum/messenger.h"

namespace app {

QString errorTextForm(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const ledger::Error *>(&error)) {
        return QStringLiteral("Exception: ") + e->message();
    }
    if (const auto *e = dynamic_cast<const plugins::FirebaseException *>(&error)) {
        // All three values go in with one arg() call, so a "%1" inside a message stays as it is.
        return QStringLiteral("[%1/%2] %3").arg(e->service(), e->code(), e->message());
    }
    if (const auto *e = dynamic_cast<const vellum::PlatformException *>(&error)) {
        return QStringLiteral("PlatformException(%1, %2)").arg(e->code(), e->message());
    }
    return QString::fromUtf8(error.what());
}

QString errorTextForm(const std::exception_ptr &error)
{
    try {
        // The pointer must not be null; rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorTextForm(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace app
