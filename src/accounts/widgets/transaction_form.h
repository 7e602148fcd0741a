// The entry editor's fields and checks (TransactionDialog draws them). It
// only collects values: save() gives the store values the dialog closes with,
// or shows why it cannot and gives nothing. The fields are filled once, from the
// entry being edited or with the defaults; later changes of the entry in the
// store do not reach an open editor.
#pragma once

#include "ledger/records/transaction_entry.h"
#include "accounts/view_model/account_view_model.h"
#include "ledger/util/date_time.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace app {

class SchemeColors;

class TransactionForm : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The entry to edit; empty to add one. Set before the account id.
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY entryIdChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY filled)
    Q_PROPERTY(QString heading READ heading NOTIFY filled)
    // -1 none, 0 income, 1 spend, 2 savings.
    Q_PROPERTY(int category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY amountTextChanged)
    // What stands before the amount: the currency's symbol and a blank.
    Q_PROPERTY(QString amountPrefix READ amountPrefix NOTIFY filled)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(bool recurring READ recurring WRITE setRecurring NOTIFY recurringChanged)
    Q_PROPERTY(QString recurrenceText READ recurrenceText WRITE setRecurrenceText NOTIFY
                   recurrenceTextChanged)
    // "Date: " and the day in the log-date form.
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateChanged)
    // The dialogs this form opens (the date picker) take these colours.
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
public:
    static inline const QDate firstPickerDate{2000, 1, 1};
    static inline const QDate lastPickerDate{2100, 1, 1};

    explicit TransactionForm(QObject *parent = nullptr);

    // The amount as the field shows it when editing: groups of three with
    // ",", at most two decimals, none when the fraction is 1e-9 or less,
    // never shortened to "M" or "B".
    [[nodiscard]] static QString amountTextFor(double amount);

    // Fills the fields once (the dialog's start): from the entry, or with the
    // defaults for a new entry at `now`. Later calls do nothing.
    void fill(const QString &currency, const std::optional<ledger::TransactionEntry> &entry,
              const ledger::DateTime &now);
    [[nodiscard]] bool isFilled() const { return m_filled; }

    [[nodiscard]] QString entryId() const { return m_entryId; }
    void setEntryId(const QString &id);
    [[nodiscard]] bool editing() const { return m_editing; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] int category() const { return m_category; }
    [[nodiscard]] QString amountText() const { return m_amountText; }
    void setAmountText(const QString &text);
    [[nodiscard]] QString amountPrefix() const { return m_amountPrefix; }
    [[nodiscard]] QString title() const { return m_title; }
    void setTitle(const QString &text);
    [[nodiscard]] QString note() const { return m_note; }
    void setNote(const QString &text);
    [[nodiscard]] bool recurring() const { return m_recurring; }
    void setRecurring(bool on);
    [[nodiscard]] QString recurrenceText() const { return m_recurrenceText; }
    void setRecurrenceText(const QString &text);
    [[nodiscard]] ledger::DateTime selectedDate() const { return m_date; }
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);

    // Chooses a category (0 to 2); a chosen category can change but never
    // be cleared.
    Q_INVOKABLE void toggleCategory(int category);
    // The day the date picker shows first: the entry's day, moved into the
    // picker's range when it lies outside (the entry's date itself stays).
    [[nodiscard]] Q_INVOKABLE QDate pickerInitialDate() const;
    // A day picked in the date picker: that day at midnight.
    Q_INVOKABLE void pickDate(QDate day);
    // "Change": opens the date picker; a picked day replaces the date.
    Q_INVOKABLE void changeDate();
    // "Save": the entry's values (AccountsStore::EntryValues) read from the
    // fields' texts (an amount left as it was filled keeps the entry's own
    // amount), or an invalid value after showing "Select a category" or
    // "Enter a valid amount".
    Q_INVOKABLE QVariant save();

signals:
    void entryIdChanged();
    void filled();
    void categoryChanged();
    void amountTextChanged();
    void titleChanged();
    void noteChanged();
    void recurringChanged();
    void recurrenceTextChanged();
    void dateChanged();
    void colorsChanged();

protected:
    void refresh() override;

private:
    QCoro::Task<void> runDatePicker();
    void showMessage(const QString &text);

    QString m_entryId;
    bool m_filled = false;
    bool m_editing = false;
    int m_category = -1;
    QString m_amountText;
    // The edited entry's amount and the text the field was filled with: saved
    // with that text unchanged, the amount stays as stored (the text shows at
    // most two decimals of it).
    std::optional<double> m_filledAmount;
    QString m_filledAmountText;
    QString m_amountPrefix = QStringLiteral("$ ");
    QString m_title;
    QString m_note;
    bool m_recurring = false;
    QString m_recurrenceText = QStringLiteral("30");
    ledger::DateTime m_date;
    QPointer<SchemeColors> m_colors;
};

} // namespace app
