// A keyring in memory that can be switched off, standing in for the system's.
#pragma once

#include "plugins/secret_store.h"

class FakeKeyring final : public plugins::Keyring
{
public:
    // Read at each call, so a test can switch the keyring off under a store that already uses it.
    bool up = true;
    // Makes a reachable keyring fail its writes, with a different error code from one that is off.
    bool refuseWrites = false;
    QMap<QString, QString> values;
    // Counts reads, writes and removals, refused ones included. reachable() is not counted, so a
    // store may probe the keyring and still leave this at 0.
    int calls = 0;

    bool reachable() override { return up; }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Runs inside the coroutine, so the exception reaches the caller when the task is awaited.
        check();
        const auto it = values.constFind(key);
        co_return it == values.cend() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        check();
        if (refuseWrites) {
            throw plugins::SecretStoreError(QLatin1String(plugins::kErrorKeyring),
                                            QStringLiteral("The fake keyring refused the write"));
        }
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        check();
        values.remove(key);
        co_return;
    }

private:
    void check()
    {
        ++calls;
        if (!up) {
            throw plugins::SecretStoreError(QLatin1String(plugins::kErrorKeyringUnavailable),
                                            QStringLiteral("The fake keyring is off"));
        }
    }
};
