#pragma once

#include "ledger/records/transaction_entry.h"
#include "ledger/util/date_time.h"
#include "ledger/util/json.h"
#include "ledger/util/tombstones.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace ledger {

struct ColorScheme;

// What a save writes of one account state, taken on the UI thread: plain
// values and implicitly shared lists, so another thread can encode them
// while the state goes on changing.
struct AccountStateSnapshot
{
    QList<TransactionEntry> transactions;
    Tombstones deletedTransactions;
    quint32 seedColor = 0;
    bool isDarkMode = false;
    double savingsTarget = 0;
    DateTime settingsUpdatedAt;

    // The compact text of the entry list, written directly.
    [[nodiscard]] std::string transactionsJsonText() const;
    // The compact text of the state around an already written entry list.
    [[nodiscard]] std::string jsonTextWith(const std::string &transactionsText) const;
    // Appends the compact text of the entry list.
    void appendTransactionsJsonText(std::string &out) const;
    // Appends the compact text of the state; the entry list's text lies at
    // [*entriesBegin, *entriesEnd) in out afterwards.
    void appendJsonText(std::string &out, std::size_t *entriesBegin, std::size_t *entriesEnd) const;
};

// The mutable part of one account: its entries (newest first after every
// read, reload and merge), its entry tombstones and its appearance settings.
// A change notifier: every change emits changed() first and then calls the
// onChanged callback, which the accounts store sets to a save.
class AccountState : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 defaultSeedColor = 0xFF009688; // teal
    static constexpr double defaultSavingsTarget = 1000.0;

    explicit AccountState(quint32 seedColor = defaultSeedColor, bool isDarkMode = false,
                          double savingsTarget = defaultSavingsTarget,
                          DateTime settingsUpdatedAt = DateTime(), QObject *parent = nullptr);
    ~AccountState() override;

    // A copy of the entries in list order.
    [[nodiscard]] virtual QList<TransactionEntry> transactions() const;
    // The first entry with this id.
    [[nodiscard]] virtual std::optional<TransactionEntry> entryById(const QString &id) const;
    [[nodiscard]] virtual const Tombstones &deletedTransactions() const
    {
        return m_deletedTransactions;
    }
    [[nodiscard]] virtual quint32 seedColor() const { return m_seedColor; }
    [[nodiscard]] virtual bool isDarkMode() const { return m_isDarkMode; }
    [[nodiscard]] virtual double savingsTarget() const { return m_savingsTarget; }
    [[nodiscard]] virtual DateTime settingsUpdatedAt() const { return m_settingsUpdatedAt; }

    // Called after each change, after the listeners; not saved.
    void setOnChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }
    [[nodiscard]] const std::function<void()> &onChanged() const { return m_onChanged; }

    // A made entry (a due occurrence with its own id) at the front of the
    // list, as addTransaction puts a new one.
    void prependEntry(TransactionEntry entry);

    // A new entry at the front of the list with a fresh id, updatedAt now and
    // createdAt the given time or now. Gives the new entry's id.
    virtual QString addTransaction(TransactionCategory category, double amount,
                                   const QString &title, const QString &note,
                                   std::optional<DateTime> createdAt = std::nullopt,
                                   bool recurring = false,
                                   qint64 recurrenceDays = TransactionEntry::defaultRecurrenceDays);
    // Replaces the first entry with this id in its place; nothing happens (and
    // nobody is told) when there is none.
    virtual void updateTransaction(const QString &id, TransactionCategory category, double amount,
                                   const QString &title, const QString &note,
                                   const DateTime &createdAt, bool recurring,
                                   qint64 recurrenceDays);
    // Removes every entry with this id and records its tombstone (also when
    // no entry had it).
    virtual void deleteTransaction(const QString &id);
    virtual void setDarkMode(bool value);
    virtual void setSeedColor(quint32 argb);

    // The account's colour scheme from its seed colour and dark flag, with the
    // page background black in dark mode and white in light mode.
    [[nodiscard]] virtual ColorScheme theme() const;

    // Takes the other state's settings when they are strictly newer.
    void mergeSettingsFrom(const AccountState &other);
    // Merges entry tombstones (later time wins); tells nobody.
    void absorbDeletedTombstones(const Tombstones &incoming);
    // Replaces the entries with those that survive the tombstones, newest
    // first; notifies the listeners but does not call onChanged.
    void loadTransactions(const QList<TransactionEntry> &entries);

    [[nodiscard]] virtual Json toJson() const;
    // The values a save writes, as they are now.
    [[nodiscard]] AccountStateSnapshot snapshot() const;
    // The compact text of toJson()["transactions"], written directly.
    [[nodiscard]] std::string transactionsJsonText() const;
    // The compact text of toJson() around an already written entry list.
    [[nodiscard]] std::string jsonTextWith(const std::string &transactionsText) const;
    // Reads a state object; a TypeError when "transactions" is neither null
    // nor a list of entry objects, or when an entry does not read.
    [[nodiscard]] static std::shared_ptr<AccountState> fromJson(const Json &map);

    // Drops the listeners.
    virtual void dispose();
    // False for a view's handle on a state that has gone (the account was
    // deleted or replaced by an import or a merge).
    [[nodiscard]] virtual bool isLive() const { return true; }

    // Number, "0x..." hex text or decimal text; teal when not readable. The
    // colour is the low 32 bits.
    [[nodiscard]] static quint32 parseSeedColor(const Json &value);
    // A number or decimal text; 1000 when not readable or not finite.
    [[nodiscard]] static double parseSavingsTarget(const Json &value);
    // Time text or milliseconds; the epoch otherwise.
    [[nodiscard]] static DateTime parseSettingsUpdatedAt(const Json &value);

signals:
    void changed();

protected:
    // changed(), then onChanged.
    void notifyChanged();

private:
    void keepSurvivorsSorted(const QList<TransactionEntry> &entries);
    [[nodiscard]] static size_t idHash(const QString &id) { return qHash(id); }
    // The index of the first entry with this id at or after from; -1 when
    // there is none.
    [[nodiscard]] qsizetype indexOfId(const QString &id, qsizetype from) const;

    QList<TransactionEntry> m_transactions;
    // The hash of each entry's id, in list order: a look-up by id runs
    // along these small numbers and reads an entry only where one matches,
    // rather than every entry of a long list, each somewhere else in memory.
    QList<size_t> m_idHashes;
    Tombstones m_deletedTransactions;
    quint32 m_seedColor;
    bool m_isDarkMode;
    double m_savingsTarget;
    DateTime m_settingsUpdatedAt;
    std::function<void()> m_onChanged;
};

// Sorts entries by createdAt, newest first.
void sortNewestFirst(QList<TransactionEntry> &entries);

} // namespace ledger
