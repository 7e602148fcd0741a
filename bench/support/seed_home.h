// The app benchmarks' seeding of a home through the app's own store: one
// account "Main" of generated entries.
#pragma once

#include "ledger/records/account.h"
#include "ledger/records/account_state.h"
#include "ledger/records/transaction_entry.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/wait_for_task.h"

#include <QList>
#include <QString>

namespace bench {

// Stores one account "Main" of `count` entries, the i-th dated `when(i)`.
template<typename When> void seedOneAccount(ledger::AccountsStore &store, int count, When when)
{
    QList<ledger::TransactionEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ledger::DateTime date = when(i);
        entries.append(ledger::TransactionEntry(QString::number(1700000000000000LL + i),
                                                ledger::TransactionCategory(i % 3), 10.0 + i % 97,
                                                QStringLiteral("Entry %1").arg(i),
                                                QStringLiteral("note"), date, date, false, 30));
    }
    auto state = std::make_shared<ledger::AccountState>();
    state->loadTransactions(entries);
    const ledger::Account account(QStringLiteral("1700000000000000"), QStringLiteral("Main"),
                                  QStringLiteral("USD"), state);
    ledger::Json doc = ledger::Json::object();
    doc["version"] = "1.0";
    doc["accounts"] = ledger::Json::array({account.toJson()});
    ledger::waitForTask(store.importAccounts(QString::fromStdString(doc.dump())));
    ledger::waitForTask(store.waitForSaves());
}

// Stores one account of `count` entries spread evenly over the three years
// before now, newest first.
inline void seedOverThreeYears(ledger::AccountsStore &store, int count)
{
    const ledger::DateTime now = ledger::DateTime::now();
    const qint64 span = qint64(3) * 365 * 24 * 3600 * 1000000LL;
    seedOneAccount(store, count, [&](int i) { return now.addMicroseconds(-span / count * i); });
}

} // namespace bench
