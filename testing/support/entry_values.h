// The entry editor's answer as tests write it: the store values its form
// closes with.
#pragma once

#include "ledger/store/accounts_store.h"

#include <QVariant>

namespace testsupport {

inline QVariant entryValues(ledger::TransactionCategory category, double amount,
                            const QString &title, const QString &note, const QString &date,
                            bool recurring = false, qint64 recurrenceDays = 30)
{
    ledger::AccountsStore::EntryValues v;
    v.category = category;
    v.amount = amount;
    v.title = title;
    v.note = note;
    v.date = ledger::DateTime::parse(date).value();
    v.recurring = recurring;
    v.recurrenceDays = recurrenceDays;
    return QVariant::fromValue(v);
}

} // namespace testsupport
