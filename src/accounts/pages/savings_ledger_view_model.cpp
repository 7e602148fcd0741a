/*
 * Shows an account's savings movements with their sums, and lets withdrawals be added, edited and
 * deleted. A refresh picks deposits and withdrawals out of the state's transactions by category
 * and text; the resulting summary feeds both the log and the amount texts. User actions run as
 * coroutines that open a dialog, wait for the answer and check that the page still exists. State
 * and entries are fetched again after the wait, because the account can change while a dialog is
 * open.
 */
#include "savings_ledger_view_model.h"

#include "accounts/dialogs/choice_answers.h"
#include "accounts/dialogs/dialog_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/metric_colors.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/sponsored_content.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/util/currency.h"
#include "page_support.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace savings {

// The title is not looked at: a Spend entry with the note "Withdrawn for rent" counts, one merely
// titled that way does not.
bool isWithdrawal(const ledger::TransactionEntry &entry)
{
    return entry.category() == ledger::TransactionCategory::Spend &&
           entry.note().contains(QLatin1String("withdraw"), Qt::CaseInsensitive);
}

// A Savings entry counts whatever its text, an Income entry only with "deposit" in its note or
// title. These categories differ from the one isWithdrawal() asks for, so no entry can be both.
bool isDeposit(const ledger::TransactionEntry &entry)
{
    if (entry.category() == ledger::TransactionCategory::Savings) {
        return true;
    }
    return entry.category() == ledger::TransactionCategory::Income &&
           (entry.note().contains(QLatin1String("deposit"), Qt::CaseInsensitive) ||
            entry.title().contains(QLatin1String("deposit"), Qt::CaseInsensitive));
}

Summary summarize(const QList<ledger::TransactionEntry> &entries)
{
    Summary summary;
    for (const ledger::TransactionEntry &entry : entries) {
        if (isWithdrawal(entry)) {
            // Withdrawals add up by size, so -50 and 50 both count as 50; deposits are added with
            // their sign.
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
// Commas are taken as grouping marks: " 1,250 " becomes "1250". Nothing else is stripped, so a
// currency sign makes the number parsing fail.
QString amountText(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    return t;
}
} // namespace

// Accepts "1,250"; turns down "12.5", "0", "-5", empty text and numbers too large for 64 bits, for
// which toLongLong reports failure.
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

// Drops the sign and asks for no decimals for 40 but two for 12.5. The small threshold lets a
// rounding remainder just above a whole number pass as whole.
QString prefillAmount(double amount)
{
    const double a = std::fabs(amount);
    const bool fraction = std::fmod(a, 1.0) > 0.000000001;
    return ledger::Internal::formatDecimal(a, fraction ? 2 : 0, true);
}

// Takes out the first notePrefix, wherever it stands. Saving an edit puts the prefix in front
// again, so without this each edit would add another one.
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

SavingsLogModel::SavingsLogModel(QObject *parent)
    : EntriesListModel(parent)
{
    // The same test decides a row's colour and its withdrawal role, so the two cannot disagree.
    setColorRule([](const ledger::TransactionEntry &entry) {
        return QColor::fromRgba(savings::isWithdrawal(entry) ? MetricColors::spend
                                                             : MetricColors::income);
    });
}

QVariant SavingsLogModel::data(const QModelIndex &index, int role) const
{
    if (role == WithdrawalRole) {
        const auto entry = entryAt(index.row());
        return index.isValid() && entry ? QVariant(savings::isWithdrawal(*entry)) : QVariant();
    }
    return EntriesListModel::data(index, role);
}

QHash<int, QByteArray> SavingsLogModel::roleNames() const
{
    QHash<int, QByteArray> names = EntriesListModel::roleNames();
    names.insert(WithdrawalRole, "withdrawal");
    return names;
}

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
    m_log->setCurrency(currency);
    m_log->setEntries(m_summary.entries);
    // Sent last, because the amount texts are built from m_symbol and m_summary at the moment they
    // are read.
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

// Needs services() to be set; withdraw() and openEntry() check that before they start a flow. When
// there are no colours, the request goes out without that property.
QCoro::Task<QVariant> SavingsLedgerViewModel::openInColors(DialogRequest request)
{
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(m_colors.data()));
    }
    return services()->dialogs()->open(std::move(request));
}

// For use right before a write: a state that exists but is not live counts as none. Don't hold the
// pointer across a co_await; fetch it again.
ledger::AccountState *SavingsLedgerViewModel::liveState() const
{
    ledger::AccountState *st = state();
    return st && st->isLive() ? st : nullptr;
}

// Returns a copy, so the caller's entry stays as it was even if the account changes during a
// dialog.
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
    // Not awaited, so the dialog opens without waiting for the outcome.
    askWithoutWaiting(AccountsServices::of(*services()).sponsored().showOnFirstInteraction());
    startFlow(showWithdrawDialog(), services()->messages());
}

void SavingsLedgerViewModel::openEntry(const QString &entryId)
{
    const auto entry = findEntry(entryId);
    // Only withdrawals have options: a tap on a deposit ends here, as does an id the account no
    // longer holds.
    if (!services() || !entry || !savings::isWithdrawal(*entry)) {
        return;
    }
    askWithoutWaiting(AccountsServices::of(*services()).sponsored().showOnFirstInteraction());
    startFlow(showWithdrawalOptions(entryId), services()->messages());
}

QCoro::Task<void> SavingsLedgerViewModel::showWithdrawDialog()
{
    // The page can be destroyed while the dialog is open. This pointer is therefore checked first
    // after the await, and no member may be touched before that.
    QPointer<SavingsLedgerViewModel> page(this);
    auto dialog = openInColors({DialogKind::Withdraw,
                                {{QStringLiteral("model"), QVariant::fromValue(this)},
                                 {QStringLiteral("currencySymbol"), m_symbol}},
                                true});
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page)) {
        co_return;
    }
    const auto fields = answerAs<WithdrawalFields>(DialogKind::Withdraw, answer);
    const auto amount = fields ? savings::parseWholeAmount(fields->amountText) : std::nullopt;
    // An amount implies that fields is set, so it is not tested again below. The text "1,250" with
    // the note " car " is stored as a Spend of 1250 whose note is the prefix followed by "car".
    if (!amount) {
        co_return;
    }
    // Read again now: an import or a merge may have taken the account away
    // while the dialog was open.
    ledger::AccountState *st = liveState();
    if (!st) {
        co_return;
    }
    st->addTransaction(ledger::TransactionCategory::Spend, double(*amount),
                       savings::withdrawalTitle, savings::notePrefix + fields->note.trimmed());
}

QCoro::Task<void> SavingsLedgerViewModel::showWithdrawalOptions(QString entryId)
{
    QPointer<SavingsLedgerViewModel> page(this);
    auto dialog = openInColors({DialogKind::WithdrawalOptions, {}, true});
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page)) {
        co_return;
    }
    // An answer that is neither Edit nor Delete ends the flow with nothing changed.
    const EntryChoice choice = entryChoiceOf(answer);
    // Each step is made before it is awaited: no temporaries inside a
    // co_await expression.
    if (choice == EntryChoice::Edit) {
        auto edit = showEditWithdrawalDialog(entryId);
        co_await std::move(edit);
    } else if (choice == EntryChoice::Delete) {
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

QCoro::Task<void> SavingsLedgerViewModel::showEditWithdrawalDialog(QString entryId)
{
    QPointer<SavingsLedgerViewModel> page(this);
    const auto entry = findEntry(entryId);
    if (!entry) {
        co_return;
    }
    const QString filledAmount = savings::prefillAmount(entry->amount());
    auto dialog = openInColors({DialogKind::EditWithdrawal,
                                {{QStringLiteral("currencySymbol"), m_symbol},
                                 {QStringLiteral("amountText"), filledAmount},
                                 {QStringLiteral("noteText"), savings::prefillNote(entry->note())}},
                                true});
    const QVariant answer = co_await std::move(dialog);
    if (!stillShown(page)) {
        co_return;
    }
    const auto fields = answerAs<WithdrawalFields>(DialogKind::EditWithdrawal, answer);
    // The amount as filled in, untouched, keeps the stored amount itself: the
    // text shows at most two decimals of it.
    const bool amountUntouched = fields && fields->amountText.trimmed() == filledAmount;
    // With 12.345 stored, editing just the note keeps 12.345, and a negative amount keeps the sign
    // that the filled-in text leaves out. A changed text must parse to a positive number; decimals
    // are allowed here, unlike in the withdraw dialog.
    const auto amount = !fields           ? std::nullopt
                        : amountUntouched ? std::optional<double>(entry->amount())
                                          : savings::parseDecimalAmount(fields->amountText);
    if (!amount) {
        co_return;
    }
    ledger::AccountState *st = liveState();
    if (!st) {
        co_return;
    }
    // The entry as it is now: keep what the dialog does not edit.
    const auto current = findEntry(entryId);
    // If the entry was deleted while the dialog was open, the edit is dropped.
    if (!current) {
        co_return;
    }
    // createdAt is passed on unchanged because the log is ordered by it; a new time would move the
    // entry to another place.
    st->updateTransaction(entryId, current->category(), *amount, current->title(),
                          savings::notePrefix + fields->note.trimmed(), current->createdAt(),
                          current->recurring(), current->recurrenceDays());
}

} // namespace app
