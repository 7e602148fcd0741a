// Entries as QML lists them: one row per entry, with what the entry card
// shows. setEntries() applies a new list with row-level changes, so the rows
// that stay keep their delegates; ListView only makes the visible ones. A
// change in one place of a long list costs the rows it touches.
#pragma once

#include "ledger/records/transaction_entry.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace app {

class EntriesListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // The account's currency code, for the amount texts.
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY currencyChanged)
    // A colour for every row instead of the category colours (invalid: none).
    Q_PROPERTY(
        QColor overrideColor READ overrideColor WRITE setOverrideColor NOTIFY overrideColorChanged)
public:
    enum Role
    {
        EntryIdRole = Qt::UserRole + 1,
        CategoryRole, // "income", "spend", "savings"
        TitleRole,
        NoteRole,       // empty: no note line
        DateTextRole,   // the creation date as "MMM. d, yyyy"
        AmountTextRole, // symbol and grouped amount
        ColorRole,
        IconRole, // the category's icon name
        RecurringRole,
        RecurrenceTextRole, // "Every N days"
    };
    Q_ENUM(Role)

    explicit EntriesListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Applies the new list: removes, inserts and changed rows, no reset
    // unless rows that stay changed their order.
    void setEntries(const QList<ledger::TransactionEntry> &entries);
    // Rows [first, first + removed) give way to inserted: edits in place
    // when the ids stay, otherwise the rows removed and inserted.
    void replaceRows(int first, int removed, const QList<ledger::TransactionEntry> &inserted);
    [[nodiscard]] const QList<ledger::TransactionEntry> &entries() const { return m_entries; }
    // The entry of a row (tests, flows); nothing for a row out of range.
    [[nodiscard]] std::optional<ledger::TransactionEntry> entryAt(int row) const;
    Q_INVOKABLE QString entryIdAt(int row) const;

    [[nodiscard]] QString currency() const { return m_currency; }
    void setCurrency(const QString &currency);
    [[nodiscard]] QColor overrideColor() const { return m_overrideColor; }
    void setOverrideColor(const QColor &color);

    // A colour worked out for each row; where it gives one, it wins over
    // overrideColor and the category colour.
    using ColorRule = std::function<std::optional<QColor>(const ledger::TransactionEntry &)>;
    void setColorRule(ColorRule rule);

signals:
    void countChanged();
    void currencyChanged();
    void overrideColorChanged();

private:
    // A change in one place of the list (entries added, removed or edited
    // between rows that stay): only those rows are told. False, with
    // nothing done, for any other change.
    bool applyChangeInOnePlace(const QList<ledger::TransactionEntry> &next);

    QList<ledger::TransactionEntry> m_entries;
    QString m_currency;
    QColor m_overrideColor;
    ColorRule m_colorRule;
};

} // namespace app
