/*
 * Lists the account's recurring entries and opens one for editing. A refresh filters the state's
 * transactions into the list model, in the order they come. A tap turns the row into an entry id;
 * the flow looks that id up in the list model and hands a copy of the entry to the editor.
 */
#include "recurring_log_model.h"

#include "ledger/store/accounts_store.h"
#include "accounts/widgets/entries_list_model.h"
#include "accounts/widgets/entry_editor_flow.h"
#include "kit/screen/flow.h"
#include "kit/screen/navigator.h"
#include "kit/screen/providers.h"
#include "kit/screen/scheme_colors.h"

namespace app {

using ledger::TransactionEntry;

RecurringLogModel::RecurringLogModel(QObject *parent)
    : AccountViewModel(parent)
    , m_templates(new EntriesListModel(this))
{
}

void RecurringLogModel::setColors(SchemeColors *colors)
{
    // The colours are not owned: m_colors turns null by itself when they are destroyed, without a
    // signal.
    if (m_colors != colors) {
        m_colors = colors;
        emit colorsChanged();
    }
}

void RecurringLogModel::refresh()
{
    // Without a state both stay empty, which clears the rows shown before.
    QList<TransactionEntry> templates;
    QString currency;
    if (ledger::AccountState *s = state()) {
        const QList<TransactionEntry> entries = s->transactions();
        for (const TransactionEntry &e : entries) {
            if (e.recurring()) {
                templates.append(e);
            }
        }
        if (ProviderContainer *p = providers()) {
            if (const auto account = p->accountsStore().byId(accountId())) {
                currency = account->currency();
            }
        }
    }
    m_templates->setCurrency(currency);
    m_templates->setEntries(templates);
}

void RecurringLogModel::tapTemplate(int row)
{
    const QString id = m_templates->entryIdAt(row);
    if (!id.isEmpty()) {
        startFlow(editFlow(id));
    }
}

QCoro::Task<void> RecurringLogModel::editFlow(QString entryId)
{
    std::optional<TransactionEntry> entry;
    for (const TransactionEntry &e : m_templates->entries()) {
        if (e.id() == entryId) {
            entry = e;
        }
    }
    if (!entry) {
        co_return;
    }
    // No member is read after the await; a step added there must first check that the page still
    // exists.
    EntryEditorRequest request{services(), this, accountId(), entry, m_colors};
    QCoro::Task<bool> editing = runEntryEditor(std::move(request));
    co_await std::move(editing);
}

void RecurringLogModel::back()
{
    if (AppServices *svc = services()) {
        svc->navigator()->pop();
    }
}

} // namespace app
