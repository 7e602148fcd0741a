/*
 * Picks the savings deposits and withdrawals out of an account's transactions, shows them as a
 * list with totals, and lets the user add, edit or delete withdrawals through dialogs. refresh()
 * is the path from account to screen: it summarizes the transactions, hands the chosen entries to
 * the log model and then signals the change. The dialog flows are coroutines that write to the
 * account state, not to the model. While a dialog is open the page or the account can disappear,
 * so each flow checks both again before it writes.
 */
#include "savings_ledger_view_model.h"

#include "app/theme/scheme_colors.h"
#include "app/ui/app_services.h"
#include "app/ui/dialog_host.h"
#include "app/ui/flow.h"
#include "app/ui/row_diff.h"
#include "features/accounts/utils/metric_colors.h"
#include "features/accounts/widgets/transaction_card_presenter.h"
#include "page_support.h"
#include "app/ui/sponsored_content.h"
#include "shared/utils/currency.h"
#include "shared/widgets/shared_dialogs.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace savings {

// Category and wording must both match, in any letter case: a Spend entry noted "Withdrawn for
// rent" counts, the same note under Savings does not. The title is not looked at.
bool isWithdrawal(const ledger::TransactionEntry &entry)
{
    return entry.category() == ledger::TransactionCategory::Spend &&
           entry.note().contains(QLatin1String("withdraw"), Qt::CaseInsensitive);
}

// Savings entries count by category alone, while Income needs the word in its note or title:
// income titled "Cash deposit" counts, income titled "Salary" with an empty note does not.
bool isDeposit(const ledger::TransactionEntry &entry)
{
    if (entry.category() == ledger::TransactionCategory::Savings) {
        return true;
    }
    return entry.category() == ledger::TransactionCategory::Income &&
           (entry.note().contains(QLatin1String("deposit"), Qt::CaseInsensitive) ||
            entry.title().contains(QLatin1String("deposit"), Qt::CaseInsensitive));
}

// Builds both totals and the list of matching entries in one pass; whatever is neither a
// withdrawal nor a deposit is left out of all three.
Summary summarize(const QList<ledger::TransactionEntry> &entries)
{
    Summary summary;
    for (const ledger::TransactionEntry &entry : entries) {
        if (isWithdrawal(entry)) {
            // Withdrawals are totalled as a positive sum whatever sign they are stored with: -40
            // and 40 both add 40. Deposits keep their sign.
            summary.withdrawals += std::abs(entry.amount());
        } else if (isDeposit(entry)) {
            summary.deposits += entry.amount();
        } else {
            continue;
        }
        summary.entries.append(entry);
    }
    // The list is newest first already, except for a new entry at its front;
    // a stable sort keeps ties in list order.
    if (!std::is_sorted(
            summary.entries.cbegin(), summary.entries.cend(),
            [](const auto &a, const auto &b) { return b.createdAt() < a.createdAt(); })) {
        std::stable_sort(
            summary.entries.begin(), summary.entries.end(),
            [](const auto &a, const auto &b) { return b.createdAt() < a.createdAt(); });
    }
    return summary;
}

namespace {
QString amountText(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    return t;
}
} // namespace

// Accepts positive whole numbers with optional thousands commas: " 1,250 " becomes 1250. "12.5",
// "0", "-5", empty text and numbers too large for 64 bits give nullopt.
std::optional<qint64> parseWholeAmount(const QString &text)
{
    bool ok = false;
    const qint64 value = amountText(text).toLongLong(&ok);
    if (!ok || value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseDecimalAmount(const QString &text)
{
    bool ok = false;
    const double value = amountText(text).toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

// Turns a stored amount into text for the edit field, without its sign and with decimals only when
// there is a fraction: -12.5 is formatted with two places, 40.0 with none. The small threshold
// ignores floating-point residue just above a whole number.
QString prefillAmount(double amount)
{
    const double a = std::fabs(amount);
    const bool fraction = std::fmod(a, 1.0) > 0.000000001;
    return ledger::Internal::formatDecimal(a, fraction ? 2 : 0, true);
}

// Takes out the prefix that the dialog flows put before the user's words, so saving an edit
// doesn't add it a second time. Only the first occurrence goes; a note without it is returned
// unchanged.
QString prefillNote(const QString &note)
{
    QString text = note;
    const qsizetype at = text.indexOf(notePrefix);
    if (at >= 0) {
        text.remove(at, notePrefix.size());
    }
    return text;
}

} // namespace savings

int SavingsLogModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SavingsLogModel::data(const QModelIndex &index, int role) const
{
    // The entry in a row is optional, so it is tested here before it is dereferenced below.
    if (!index.isValid() || index.row() >= m_rows.size() || !m_rows.at(index.row()).entry) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    const ledger::TransactionEntry &entry = *row.entry;
    // These roles come straight from the row; answering them first avoids building a presenter for
    // each such request.
    switch (role) {
    case EntryIdRole:
        return entry.id();
    case CategoryRole:
        return ledger::transactionCategoryName(entry.category());
    case WithdrawalRole:
        return row.withdrawal;
    default:
        break;
    }
    const TransactionCardPresenter card(
        entry, m_currency,
        QColor::fromRgba(row.withdrawal ? MetricColors::spend : MetricColors::income));
    switch (role) {
    case TitleRole:
        return card.title();
    case NoteRole:
        return card.note();
    case DateTextRole:
        return card.dateText();
    case AmountTextRole:
        return card.amountText();
    case ColorRole:
        return card.color();
    case IconRole:
        return card.iconName();
    case RecurringRole:
        return card.recurring();
    case RecurrenceTextRole:
        return card.recurrenceText();
    default:
        return {};
    }
}

QHash<int, QByteArray> SavingsLogModel::roleNames() const
{
    return {{EntryIdRole, "entryId"},      {CategoryRole, "category"},
            {TitleRole, "title"},          {NoteRole, "note"},
            {DateTextRole, "dateText"},    {AmountTextRole, "amountText"},
            {ColorRole, "color"},          {IconRole, "icon"},
            {RecurringRole, "recurring"},  {RecurrenceTextRole, "recurrenceText"},
            {WithdrawalRole, "withdrawal"}};
}

// Replaces the rows while telling the views as little as needed: unchanged currency goes through a
// row diff keyed by entry id, a new currency through a full reset.
void SavingsLogModel::setEntries(const QList<ledger::TransactionEntry> &entries,
                                 const QString &currency)
{
    const int before = int(m_rows.size());
    QList<Row> next;
    next.reserve(entries.size());
    for (const ledger::TransactionEntry &entry : entries) {
        next.append(Row{entry, savings::isWithdrawal(entry)});
    }
    // The currency is part of the displayed amount but not of a row, so the diff would find equal
    // entries unchanged and leave the old currency on screen.
    if (currency != m_currency) {
        beginResetModel();
        m_currency = currency;
        m_rows = std::move(next);
        endResetModel();
    } else {
        using Diff = RowDiff<Row, QString>;
        Diff::Notifier n;
        n.beginInsert = [this](int f, int l) { beginInsertRows({}, f, l); };
        n.endInsert = [this] { endInsertRows(); };
        n.beginRemove = [this](int f, int l) { beginRemoveRows({}, f, l); };
        n.endRemove = [this] { endRemoveRows(); };
        n.beginReset = [this] { beginResetModel(); };
        n.endReset = [this] { endResetModel(); };
        n.changed = [this](int row) { emit dataChanged(index(row), index(row)); };
        Diff::apply(
            m_rows, next, [](const Row &r) { return r.entry ? r.entry->id() : QString(); },
            [](const Row &a, const Row &b) {
                // Both rows were built by this method, so their entries are set. The withdrawal
                // flag needs no comparison, since it follows from category and note. A new
                // displayed field has to be added here, or edits to it won't reach the views.
                const auto &x = *a.entry;
                const auto &y = *b.entry;
                return x.updatedAt() == y.updatedAt() && x.amount() == y.amount() &&
                       x.title() == y.title() && x.note() == y.note() &&
                       x.createdAt() == y.createdAt() && x.category() == y.category() &&
                       x.recurring() == y.recurring() && x.recurrenceDays() == y.recurrenceDays();
            },
            n);
    }
    // Emitted after the rows are in place, and only when the number differs; an edit that keeps
    // the count is announced through dataChanged or a reset.
    if (m_rows.size() != before) {
        emit countChanged();
    }
}

// The log model is a child of the view model, so Qt's parent ownership deletes it.
SavingsLedgerViewModel::SavingsLedgerViewModel(QObject *parent)
    : AccountViewModel(parent)
    , m_log(new SavingsLogModel(this))
{
}

void SavingsLedgerViewModel::setColors(SchemeColors *colors)
{
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

// Rebuilds everything shown from the current account. Without an account the summary is cleared
// and the currency stays empty, which empties the list as well. The signal comes last, so that
// bindings reading the texts find summary, symbol and model already updated.
void SavingsLedgerViewModel::refresh()
{
    QString currency;
    if (ledger::AccountState *st = state()) {
        m_summary = savings::summarize(st->transactions());
        currency = accountCurrency(*this);
    } else {
        m_summary = {};
    }
    m_symbol = ledger::currencySymbolFor(currency);
    m_log->setEntries(m_summary.entries, currency);
    emit changed();
}

QString SavingsLedgerViewModel::depositsText() const
{
    return ledger::formatCurrency(m_symbol, m_summary.deposits);
}

QString SavingsLedgerViewModel::withdrawalsText() const
{
    return ledger::formatCurrency(m_symbol, m_summary.withdrawals);
}

QString SavingsLedgerViewModel::totalSavingsText() const
{
    return ledger::formatCurrency(m_symbol, m_summary.total());
}

QString SavingsLedgerViewModel::balanceLine() const
{
    return QStringLiteral("Current balance: ") + totalSavingsText();
}

QVariant SavingsLedgerViewModel::colorsVariant() const
{
    // Without a scheme this gives an invalid QVariant rather than one holding a null pointer.
    return m_colors ? QVariant::fromValue(m_colors.data()) : QVariant();
}

// Returns a copy, so the result stays usable when the transaction list changes; it does not follow
// later edits, which is why the edit flow looks the entry up again.
std::optional<ledger::TransactionEntry> SavingsLedgerViewModel::findEntry(const QString &id) const
{
    if (ledger::AccountState *st = state()) {
        for (const ledger::TransactionEntry &entry : st->transactions()) {
            if (entry.id() == id) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

void SavingsLedgerViewModel::withdraw()
{
    if (!services()) {
        return;
    }
    // Started but not awaited, so the withdrawal dialog doesn't wait for it.
    askWithoutWaiting(services()->sponsored().showOnFirstInteraction());
    startFlow(showWithdrawDialog(), services()->messages());
}

// Opens the options for withdrawals only; a deposit, an unknown id or missing services make the
// call do nothing.
void SavingsLedgerViewModel::openEntry(const QString &entryId)
{
    const auto entry = findEntry(entryId);
    if (!services() || !entry || !savings::isWithdrawal(*entry)) {
        return;
    }
    askWithoutWaiting(services()->sponsored().showOnFirstInteraction());
    startFlow(showWithdrawalOptions(entryId), services()->messages());
}

// Asks for amount and note, then records a Spend transaction. Any answer that is not a map of
// fields, or an amount that is not a positive whole number, ends the flow without a change.
QCoro::Task<void> SavingsLedgerViewModel::showWithdrawDialog()
{
    // The QPointer turns null when the view model is destroyed. It lives in the coroutine frame,
    // so it can be tested after the await, when using this could already be invalid.
    QPointer<SavingsLedgerViewModel> page(this);
    DialogRequest request{QStringLiteral("WithdrawDialog"),
                          {{QStringLiteral("model"), QVariant::fromValue(this)},
                           {QStringLiteral("currencySymbol"), m_symbol}},
                          true};
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), colorsVariant());
    }
    auto dialog = services()->dialogs()->open(std::move(request));
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page) || answer.typeId() != QMetaType::QVariantMap) {
        co_return;
    }
    const QVariantMap fields = answer.toMap();
    const auto amount =
        savings::parseWholeAmount(fields.value(QStringLiteral("amount")).toString());
    if (!amount) {
        co_return;
    }
    const QString note = fields.value(QStringLiteral("note")).toString().trimmed();
    // Read again now: an import or a merge may have taken the account away
    // while the dialog was open.
    ledger::AccountState *st = state();
    if (!st || !st->isLive()) {
        co_return;
    }
    // The prefix is stored in front of the user's note; prefillNote removes it again for editing.
    st->addTransaction(ledger::TransactionCategory::Spend, double(*amount),
                       savings::withdrawalTitle, savings::notePrefix + note);
}

// The id is taken by value because the coroutine outlives the call that started it. Any answer
// other than "edit" or "delete", such as a dismissed dialog, does nothing.
QCoro::Task<void> SavingsLedgerViewModel::showWithdrawalOptions(QString entryId)
{
    QPointer<SavingsLedgerViewModel> page(this);
    DialogRequest request{QStringLiteral("WithdrawalOptionsDialog"), {}, true};
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), colorsVariant());
    }
    auto dialog = services()->dialogs()->open(std::move(request));
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page)) {
        co_return;
    }
    const QString choice = answer.toString();
    // Each step is made before it is awaited: no temporaries inside a
    // co_await expression.
    if (choice == QLatin1String("edit")) {
        auto edit = showEditWithdrawalDialog(entryId);
        co_await std::move(edit);
    } else if (choice == QLatin1String("delete")) {
        // The callback holds its own copies of the page pointer and the id instead of this, so it
        // doesn't rely on the view model still existing when it runs.
        auto onConfirm = [page, entryId] {
            // The page or the account may be gone by the time it is confirmed.
            if (!stillShown(page)) {
                return;
            }
            ledger::AccountState *st = page->state();
            if (st && st->isLive()) {
                st->deleteTransaction(entryId);
            }
        };
        auto confirm = showThemedConfirmDeleteDialog(
            *services()->dialogs(),
            QStringLiteral("This will permanently delete the withdrawal. Continue?"),
            std::move(onConfirm), m_colors);
        co_await std::move(confirm);
    }
}

// Unlike a new withdrawal, an edit accepts decimals, since the stored amount may have them. The
// entry is read twice: before the dialog to fill its fields, and after it to pick up changes made
// in the meantime.
QCoro::Task<void> SavingsLedgerViewModel::showEditWithdrawalDialog(QString entryId)
{
    QPointer<SavingsLedgerViewModel> page(this);
    const auto entry = findEntry(entryId);
    if (!entry) {
        co_return;
    }
    DialogRequest request{QStringLiteral("EditWithdrawalDialog"),
                          {{QStringLiteral("currencySymbol"), m_symbol},
                           {QStringLiteral("amountText"), savings::prefillAmount(entry->amount())},
                           {QStringLiteral("noteText"), savings::prefillNote(entry->note())}},
                          true};
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), colorsVariant());
    }
    auto dialog = services()->dialogs()->open(std::move(request));
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page) || answer.typeId() != QMetaType::QVariantMap) {
        co_return;
    }
    const QVariantMap fields = answer.toMap();
    const auto amount =
        savings::parseDecimalAmount(fields.value(QStringLiteral("amount")).toString());
    if (!amount) {
        co_return;
    }
    const QString note = fields.value(QStringLiteral("note")).toString().trimmed();
    ledger::AccountState *st = state();
    if (!st || !st->isLive()) {
        co_return;
    }
    // The entry as it is now: keep what the dialog does not edit.
    const auto current = findEntry(entryId);
    if (!current) {
        co_return;
    }
    // Only amount and note come from the dialog. The entry keeps its creation time, and with it
    // its place in the newest-first list.
    st->updateTransaction(entryId, current->category(), *amount, current->title(),
                          savings::notePrefix + note, current->createdAt(), current->recurring(),
                          current->recurrenceDays());
}

} // namespace app
