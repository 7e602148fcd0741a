// Export files (the plain JSON) and their passphrase-sealed forms, and the
// three ways of importing them.
#pragma once

#include "ledger/records/account.h"
#include "ledger/records/store_unit_context.h"
#include "ledger/util/json.h"

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ledger {

class AccountTransfer
{
public:
    // What export and import need of the store.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The store's live account list, in list order.
        [[nodiscard]] virtual QList<Account> &accountList() = 0;
        // Makes the state's changes save the store.
        virtual void adopt(const Account &account) = 0;
        // The store lets go of a state it no longer holds.
        virtual void release(const Account &account) = 0;
        // Awaited save of the whole store.
        virtual QCoro::Task<void> saveAccounts() = 0;
        // The account list or an account record changed.
        virtual void notifyChanged() = 0;
        // Completes when the store's start-up work has ended.
        virtual QCoro::Task<void> whenStarted() = 0;
    };

    // Seals an export's UTF-8 text under the passphrase into the envelope
    // text. Called on a worker thread.
    using Sealer = std::function<QString(const QByteArray &plaintext, const QString &passphrase)>;

    AccountTransfer(Host &host, StoreUnitContext context);

    // Replaces the sealing (tests watch where and how often it runs).
    void setSealer(Sealer sealer);

    [[nodiscard]] QString exportAccounts() const;
    // Error "Account not found: <id>" for an unknown id.
    [[nodiscard]] QString exportAccount(const QString &accountId) const;
    QCoro::Task<QString> exportAccountsEncrypted(QString passphrase);
    QCoro::Task<QString> exportAccountEncrypted(QString passphrase, QString accountId);
    // Replaces every account; Error "Failed to import accounts: ..." on any
    // failure, with the list unchanged when the file does not read.
    QCoro::Task<void> importAccounts(QString jsonText);
    QCoro::Task<void> importAccountsEncrypted(QString envelopeText, QString passphrase);
    // The same for an export already opened: its plaintext.
    QCoro::Task<void> importOpenedExport(QString plaintext);
    // mode: "add_new", "replace" or "merge".
    QCoro::Task<void> importSingleAccountJson(Json account, QString mode);

private:
    // Writes the export text of the accounts and seals it on a worker; the UI
    // thread only takes the snapshots.
    QCoro::Task<QString> sealExport(QList<Account> accounts, QString name, QString scope,
                                    std::optional<QString> accountId, QString passphrase);
    // Replaces every account with those read from a file, saves and notifies.
    QCoro::Task<void> replaceAllWith(QList<Account> read);
    // Takes the imported accounts in, saves and notifies.
    QCoro::Task<void> finishImport(QList<Account> touched);

    Host &m_host;
    StoreUnitContext m_context;
    Sealer m_sealer;
};

} // namespace ledger
