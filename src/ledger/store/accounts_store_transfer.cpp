// Export and import: the store hands them to AccountTransfer.
#include "ledger/records/account_transfer.h"
#include "ledger/store/accounts_store.h"

namespace ledger {

// Plain forwarding: arguments go to m_transfer unchanged, with no check here of load state, key or
// store lifetime. The methods returning a task are ordinary functions, not coroutines, so the
// caller awaits the very task m_transfer made.
QString AccountsStore::exportAccounts() const
{
    return m_transfer->exportAccounts();
}

QString AccountsStore::exportAccount(const QString &accountId) const
{
    return m_transfer->exportAccount(accountId);
}

QCoro::Task<QString> AccountsStore::exportAccountsEncrypted(QString passphrase)
{
    // The parameter ends when this function returns, perhaps before the task finishes, so it is
    // moved on, not lent.
    return m_transfer->exportAccountsEncrypted(std::move(passphrase));
}

// Passphrase first, then the id: both are QString, so swapped arguments would still compile.
QCoro::Task<QString> AccountsStore::exportAccountEncrypted(QString passphrase, QString accountId)
{
    return m_transfer->exportAccountEncrypted(std::move(passphrase), std::move(accountId));
}

QCoro::Task<void> AccountsStore::importOpenedExport(QString plaintext)
{
    return m_transfer->importOpenedExport(std::move(plaintext));
}

void AccountsStore::setExportSealer(
    std::function<QString(const QByteArray &, const QString &)> sealer)
{
    m_transfer->setSealer(std::move(sealer));
}

QCoro::Task<void> AccountsStore::importAccounts(QString jsonText)
{
    return m_transfer->importAccounts(std::move(jsonText));
}

// Here the passphrase comes second, unlike in exportAccountEncrypted.
QCoro::Task<void> AccountsStore::importAccountsEncrypted(QString envelopeText, QString passphrase)
{
    return m_transfer->importAccountsEncrypted(std::move(envelopeText), std::move(passphrase));
}

QCoro::Task<void> AccountsStore::importSingleAccountJson(Json account, QString mode)
{
    // The mode is passed on unchecked.
    return m_transfer->importSingleAccountJson(std::move(account), std::move(mode));
}

} // namespace ledger
