/*
 * Turns an account's entries and a year, month, category and all-time filter into the rows, totals
 * and choices the account page shows. refresh() hands the entries to the index, whose change
 * report decides between patching the rows in place and a full applyFilter(); the filter setters
 * always take the full route. The selected year may have no entries, so rows and title use a
 * separate effective year, which becomes the selected one a frame later. The tap, add and edit
 * flows are coroutines that hold guarded pointers across their dialogs.
 */
#include "account_page_model.h"

#include "accounts/dialogs/choice_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "accounts/services/accounts_services.h"
#include "accounts/util/account_routes.h"
#include "accounts/widgets/entries_list_model.h"
#include "accounts/widgets/entry_editor_flow.h"
#include "accounts/widgets/transaction_card_presenter.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "kit/widgets/shared_dialogs.h"
#include "ledger/store/accounts_store.h"

namespace app {

using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

QVariantMap choice(int value, const QString &text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

// The default covers -1, the value selectedCategory() gives when no category is set.
QString categoryText(int category)
{
    switch (category) {
    case 0:
        return QStringLiteral("Income");
    case 1:
        return QStringLiteral("Spend");
    case 2:
        return QStringLiteral("Savings");
    default:
        return QStringLiteral("All");
    }
}

} // namespace

AccountPageModel::AccountPageModel(QObject *parent)
    : AccountViewModel(parent)
    , m_entries(new EntriesListModel(this))
{
    // The system date only fills in until refresh() first sees services and takes the date from
    // their clock.
    const QDate today = QDate::currentDate();
    m_filter.year = today.year();
    m_filter.month = today.month();
    m_currentYear = today.year();
    m_effectiveYear = today.year();
    m_yearOptions = {today.year()};
}

AccountPageModel::~AccountPageModel() = default;

void AccountPageModel::setColors(SchemeColors *colors)
{
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

void AccountPageModel::refresh()
{
    // Done once: later refreshes must not throw away the month and year the user has picked since.
    if (!m_started && services()) {
        // The page starts on the current month of the screens' clock.
        m_started = true;
        const QDate today = services()->clock().today();
        m_filter.year = today.year();
        m_filter.month = today.month();
        m_currentYear = today.year();
    }
    // Without an account state both stay empty, which clears the rows and the currency.
    QString currency;
    QList<TransactionEntry> entries;
    if (ledger::AccountState *s = state()) {
        entries = s->transactions();
        if (ProviderContainer *p = providers()) {
            if (const auto account = p->accountsStore().byId(accountId())) {
                currency = account->currency();
            }
        }
    }
    // The amount texts contain the currency but notify through totalsChanged, so that signal is
    // needed even when no amount moved.
    if (currency != m_currency) {
        m_currency = currency;
        m_entries->setCurrency(currency);
        emit currencyChanged();
        emit totalsChanged();
    }
    // Only the entries the change brought are read again. The index keeps
    // its own list: once this copy goes, the account's list is its alone
    // and its next change copies nothing.
    const AccountEntryIndex::Change change = m_index.setEntries(entries);
    entries.clear();
    followChange(change);
}

void AccountPageModel::followChange(const AccountEntryIndex::Change &change)
{
    const QList<int> years = m_index.yearOptions(m_currentYear);
    // The selected year holds only while it is among the choices; otherwise the first, newest one
    // stands in. With 2022 selected and choices 2024 and 2023, the effective year is 2024.
    const int effectiveYear = years.contains(m_filter.year) ? m_filter.year : years.first();
    // A patch is valid only against rows built for the same effective year; a wholly changed list
    // or a moved year needs the full rebuild.
    if (change.whole || effectiveYear != m_effectiveYear) {
        applyFilter();
        return;
    }
    // The same filter over a list changed in one place: the rows and the
    // totals follow the change, and nothing else of the list is copied.
    m_yearOptions = years;
    // The effective year goes into a copy, so m_filter still holds what was selected.
    AccountEntryFilter effective = m_filter;
    effective.year = m_effectiveYear;
    const AccountEntryIndex::ResultChange shown = m_index.resultChange(change, effective);
    bool totalsMoved = false;
    // A change outside the filter, such as a March entry while February is shown, yields no
    // removed or inserted rows, and rows and totals stay untouched.
    if (shown.removed > 0 || !shown.inserted.isEmpty()) {
        m_entries->replaceRows(int(shown.first), int(shown.removed), shown.inserted);
        const AccountEntryTotals totals = m_index.totals(effective);
        totalsMoved = totals.income != m_totals.income || totals.spend != m_totals.spend ||
                      totals.savings != m_totals.savings;
        m_totals = totals;
    }
    // Emitted even when no row moved, because the year choices may have gained or lost a year.
    emit filterChanged();
    if (totalsMoved) {
        emit totalsChanged();
    }
    if (m_effectiveYear != m_filter.year) {
        scheduleYearMove();
    }
}

// Rebuilds years, rows and totals from the index for the current filter. The signals go out only
// after the members are updated, so a binding that reads back sees one consistent state.
void AccountPageModel::applyFilter()
{
    m_yearOptions = m_index.yearOptions(m_currentYear);
    m_effectiveYear = m_yearOptions.contains(m_filter.year) ? m_filter.year : m_yearOptions.first();
    AccountEntryFilter effective = m_filter;
    effective.year = m_effectiveYear;
    AccountEntryIndex::Result result = m_index.apply(effective);
    // A filter change replaces the list: emptying it and inserting the new
    // rows costs less than matching rows one by one in a long list. A change
    // of the entries keeps the row-level changes.
    if (m_replaceList && m_entries->rowCount() > 0 && !result.entries.isEmpty()) {
        m_entries->setEntries({});
    }
    // Cleared on each run so that the next change of the entries gets row-level updates again.
    m_replaceList = false;
    m_entries->setEntries(result.entries);
    const bool totalsMoved = result.totals.income != m_totals.income ||
                             result.totals.spend != m_totals.spend ||
                             result.totals.savings != m_totals.savings;
    m_totals = result.totals;
    emit filterChanged();
    if (totalsMoved) {
        emit totalsChanged();
    }
    if (m_effectiveYear != m_filter.year) {
        scheduleYearMove();
    }
}

// Makes the effective year the selected one after the next frame. The flag keeps a single move
// pending however many refreshes happen before that frame.
void AccountPageModel::scheduleYearMove()
{
    AppServices *svc = services();
    if (m_yearMoveScheduled || !svc) {
        return;
    }
    m_yearMoveScheduled = true;
    // After the frame that shows the effective year, it becomes the selected one.
    svc->clock().afterNextFrame(this, [this] {
        m_yearMoveScheduled = false;
        // Checked again because the user or a refresh may have settled the year meanwhile. The
        // move runs applyFilter() once more; both years then agree, so it schedules nothing
        // further.
        if (m_effectiveYear != m_filter.year) {
            setSelectedYear(m_effectiveYear);
        }
    });
}

// A year outside the choices is accepted: applyFilter() then shows the effective year and
// schedules the move to it.
void AccountPageModel::setSelectedYear(int year)
{
    if (year <= 0 || year == m_filter.year) {
        return;
    }
    m_filter.year = year;
    m_replaceList = true;
    applyFilter();
}

void AccountPageModel::setSelectedMonth(int month)
{
    if (month < 1 || month > 12 || month == m_filter.month) {
        return;
    }
    m_filter.month = month;
    m_replaceList = true;
    applyFilter();
}

int AccountPageModel::selectedCategory() const
{
    return m_filter.category ? int(*m_filter.category) : -1;
}

void AccountPageModel::setSelectedCategory(int category)
{
    // Both sides are optionals, so having no category compares as a value of its own and choosing
    // "all" twice changes nothing.
    const auto wanted = ledger::transactionCategoryFromIndex(category);
    if (wanted == m_filter.category) {
        return;
    }
    m_filter.category = wanted;
    m_replaceList = true;
    applyFilter();
}

void AccountPageModel::setAllTime(bool on)
{
    if (on == m_filter.allTime) {
        return;
    }
    m_filter.allTime = on;
    m_replaceList = true;
    applyFilter();
}

QString AccountPageModel::totalsTitle() const
{
    if (m_filter.allTime) {
        return QStringLiteral("All Time Totals");
    }
    // Uses the effective year, not the selected one, so the title names the year whose totals are
    // shown.
    return QStringLiteral("Totals for ") + AccountEntryIndex::monthName(m_filter.month) +
           QLatin1Char(' ') + QString::number(m_effectiveYear);
}

QString AccountPageModel::incomeText() const
{
    return summaryChipAmountText(m_currency, m_totals.income);
}

QString AccountPageModel::spendText() const
{
    return summaryChipAmountText(m_currency, m_totals.spend);
}

QString AccountPageModel::savingsText() const
{
    return summaryChipAmountText(m_currency, m_totals.savings);
}

QString AccountPageModel::modeText() const
{
    return m_filter.allTime ? QStringLiteral("All Time") : QStringLiteral("Monthly");
}

// Puts the effective year first and the others after it in their order, without repeating it.
// Choices 2024, 2023 and 2022 with 2023 in effect give 2023, 2024, 2022.
QVariantList AccountPageModel::yearChoices() const
{
    QVariantList list{choice(m_effectiveYear, QString::number(m_effectiveYear))};
    for (int year : m_yearOptions) {
        if (year != m_effectiveYear) {
            list.append(choice(year, QString::number(year)));
        }
    }
    return list;
}

// The selected month leads, then the rest in calendar order: March gives 3, 1, 2, 4 and on to 12.
QVariantList AccountPageModel::monthChoices() const
{
    QVariantList list{choice(m_filter.month, AccountEntryIndex::monthName(m_filter.month))};
    for (int month = 1; month <= 12; ++month) {
        if (month != m_filter.month) {
            list.append(choice(month, AccountEntryIndex::monthName(month)));
        }
    }
    return list;
}

// The selected category leads, then the others from -1 to 2. With Spend selected the order is
// Spend, All, Income, Savings.
QVariantList AccountPageModel::categoryChoices() const
{
    const int selected = selectedCategory();
    QVariantList list{choice(selected, categoryText(selected))};
    for (int category = -1; category <= 2; ++category) {
        if (category != selected) {
            list.append(choice(category, categoryText(category)));
        }
    }
    return list;
}

std::optional<TransactionEntry> AccountPageModel::findEntry(const QString &id) const
{
    if (ledger::AccountState *s = state()) {
        return s->entryById(id);
    }
    return std::nullopt;
}

void AccountPageModel::askSponsored()
{
    if (AppServices *svc = services()) {
        askWithoutWaiting(AccountsServices::of(*svc).sponsored().showOnFirstInteraction());
    }
}

void AccountPageModel::tapEntry(int row)
{
    // The row becomes an id at once, since rows can shift while the dialogs are open and the id
    // still names the same entry.
    const QString id = m_entries->entryIdAt(row);
    if (id.isEmpty()) {
        return;
    }
    askSponsored();
    startFlow(entryOptionsFlow(id));
}

void AccountPageModel::addEntry()
{
    startFlow(addFlow());
}

void AccountPageModel::openRecurringLog()
{
    // Without an account id there is no route to build, so the tap does nothing.
    if (AppServices *svc = services(); svc && !accountId().isEmpty()) {
        svc->navigator()->push(routes::recurringLog(accountId()));
    }
}

// Shows the options dialog and continues with the edit or delete the user picks; any other answer
// ends the flow. The id is held by value because the flow outlasts its caller.
QCoro::Task<void> AccountPageModel::entryOptionsFlow(QString entryId)
{
    QPointer<AccountPageModel> page(this);
    QPointer<AppServices> svc = services();
    if (!svc) {
        co_return;
    }
    DialogRequest request{DialogKind::TransactionOptions, {}, true};
    if (m_colors) {
        request.properties.insert(QStringLiteral("colors"), QVariant::fromValue(m_colors.data()));
    }
    QCoro::Task<QVariant> asking = svc->dialogs()->open(request);
    const QVariant answer = co_await std::move(asking);
    // The page or the services may have gone while the dialog was open; the steps below use both.
    if (!stillShown(page) || !svc) {
        co_return;
    }
    const EntryChoice choice = entryChoiceOf(answer);
    if (choice == EntryChoice::Edit) {
        QCoro::Task<void> editing = page->editFlow(entryId);
        co_await std::move(editing);
    } else if (choice == EntryChoice::Delete) {
        // Named, and the call made before the co_await: g++ 12 can destroy
        // temporaries of a co_await expression twice.
        const QString message =
            QStringLiteral("This will permanently delete the transaction. Continue?");
        // The callback keeps a guarded page pointer and its own copy of the id, so a confirmation
        // that arrives after the page is gone deletes nothing.
        std::function<void()> onConfirm = [page, entryId] {
            if (page) {
                page->deleteEntry(entryId);
            }
        };
        SchemeColors *colors = page->m_colors;
        QCoro::Task<void> confirming =
            showThemedConfirmDeleteDialog(*svc->dialogs(), message, std::move(onConfirm), colors);
        co_await std::move(confirming);
    }
}

void AccountPageModel::deleteEntry(const QString &id)
{
    // The state as the store holds it now; none when the account has gone.
    if (ledger::AccountState *s = state()) {
        s->deleteTransaction(id);
    }
}

// Passes no entry to the editor, where editFlow() passes the one to change. After the wait only
// the guarded local services are used, never the page, which may be gone by then.
QCoro::Task<void> AccountPageModel::addFlow()
{
    QPointer<AppServices> svc = services();
    EntryEditorRequest request{svc, this, accountId(), std::nullopt, m_colors};
    QCoro::Task<bool> editing = runEntryEditor(std::move(request));
    const bool stored = co_await std::move(editing);
    if (stored && svc) {
        askWithoutWaiting(AccountsServices::of(*svc).sponsored().showOnFirstInteraction());
    }
}

QCoro::Task<void> AccountPageModel::editFlow(QString entryId)
{
    // Read when editing starts rather than when the row was tapped, so the editor gets the entry's
    // current content, and an entry removed in the meantime ends the flow.
    const auto entry = findEntry(entryId);
    if (!entry) {
        co_return;
    }
    QPointer<AppServices> svc = services();
    EntryEditorRequest request{svc, this, accountId(), entry, m_colors};
    QCoro::Task<bool> editing = runEntryEditor(std::move(request));
    const bool stored = co_await std::move(editing);
    // The sponsored request follows only an edit that was stored; a cancelled one asks for
    // nothing.
    if (stored && svc) {
        askWithoutWaiting(AccountsServices::of(*svc).sponsored().showOnFirstInteraction());
    }
}

} // namespace app
