// The savings ledger of one account: deposits (savings entries, and income
// entries whose note or title mentions "deposit") and withdrawals (spend
// entries whose note contains "withdraw"), their sums and the balance, the
// log newest first, and the withdraw, edit and delete flows.
#pragma once

#include "ledger/records/transaction_entry.h"
#include "accounts/view_model/account_view_model.h"
#include "accounts/widgets/entries_list_model.h"
#include "kit/screen/scheme_colors.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

namespace app {

struct DialogRequest;

namespace savings {

[[nodiscard]] bool isWithdrawal(const ledger::TransactionEntry &entry);
[[nodiscard]] bool isDeposit(const ledger::TransactionEntry &entry);

struct Summary
{
    double deposits = 0;
    double withdrawals = 0;
    [[nodiscard]] double total() const { return deposits - withdrawals; }
    // The savings entries, newest first.
    QList<ledger::TransactionEntry> entries;
};
// One pass over the entries.
[[nodiscard]] Summary summarize(const QList<ledger::TransactionEntry> &entries);

// The withdraw dialog's amount: trimmed, "," removed, a whole number above 0.
[[nodiscard]] std::optional<qint64> parseWholeAmount(const QString &text);
// The edit dialog's amount: the same, as a decimal number above 0.
[[nodiscard]] std::optional<double> parseDecimalAmount(const QString &text);
// The edit dialog's texts: the amount in full grouped form ("2,500,000",
// "12.5"), never shortened, and the note without its first "withdraw: ".
[[nodiscard]] QString prefillAmount(double amount);
[[nodiscard]] QString prefillNote(const QString &note);

inline const QString withdrawalTitle = QStringLiteral("Savings Withdrawal");
inline const QString notePrefix = QStringLiteral("withdraw: ");

} // namespace savings

// The log's rows: the entry cards' rows, red for a withdrawal and green for a
// deposit, with one more role, withdrawal.
class SavingsLogModel : public EntriesListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum SavingsRole
    {
        WithdrawalRole = RecurrenceTextRole + 1,
    };

    explicit SavingsLogModel(QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class SavingsLedgerViewModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double deposits READ deposits NOTIFY changed)
    Q_PROPERTY(double withdrawals READ withdrawals NOTIFY changed)
    Q_PROPERTY(double totalSavings READ totalSavings NOTIFY changed)
    Q_PROPERTY(QString depositsText READ depositsText NOTIFY changed)
    Q_PROPERTY(QString withdrawalsText READ withdrawalsText NOTIFY changed)
    Q_PROPERTY(QString totalSavingsText READ totalSavingsText NOTIFY changed)
    // "Current balance: " and the balance from a fresh read of the entries.
    Q_PROPERTY(QString balanceLine READ balanceLine NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(app::SavingsLogModel *log READ log CONSTANT)
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
public:
    explicit SavingsLedgerViewModel(QObject *parent = nullptr);

    [[nodiscard]] double deposits() const { return m_summary.deposits; }
    [[nodiscard]] double withdrawals() const { return m_summary.withdrawals; }
    [[nodiscard]] double totalSavings() const { return m_summary.total(); }
    [[nodiscard]] QString depositsText() const;
    [[nodiscard]] QString withdrawalsText() const;
    [[nodiscard]] QString totalSavingsText() const;
    [[nodiscard]] QString balanceLine() const;
    [[nodiscard]] QString currencySymbol() const { return m_symbol; }
    [[nodiscard]] SavingsLogModel *log() const { return m_log; }
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);

    // The button: the withdraw dialog, then the withdrawal.
    Q_INVOKABLE void withdraw();
    // A tap on a log row: only withdrawals answer (edit or delete).
    Q_INVOKABLE void openEntry(const QString &entryId);

    QCoro::Task<void> showWithdrawDialog();
    QCoro::Task<void> showWithdrawalOptions(QString entryId);
    QCoro::Task<void> showEditWithdrawalDialog(QString entryId);

signals:
    void changed();
    void colorsChanged();

protected:
    void refresh() override;

private:
    [[nodiscard]] std::optional<ledger::TransactionEntry> findEntry(const QString &id) const;
    // Opens the dialog in the page's colours, when it has them.
    QCoro::Task<QVariant> openInColors(DialogRequest request);
    // The account's state while it is live; null once it is gone.
    [[nodiscard]] ledger::AccountState *liveState() const;

    savings::Summary m_summary;
    QString m_symbol;
    SavingsLogModel *m_log;
    QPointer<SchemeColors> m_colors;
};

} // namespace app
