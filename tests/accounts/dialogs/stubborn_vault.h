// Shared by the overview sign-in and delete tests.
#pragma once

#include "plugins/firebase_auth.h"
#include "ledger/util/errors.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace overviewtest {

// A vault that cannot forget: reading finds nothing, writing is accepted and
// removing fails as a locked keyring does.
class StubbornVault final : public plugins::CredentialVault
{
public:
    QCoro::Task<std::optional<QString>> read() override { co_return std::nullopt; }
    QCoro::Task<void> write(QString) override { co_return; }
    QCoro::Task<void> remove() override
    {
        throw ledger::StateError(QStringLiteral("The keyring is locked"));
        co_return;
    }
};

} // namespace overviewtest
