#pragma once

#include "ledger/records/transaction_entry.h"

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace app {

// What one entry card shows, worked out from the entry, the account's
// currency code and an optional colour that replaces the category colour.
// A value: list models hand it to QML, which reads its properties.
class TransactionCardPresenter
{
    Q_GADGET
    QML_VALUE_TYPE(transactionCard)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(bool hasNote READ hasNote CONSTANT)
    Q_PROPERTY(QString dateText READ dateText CONSTANT)
    Q_PROPERTY(bool recurring READ recurring CONSTANT)
    Q_PROPERTY(QString recurrenceText READ recurrenceText CONSTANT)
    Q_PROPERTY(QString amountText READ amountText CONSTANT)
public:
    TransactionCardPresenter() = default;
    TransactionCardPresenter(const ledger::TransactionEntry &entry, const QString &currency,
                             std::optional<QColor> color = std::nullopt);

    // The given colour, else the category colour.
    [[nodiscard]] QColor color() const { return m_color; }
    // Material icon name by category whatever the colour: "south_west"
    // (income), "north_east" (spend), "savings" (savings).
    [[nodiscard]] QString iconName() const { return m_iconName; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString note() const { return m_note; }
    // An empty note has no line of its own.
    [[nodiscard]] bool hasNote() const { return !m_note.isEmpty(); }
    // The creation day, "Jan. 5, 2025".
    [[nodiscard]] QString dateText() const { return m_dateText; }
    [[nodiscard]] bool recurring() const { return m_recurring; }
    // "Every 14 days" for a recurring entry, empty otherwise.
    [[nodiscard]] QString recurrenceText() const { return m_recurrenceText; }
    // Symbol and amount as stored (spends carry no minus): "$1.5M".
    [[nodiscard]] QString amountText() const { return m_amountText; }

    [[nodiscard]] static QString iconNameFor(ledger::TransactionCategory category);

private:
    QColor m_color;
    QString m_iconName;
    QString m_title;
    QString m_note;
    QString m_dateText;
    bool m_recurring = false;
    QString m_recurrenceText;
    QString m_amountText;
};

// The amount line of a summary chip: symbol and amount with two decimals.
[[nodiscard]] QString summaryChipAmountText(const QString &currency, double amount);

} // namespace app

Q_DECLARE_METATYPE(app::TransactionCardPresenter)
