/*
 * Opens the transaction dialog to add or edit an entry, converts the map it returns into store
 * values and awaits the matching store call. runEntryEditor drives these steps, while
 * readEntryEditorResult does the conversion alone, with small readers that take a value as a
 * number or as text. An unreadable date ends the flow with nothing stored; other unreadable values
 * fall back to defaults.
 */
#include "entry_editor_flow.h"

#include "app/providers.h"
#include "app/theme/scheme_colors.h"
#include "app/ui/app_services.h"
#include "app/ui/dialog_host.h"
#include "app/ui/flow.h"
#include "shared/utils/json.h"

#include <cmath>

namespace app {

using ledger::AccountsStore;
using ledger::TransactionEntry;

namespace {

QString textOr(const QVariant &value, const QString &fallback)
{
    // Only a missing or null value takes the fallback. An empty text is returned as it is, so a
    // title the user cleared stays cleared.
    if (!value.isValid() || value.isNull()) {
        return fallback;
    }
    return value.toString();
}

// The range is not checked here: 0 or -3 is returned unchanged.
qint64 readRecurrenceDays(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // A whole number that went through JavaScript arrives as a double.
        const double days = value.toDouble();
        // 7.0 gives 7, while 7.5, NaN and infinity give the default. The bound keeps the cast well
        // within qint64, where an out-of-range conversion would be undefined.
        if (std::isfinite(days) && days == std::trunc(days) && std::abs(days) < 9.0e15) {
            return qint64(days);
        }
        return TransactionEntry::defaultRecurrenceDays;
    }
    default:
        break;
    }
    if (value.typeId() == QMetaType::QString) {
        if (const auto parsed = ledger::json::parseInteger(value.toString().toStdString())) {
            return *parsed;
        }
    }
    return TransactionEntry::defaultRecurrenceDays;
}

double readAmount(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        return ledger::json::parseDecimal(value.toString().toStdString()).value_or(0);
    }
    return value.toDouble();
}

} // namespace

std::optional<AccountsStore::EntryValues> readEntryEditorResult(const QVariantMap &result,
                                                                const TransactionEntry *editing)
{
    const auto date = ledger::DateTime::parse(result.value(QStringLiteral("date")).toString());
    if (!date) {
        return std::nullopt;
    }
    AccountsStore::EntryValues v;
    v.category =
        ledger::transactionCategoryFromName(result.value(QStringLiteral("category")).toString());
    v.amount = readAmount(result.value(QStringLiteral("amount")));
    v.title = textOr(result.value(QStringLiteral("title")), editing ? editing->title() : QString());
    // Unlike the title, a missing note becomes empty even when an entry is being edited.
    v.note = textOr(result.value(QStringLiteral("note")), QString());
    v.date = *date;
    const QVariant recurring = result.value(QStringLiteral("recurring"));
    if (recurring.typeId() == QMetaType::Bool) {
        v.recurring = recurring.toBool();
    } else if (editing) {
        v.recurring = recurring.toString() == QLatin1String("true") || editing->recurring();
    } else {
        v.recurring = false;
    }
    v.recurrenceDays = readRecurrenceDays(result.value(QStringLiteral("recurrenceDays")));
    return v;
}

// The request is taken by value, so it lives in the coroutine's frame and the entry stays valid
// across each co_await, whatever the caller does with its own copy.
QCoro::Task<bool> runEntryEditor(EntryEditorRequest request)
{
    if (!request.services || !request.page) {
        co_return false;
    }
    const bool editing = request.entry.has_value();
    DialogRequest dialog{
        QStringLiteral("TransactionDialog"),
        {{QStringLiteral("accountId"), request.accountId},
         {QStringLiteral("entryId"), editing ? request.entry->id() : QString()},
         {QStringLiteral("barrierLabel"),
          editing ? QStringLiteral("Edit Transaction") : QStringLiteral("Add Transaction")}},
        true};
    if (request.colors) {
        dialog.properties.insert(QStringLiteral("colors"),
                                 QVariant::fromValue(request.colors.data()));
    }
    QCoro::Task<QVariant> asking = request.services->dialogs()->open(std::move(dialog));
    const QVariant answer = co_await std::move(asking);
    // The page and the services may have gone while the dialog was open, so both are tested again.
    // An answer that is not a map, such as an invalid one, also ends here.
    if (!stillShown(request.page) || !request.services ||
        answer.typeId() != QMetaType::QVariantMap) {
        co_return false;
    }
    const auto values = readEntryEditorResult(answer.toMap(), editing ? &*request.entry : nullptr);
    ProviderContainer *providers = request.services->providers();
    if (!values || !providers) {
        co_return false;
    }
    AccountsStore &store = providers->accountsStore();
    // The call is made before the co_await: g++ 12 can destroy temporaries
    // of a co_await expression twice.
    QCoro::Task<void> saving =
        editing ? store.updateTransaction(request.accountId, request.entry->id(), *values)
                : store.addTransaction(request.accountId, *values);
    // An exception from the store passes on to whoever awaits this task; true is returned only
    // after the call has finished.
    co_await std::move(saving);
    co_return true;
}

} // namespace app
