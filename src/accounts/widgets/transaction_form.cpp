/*
 * Holds the editable fields of one ledger entry and turns them into store values. refresh() waits
 * for the account state, looks up the currency and the entry, and hands them to fill(), which
 * takes effect once and sends the change signals. From then on the setters, toggleCategory() and
 * pickDate() change the fields, and changeDate() runs the date picker as a coroutine. save()
 * checks the category first and the amount second, and returns the values without writing to the
 * store.
 */
#include "transaction_form.h"

#include "accounts/dialogs/dialog_kind.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/message_area.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "ledger/store/accounts_store.h"
#include "ledger/util/currency.h"
#include "ledger/util/format_log_date.h"
#include "ledger/util/json.h"

#include <algorithm>

namespace app {

using ledger::TransactionCategory;
using ledger::TransactionEntry;

TransactionForm::TransactionForm(QObject *parent)
    : AccountViewModel(parent)
    , m_date(ledger::DateTime::now())
{
}

QString TransactionForm::amountTextFor(double amount)
{
    // The full number is needed because save() reads this text back after removing the commas:
    // 1500000 becomes "1,500,000" here and 1500000 again there.
    return ledger::Internal::formatDecimal(amount, 2, true);
}

void TransactionForm::fill(const QString &currency, const std::optional<TransactionEntry> &entry,
                           const ledger::DateTime &now)
{
    if (m_filled) {
        return;
    }
    // Set before the signals below, so a handler that leads back to refresh() or fill() finds the
    // form filled and cannot overwrite it.
    m_filled = true;
    const QString symbol = ledger::currencySymbolFor(currency);
    // An empty symbol falls back to the dollar sign, so the prefix is never a lone blank.
    m_amountPrefix = (symbol.isEmpty() ? QStringLiteral("$") : symbol) + QLatin1Char(' ');
    m_editing = entry.has_value() || !m_entryId.isEmpty();
    if (entry) {
        m_category = int(entry->category());
        m_amountText = amountTextFor(entry->amount());
        m_filledAmount = entry->amount();
        // save() compares the field with this copy: 1234.567 shows as "1,234.57", and if that text
        // is untouched, 1234.567 is saved and not 1234.57.
        m_filledAmountText = m_amountText;
        m_title = entry->title();
        m_note = entry->note();
        m_date = entry->createdAt();
        m_recurring = entry->recurring();
        m_recurrenceText = QString::number(entry->recurrenceDays());
    } else {
        m_date = now;
    }
    // Sent after the fields are set, so that a listener reading several of them sees one
    // consistent entry.
    emit filled();
    emit categoryChanged();
    emit amountTextChanged();
    emit titleChanged();
    emit noteChanged();
    emit recurringChanged();
    emit recurrenceTextChanged();
    emit dateChanged();
}

void TransactionForm::refresh()
{
    ledger::AccountState *s = state();
    // Without a state there is nothing to look in yet, so the form stays unfilled and a later call
    // can still fill it.
    if (m_filled || !s) {
        return;
    }
    QString currency;
    if (ProviderContainer *p = providers()) {
        if (const auto account = p->accountsStore().byId(accountId())) {
            currency = account->currency();
        }
    }
    std::optional<TransactionEntry> entry;
    if (!m_entryId.isEmpty()) {
        const QList<TransactionEntry> entries = s->transactions();
        const auto it =
            std::find_if(entries.cbegin(), entries.cend(),
                         [this](const TransactionEntry &e) { return e.id() == m_entryId; });
        if (it != entries.cend()) {
            entry = *it;
        }
    }
    fill(currency, entry, services() ? services()->clock().now() : ledger::DateTime::now());
}

void TransactionForm::setEntryId(const QString &id)
{
    // Ignored once filled, since the fields would still show the earlier entry.
    if (m_entryId != id && !m_filled) {
        m_entryId = id;
        emit entryIdChanged();
    }
}

QString TransactionForm::heading() const
{
    return m_editing ? QStringLiteral("Edit Transaction") : QStringLiteral("Add Transaction");
}

void TransactionForm::setAmountText(const QString &text)
{
    // The signal goes out on a real change alone, which keeps a two-way binding between field and
    // form from looping; the setters below do the same.
    if (m_amountText != text) {
        m_amountText = text;
        emit amountTextChanged();
    }
}

void TransactionForm::setTitle(const QString &text)
{
    if (m_title != text) {
        m_title = text;
        emit titleChanged();
    }
}

void TransactionForm::setNote(const QString &text)
{
    if (m_note != text) {
        m_note = text;
        emit noteChanged();
    }
}

void TransactionForm::setRecurring(bool on)
{
    if (m_recurring != on) {
        m_recurring = on;
        emit recurringChanged();
    }
}

void TransactionForm::setRecurrenceText(const QString &text)
{
    if (m_recurrenceText != text) {
        m_recurrenceText = text;
        emit recurrenceTextChanged();
    }
}

QString TransactionForm::dateText() const
{
    return QStringLiteral("Date: ") + ledger::formatLogDate(m_date);
}

void TransactionForm::setColors(SchemeColors *colors)
{
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

void TransactionForm::toggleCategory(int category)
{
    if (category < 0 || category > 2 || category == m_category) {
        return;
    }
    m_category = category;
    emit categoryChanged();
}

QDate TransactionForm::pickerInitialDate() const
{
    // An entry of 31 December 1999 opens the picker on 1 January 2000.
    return std::clamp(m_date.date(), firstPickerDate, lastPickerDate);
}

void TransactionForm::pickDate(QDate day)
{
    if (!day.isValid()) {
        return;
    }
    m_date = ledger::DateTime::startOfLocalDay(day);
    emit dateChanged();
}

void TransactionForm::changeDate()
{
    startFlow(runDatePicker(), services() ? services()->messages() : nullptr);
}

QCoro::Task<void> TransactionForm::runDatePicker()
{
    // The form can be destroyed while the picker is open, so after the wait it is reached through
    // this guarded pointer and not through the raw one.
    QPointer<TransactionForm> self(this);
    AppServices *svc = services();
    if (!svc) {
        co_return;
    }
    DialogRequest request{
        DialogKind::DatePicker,
        {{QStringLiteral("firstDate"), firstPickerDate.toString(Qt::ISODate)},
         {QStringLiteral("lastDate"), lastPickerDate.toString(Qt::ISODate)},
         {QStringLiteral("initialDate"), pickerInitialDate().toString(Qt::ISODate)}},
        true};
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(m_colors.data()));
    }
    // The picker answers the day as ISO text ("2024-03-05").
    QCoro::Task<std::optional<QString>> asking =
        askDialog<QString>(*svc->dialogs(), std::move(request));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!stillShown(self) || !answer) {
        co_return;
    }
    const QDate day = QDate::fromString(*answer, Qt::ISODate);
    // The range is checked on the answer as well, because pickDate() itself takes any valid day.
    if (day.isValid() && day >= firstPickerDate && day <= lastPickerDate) {
        self->pickDate(day);
    }
}

void TransactionForm::showMessage(const QString &text)
{
    if (AppServices *svc = services()) {
        svc->messages()->show(text);
    }
}

QVariant TransactionForm::save()
{
    if (m_category < 0) {
        showMessage(QStringLiteral("Select a category"));
        return {};
    }
    QString amountText = m_amountText;
    amountText.remove(QLatin1Char(','));
    // The core's reader refuses what is not a finite number (hundreds of
    // digits included), which then counts as 0.
    const double amount = m_filledAmount && m_amountText == m_filledAmountText
                              ? *m_filledAmount
                              : ledger::json::parseDecimal(amountText.toStdString()).value_or(0);
    // Written as a negation so that NaN is refused along with 0 and negative amounts.
    if (!(amount > 0)) {
        showMessage(QStringLiteral("Enter a valid amount"));
        return {};
    }
    ledger::AccountsStore::EntryValues values;
    // The cast stays within the enum: toggleCategory() admits 0 to 2, fill() took its number from
    // the same enum, and -1 has returned above.
    values.category = TransactionCategory(m_category);
    values.amount = amount;
    values.title = m_title;
    values.note = m_note;
    values.date = m_date.toLocal();
    values.recurring = m_recurring;
    // Text that does not read as an integer gives the default interval; a number that does is
    // passed on without a range check.
    values.recurrenceDays = ledger::json::parseInteger(m_recurrenceText.toStdString())
                                .value_or(TransactionEntry::defaultRecurrenceDays);
    return QVariant::fromValue(values);
}

} // namespace app
