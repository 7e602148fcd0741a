// store ...: the accounts store on a data folder, one process per command, so
// that what a command leaves behind is what the next one reads.
#include "burrow/burrow.h"
#include "command.h"
#include "data_folder.h"
#include "features/accounts/models/transaction_entry_adapter.h"
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/ledger_boxes.h"
#include "features/accounts/state/ledger_preferences.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "shared/utils/wait_for_task.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace ledger::tool {

namespace {

// What a command does with stored accounts that could not be read.
enum class OnFailedLoad
{
    Refuse, // reading commands: an empty list would be a lie
    Keep,   // changing commands: the first save keeps the unread text aside
};

// The store over the data folder, started as the app starts it: box store
// rooted in the folder, the entry adapter registered and "appBox" open.
std::unique_ptr<AccountsStore> openStore(OnFailedLoad onFailedLoad = OnFailedLoad::Keep)
{
    DataFolder data = openDataFolder();
    data.boxes->openBox(LedgerBoxes::appBox);

    AccountsStoreServices services;
    services.protectedStorage = data.protectedStorage;
    services.preferences = data.preferences;
    services.boxes = data.boxes;
    if (qEnvironmentVariableIsSet("LEDGERWICK_DIAGNOSTICS")) {
        services.diagnostics = [](const QString &line) { writeErr(line + u'\n'); };
    }
    auto store = std::make_unique<AccountsStore>(std::move(services));
    waitForTask(store->whenStarted());
    switch (store->loadStatus()) {
    case AccountsStore::LoadStatus::Failed:
        if (onFailedLoad == OnFailedLoad::Refuse) {
            const QString reason = store->loadFailure();
            store.reset();
            burrow::Burrow().close();
            throw std::runtime_error(QStringLiteral("the stored accounts could not be read: %1")
                                         .arg(reason)
                                         .toStdString());
        }
        break;
    case AccountsStore::LoadStatus::KeyUnavailable:
        writeErr(QStringLiteral("warning: no device key; changes are not saved\n"));
        break;
    default:
        break;
    }
    return store;
}

void closeStore(std::unique_ptr<AccountsStore> store)
{
    waitForTask(store->waitForSaves());
    if (store->loadStatus() == AccountsStore::LoadStatus::Failed) {
        // Named after the save that kept them: a second failure takes "_2".
        if (const auto kept = store->accountsBackupKeyWritten()) {
            writeErr(QStringLiteral("warning: the stored accounts could not be read (%1); they "
                                    "are kept under \"%2\"\n")
                         .arg(store->loadFailure(), *kept));
        } else {
            writeErr(QStringLiteral("warning: the stored accounts could not be read (%1); nothing "
                                    "was written over them\n")
                         .arg(store->loadFailure()));
        }
    }
    store.reset();
    burrow::Burrow().close();
}

QString takeSecret(Arguments &args)
{
    if (auto variable = args.takeOption(QStringLiteral("--passphrase-env"))) {
        const QByteArray name = variable->toLocal8Bit();
        if (!qEnvironmentVariableIsSet(name.constData())) {
            throw UsageError(
                QStringLiteral("the environment variable %1 is not set").arg(*variable));
        }
        return qEnvironmentVariable(name.constData());
    }
    if (auto passphrase = args.takeOption(QStringLiteral("--passphrase"))) {
        return *passphrase;
    }
    throw UsageError(QStringLiteral("--passphrase or --passphrase-env is required"));
}

DateTime parseDay(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) {
        throw UsageError(QStringLiteral("--date wants YYYY-MM-DD, not \"%1\"").arg(text));
    }
    return DateTime::startOfLocalDay(day);
}

QCoro::Task<int> create(Arguments &args)
{
    const QString currency = args.takeOption(QStringLiteral("--currency")).value_or("USD");
    const QString name = args.takePositional(QStringLiteral("NAME"));
    args.expectEnd();
    auto store = openStore();
    const Account account = co_await store->createAccount(name, currency);
    writeOut(account.id() + u'\n');
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> add(Arguments &args)
{
    AccountsStore::EntryValues values;
    const QString category =
        args.takeOption(QStringLiteral("--category")).value_or(QStringLiteral("spend"));
    if (category != u"income" && category != u"spend" && category != u"savings") {
        throw UsageError(QStringLiteral("--category is income, spend or savings"));
    }
    values.category = transactionCategoryFromName(category);
    const QString amount = args.requireOption(QStringLiteral("--amount"));
    const auto parsed = json::parseDecimal(json::utf8(amount));
    if (!parsed || *parsed <= 0) {
        throw UsageError(QStringLiteral("--amount wants a number above zero"));
    }
    values.amount = *parsed;
    values.title = args.takeOption(QStringLiteral("--title")).value_or(QString());
    values.note = args.takeOption(QStringLiteral("--note")).value_or(QString());
    const auto date = args.takeOption(QStringLiteral("--date"));
    if (const auto every = args.takeOption(QStringLiteral("--every"))) {
        bool ok = false;
        values.recurrenceDays = every->toLongLong(&ok);
        if (!ok || values.recurrenceDays < 1) {
            throw UsageError(QStringLiteral("--every wants a number of days"));
        }
        values.recurring = true;
    }
    const QString accountId = args.takePositional(QStringLiteral("ACCOUNT_ID"));
    args.expectEnd();
    values.date = date ? parseDay(*date) : DateTime::now();

    auto store = openStore();
    if (!store->byId(accountId)) {
        throw std::runtime_error(("Account not found: " + accountId).toStdString());
    }
    co_await store->addTransaction(accountId, values);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> remove(Arguments &args)
{
    const QString id = args.takePositional(QStringLiteral("ACCOUNT_ID"));
    args.expectEnd();
    auto store = openStore();
    co_await store->deleteAccount(id);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> list(Arguments &args)
{
    args.expectEnd();
    auto store = openStore(OnFailedLoad::Refuse);
    QString out;
    for (const Account &account : store->accounts()) {
        out += QStringLiteral("%1\t%2\t%3\n").arg(account.id(), account.name(), account.currency());
        for (const TransactionEntry &e : account.state()->transactions()) {
            out += QStringLiteral("  %1\t%2\t%3\t%4")
                       .arg(e.createdAt().toIsoString(), transactionCategoryName(e.category()),
                            QString::number(e.amount(), 'f', 2), e.title());
            if (e.recurring()) {
                out += QStringLiteral("\tevery %1 days").arg(e.recurrenceDays());
            }
            out += u'\n';
        }
    }
    writeOut(out);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> exportAll(Arguments &args)
{
    const QString passphrase = takeSecret(args);
    args.expectEnd();
    auto store = openStore(OnFailedLoad::Refuse);
    const QString sealed = co_await store->exportAccountsEncrypted(passphrase);
    writeOut(sealed + u'\n');
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> importAll(Arguments &args)
{
    const QString passphrase = takeSecret(args);
    args.expectEnd();
    const QString file = QString::fromUtf8(readStandardInput()).trimmed();
    auto store = openStore();
    co_await store->importAccountsEncrypted(file, passphrase);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> wipe(Arguments &args)
{
    args.expectEnd();
    auto store = openStore();
    co_await store->wipeEverythingLocal();
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> store(Arguments args)
{
    const Subcommand sub =
        takeSubcommand(args, QStringLiteral("SUBCOMMAND"), QStringLiteral("store"),
                       {{u"create", &create},
                        {u"add", &add},
                        {u"delete", &remove},
                        {u"list", &list},
                        {u"export", &exportAll},
                        {u"import", &importAll},
                        {u"wipe", &wipe}});
    co_return co_await sub.run(args);
}

const CommandRegistration storeCommand({
    QStringLiteral("store"),
    QStringLiteral("create NAME [--currency C] | add ACCOUNT_ID --amount A [--title T] "
                   "[--note N] [--category income|spend|savings] [--date YYYY-MM-DD] "
                   "[--every DAYS] | delete ACCOUNT_ID | list | export (--passphrase P | "
                   "--passphrase-env NAME) "
                   "| import (--passphrase P | --passphrase-env NAME) < file | wipe"),
    QStringLiteral("the accounts store in the data folder named by LEDGERWICK_DATA_DIR"),
    &store,
});

} // namespace

} // namespace ledger::tool
