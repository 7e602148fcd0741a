// The parts of a save that cross from the UI thread to the save worker and
// back (store_persistence.cpp). Internal to the accounts store.
#pragma once

#include "ledger/records/account.h"
#include "ledger/store/accounts_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

namespace ledger {

struct SaveWorkerCache;

// An account as a save writes it.
struct AccountSnapshot
{
    Account account;
    AccountStateSnapshot state;
    // Its "tx_" value is written (it changed, or this process has not
    // written it yet).
    bool writeEntries = true;
};

// Shared by a save's worker part and its UI-thread end.
struct SaveJobState
{
    // In
    QByteArray key;
    QList<AccountSnapshot> accounts;
    QString tombstonesText;
    // The save's count, written with the list in both copies.
    qint64 saveCount = 0;
    bool backupFirst = false;
    std::shared_ptr<LedgerPreferences> preferences;
    std::shared_ptr<LedgerBoxes> boxes;
    std::shared_ptr<SaveWorkerCache> cache;
    // Out
    bool listWritten = false; // past the "accounts" preference write
    bool backedUp = false;    // the unread texts are kept
    std::optional<QString> backupKey;
    bool transactionsReopened = false;
    QSet<QString> entriesWritten;
    QStringList diagnostics;
};

// The buffer a save writes the account list's text to, given back when the
// save ends (a large ledger's text is tens of MB that would otherwise stay
// between saves). Only the save worker (or a drain, while the worker is
// idle) touches it.
struct SaveWorkerCache
{
    std::string plaintext;
    // The length of the last save's text: the next one takes its buffer at
    // once instead of growing it.
    std::size_t lastPlaintextSize = 0;
};

} // namespace ledger
