/*
 * Turns the ledger's accounts into list rows for QML and keeps them in step with each new list.
 * setAccounts builds the wanted rows and hands them to RowDiff together with the begin and end
 * calls Qt requires around a change of m_rows, while rowCount, data and roleNames serve views from
 * that same list.
 */
#include "accounts_list_model.h"

#include "kit/screen/row_diff.h"

namespace app {

void AccountsListModel::setAccounts(const QList<ledger::Account> &accounts)
{
    QList<Row> next;
    next.reserve(accounts.size());
    for (const ledger::Account &a : accounts) {
        next.append({a.id(), a.name(), a.isLocked()});
    }
    // Taken before the diff edits m_rows, so that countChanged goes out only when the size
    // differs; a rename or a swap of two accounts leaves it silent.
    const int before = count();
    using Diff = RowDiff<Row, QString>;
    Diff::Notifier n;
    n.beginInsert = [this](int first, int last) { beginInsertRows({}, first, last); };
    n.endInsert = [this] { endInsertRows(); };
    n.beginRemove = [this](int first, int last) { beginRemoveRows({}, first, last); };
    n.endRemove = [this] { endRemoveRows(); };
    n.beginReset = [this] { beginResetModel(); };
    n.endReset = [this] { endResetModel(); };
    n.changed = [this](int row) { emit dataChanged(index(row), index(row)); };
    Diff::apply(
        m_rows, next, [](const Row &r) { return r.accountId; },
        [](const Row &a, const Row &b) { return a == b; }, n);
    if (count() != before) {
        emit countChanged();
    }
}

int AccountsListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : count();
}

QVariant AccountsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case AccountIdRole:
        return row.accountId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case LockedRole:
        return row.locked;
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountsListModel::roleNames() const
{
    return {{AccountIdRole, "accountId"}, {NameRole, "name"}, {LockedRole, "locked"}};
}

} // namespace app
