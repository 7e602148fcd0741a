/*
 * Serves entries as flat rows and works out the card texts on demand in data(). setEntries() first
 * tries to treat a new list as one changed run between ends that stay, and falls back to a diff by
 * id; replaceRows() is for callers that already know the place. Each path announces its rows to
 * the views around the change, and countChanged follows once the rows are in place. Currency,
 * override colour and colour rule feed the card and refresh only the role they affect.
 */
#include "entries_list_model.h"

#include "accounts/util/shared_entry_ends.h"
#include "kit/screen/row_diff.h"
#include "ledger/records/transaction_category.h"
#include "transaction_card_presenter.h"

#include <algorithm>

namespace app {

namespace {

// Decides whether a row that keeps its id needs a dataChanged. A new entry field that the card
// shows has to be compared here too, or an edit to it would be stored while the row keeps its old
// text.
bool sameEntry(const ledger::TransactionEntry &a, const ledger::TransactionEntry &b)
{
    return a.id() == b.id() && a.category() == b.category() && a.amount() == b.amount() &&
           a.title() == b.title() && a.note() == b.note() && a.createdAt() == b.createdAt() &&
           a.recurring() == b.recurring() && a.recurrenceDays() == b.recurrenceDays();
}

} // namespace

EntriesListModel::EntriesListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int EntriesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant EntriesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size()) {
        return {};
    }
    const ledger::TransactionEntry &entry = m_entries.at(index.row());
    // Plain fields are answered first, so asking for a title runs neither the colour rule nor the
    // presenter.
    switch (role) {
    case EntryIdRole:
        return entry.id();
    case CategoryRole:
        return ledger::transactionCategoryName(entry.category());
    case TitleRole:
        return entry.title();
    case NoteRole:
        return entry.note();
    case RecurringRole:
        return entry.recurring();
    default:
        break;
    }
    // The card's texts are worked out when a visible row asks for them.
    std::optional<QColor> color = m_colorRule ? m_colorRule(entry) : std::nullopt;
    // A rule may answer for some rows only; the others fall to the override colour. If that is
    // invalid too, the presenter receives no colour.
    if (!color && m_overrideColor.isValid()) {
        color = m_overrideColor;
    }
    const TransactionCardPresenter card(entry, m_currency, color);
    switch (role) {
    case DateTextRole:
        return card.dateText();
    case AmountTextRole:
        return card.amountText();
    case ColorRole:
        return card.color();
    case IconRole:
        return card.iconName();
    case RecurrenceTextRole:
        return card.recurrenceText();
    default:
        return {};
    }
}

QHash<int, QByteArray> EntriesListModel::roleNames() const
{
    return {{EntryIdRole, "entryId"},     {CategoryRole, "category"},
            {TitleRole, "title"},         {NoteRole, "note"},
            {DateTextRole, "dateText"},   {AmountTextRole, "amountText"},
            {ColorRole, "color"},         {IconRole, "icon"},
            {RecurringRole, "recurring"}, {RecurrenceTextRole, "recurrenceText"}};
}

void EntriesListModel::setEntries(const QList<ledger::TransactionEntry> &entries)
{
    // Taken before either path replaces the list, so that countChanged is sent only when the
    // number really differs.
    const int before = int(m_entries.size());
    if (!applyChangeInOnePlace(entries)) {
        // The begin and end functions are protected in the Qt model class, so the diff reaches
        // them through these lambdas.
        RowDiff<ledger::TransactionEntry, QString>::Notifier n;
        n.beginInsert = [this](int first, int last) { beginInsertRows({}, first, last); };
        n.endInsert = [this] { endInsertRows(); };
        n.beginRemove = [this](int first, int last) { beginRemoveRows({}, first, last); };
        n.endRemove = [this] { endRemoveRows(); };
        n.beginReset = [this] { beginResetModel(); };
        n.endReset = [this] { endResetModel(); };
        n.changed = [this](int row) { emit dataChanged(index(row), index(row)); };
        RowDiff<ledger::TransactionEntry, QString>::apply(
            m_entries, entries, [](const ledger::TransactionEntry &e) { return e.id(); }, sameEntry,
            n);
    }
    if (before != m_entries.size()) {
        emit countChanged();
    }
}

void EntriesListModel::replaceRows(int first, int removed,
                                   const QList<ledger::TransactionEntry> &inserted)
{
    const int come = int(inserted.size());
    // The caller must pass a range that lies within the current rows; the assert checks this where
    // assertions are enabled.
    Q_ASSERT(first >= 0 && removed >= 0 && first + removed <= m_entries.size());
    const auto sameIds = [&] {
        for (int i = 0; i < come; ++i) {
            if (m_entries.at(first + i).id() != inserted.at(i).id()) {
                return false;
            }
        }
        return true;
    };
    // The lengths are compared first because sameIds() reads as many rows as are inserted, which
    // is known to be in range only when that equals the number removed.
    if (removed == come && sameIds()) {
        for (int i = 0; i < come; ++i) {
            // Here "moved" means that the values differ, not the position. It is worked out before
            // the old entry is overwritten.
            const bool moved = !sameEntry(m_entries.at(first + i), inserted.at(i));
            m_entries[first + i] = inserted.at(i);
            if (moved) {
                emit dataChanged(index(first + i), index(first + i));
            }
        }
        return;
    }
    if (removed > 0) {
        // Qt wants the last row inclusive: first 3 with 2 removed announces rows 3 to 4. The
        // removal is finished before the insertion is announced, since row numbers must fit the
        // list as it stands at that moment.
        beginRemoveRows({}, first, first + removed - 1);
        m_entries.remove(first, removed);
        endRemoveRows();
    }
    if (come > 0) {
        beginInsertRows({}, first, first + come - 1);
        // Opens the gap with copies of the first new entry, then overwrites them in order, so the
        // rows behind shift only once.
        m_entries.insert(first, come, inserted.constFirst());
        std::copy(inserted.cbegin(), inserted.cend(), m_entries.begin() + first);
        endInsertRows();
    }
    // Two rows replaced by two others are removed and inserted, yet the count stays the same.
    if (removed != come) {
        emit countChanged();
    }
}

bool EntriesListModel::applyChangeInOnePlace(const QList<ledger::TransactionEntry> &next)
{
    const qsizetype before = m_entries.size();
    const qsizetype after = next.size();
    // With one side empty there are no rows that stay, so the diff takes over.
    if (before == 0 || after == 0) {
        return false;
    }
    // The numbers of entries shared at the start and at the end; what lies between is the changed
    // run. Adding one entry at row 4 of 10 gives front 4 and back 6, so gone is 0, come is 1 and
    // only row 4 is inserted.
    const auto [front, back] = sharedEntryEnds(m_entries, next);
    const qsizetype gone = before - front - back;
    const qsizetype come = after - front - back;
    if (gone == 0 && come == 0) {
        m_entries = next;
    } else if (gone == 0) {
        beginInsertRows({}, int(front), int(front + come - 1));
        // The whole list can be assigned because it differs from the old one only in the announced
        // run.
        m_entries = next;
        endInsertRows();
    } else if (come == 0) {
        beginRemoveRows({}, int(front), int(front + gone - 1));
        m_entries = next;
        endRemoveRows();
    } else if (gone == come && gone <= 64) {
        // Edits in place: the same ids, new values.
        QList<int> changed;
        // The ids are checked through the whole run before anything is stored, so returning false
        // leaves list and views untouched for the diff. Two swapped rows end up there, as their
        // ids differ place by place.
        for (qsizetype i = front; i < front + gone; ++i) {
            if (m_entries.at(i).id() != next.at(i).id()) {
                return false;
            }
            if (!sameEntry(m_entries.at(i), next.at(i))) {
                changed.append(int(i));
            }
        }
        m_entries = next;
        // Sent after the list is stored, because views may read data() back during the signal.
        for (int row : std::as_const(changed)) {
            emit dataChanged(index(row), index(row));
        }
    } else {
        return false;
    }
    return true;
}

std::optional<ledger::TransactionEntry> EntriesListModel::entryAt(int row) const
{
    if (row < 0 || row >= m_entries.size()) {
        return std::nullopt;
    }
    return m_entries.at(row);
}

QString EntriesListModel::entryIdAt(int row) const
{
    const auto entry = entryAt(row);
    return entry ? entry->id() : QString();
}

void EntriesListModel::setCurrency(const QString &currency)
{
    if (m_currency == currency) {
        return;
    }
    m_currency = currency;
    emit currencyChanged();
    // An empty list has no last row to name in the signal; its index would be -1.
    if (!m_entries.isEmpty()) {
        emit dataChanged(index(0), index(int(m_entries.size()) - 1), {AmountTextRole});
    }
}

void EntriesListModel::setOverrideColor(const QColor &color)
{
    if (m_overrideColor == color) {
        return;
    }
    m_overrideColor = color;
    emit overrideColorChanged();
    if (!m_entries.isEmpty()) {
        emit dataChanged(index(0), index(int(m_entries.size()) - 1), {ColorRole});
    }
}

void EntriesListModel::setColorRule(ColorRule rule)
{
    // Rules cannot be compared, so each call refreshes the colours, even for the same rule. An
    // empty one switches the rule off.
    m_colorRule = std::move(rule);
    if (!m_entries.isEmpty()) {
        emit dataChanged(index(0), index(int(m_entries.size()) - 1), {ColorRole});
    }
}

} // namespace app
