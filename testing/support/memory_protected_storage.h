// Protected storage in memory, for tests of the accounts store; a read can
// be held back (gate) or made to fail (failRead).
#pragma once

#include "ledger/store/save_queue.h"
#include "plugins/protected_storage.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// Tests can fill and inspect the map directly. Only read() heeds gate and failRead; the other
// operations go straight to the map.
class MemoryProtectedStorage final : public plugins::ProtectedStorage
{
public:
    QMap<QString, QString> values;
    bool failRead = false;
    std::shared_ptr<ledger::Waiter> gate;

    // The key is taken by value because the coroutine may suspend at the gate before using it.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (gate) {
            ledger::Waiter::Awaitable held{gate};
            co_await held;
        }
        // Checked after the gate, so a test can still make a held read fail before letting it go
        // on.
        if (failRead) {
            throw std::runtime_error("keyring locked");
        }
        // Keeps an absent key (nullopt) distinct from a stored empty string.
        const auto it = values.constFind(key);
        co_return it == values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QCoro::Task<QMap<QString, QString>> readAll() override { co_return values; }
    QCoro::Task<void> removeAll() override
    {
        values.clear();
        co_return;
    }
};
