// The overview's list of accounts: one row per account in the store's order,
// with its id, name and lock state. A new list is applied row by row, so a
// change of one account touches one row and the tiles of the others stay.
#pragma once

#include "ledger/records/account.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace app {

class AccountsListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role
    {
        AccountIdRole = Qt::UserRole + 1,
        NameRole,
        LockedRole,
    };

    struct Row
    {
        QString accountId;
        QString name;
        bool locked = false;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setAccounts(const QList<ledger::Account> &accounts);

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

} // namespace app
