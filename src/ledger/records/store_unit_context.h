// What each unit of the accounts store gets from it besides its own narrow
// interface: the clock, the diagnostic lines and whether the store still
// lives (a coroutine of a unit checks it after every wait before it touches
// the unit again).
#pragma once

#include "ledger/util/date_time.h"
#include "ledger/util/errors.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace ledger {

// Thrown into coroutines that were still waiting when their store went away.
class StoreClosedError : public StateError
{
public:
    StoreClosedError()
        : StateError(QStringLiteral("The accounts store was closed"))
    {
    }
};

struct StoreUnitContext
{
    // Local now; the process clock when empty.
    std::function<DateTime()> clock;
    // Receives every diagnostic line; dropped when empty.
    std::function<void(const QString &line)> diagnostics;
    // False once the store is destroyed (and its units with it).
    std::shared_ptr<bool> alive;

    [[nodiscard]] DateTime now() const { return clock ? clock() : DateTime::now(); }
    void diagnose(const QString &line) const
    {
        if (diagnostics) {
            diagnostics(line);
        }
    }
    // One diagnostic line: prefix followed by the error's text.
    void diagnose(const QString &prefix, const std::exception_ptr &error) const
    {
        diagnose(prefix + errorText(error));
    }
};

} // namespace ledger
