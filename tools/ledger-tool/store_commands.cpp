// store ...: the accounts store on a data folder, one process per command, so
// that what a command leaves behind is what the next one reads.
#include "burrow/burrow.h"
#include "command.h"
#include "data_folder.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/holds_for_testing.h"
#include "ledger/util/crypto_utils.h"
#include "ledger/util/json.h"
#include "ledger/util/wait_for_task.h"
#include "platform/preference_store.h"
#include "plugins/protected_storage.h"
#include "termination.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorofuture.h>
#include <string>
#include <unistd.h>

namespace ledger::tool {

namespace {

// What a command does with stored accounts that could not be read.
enum class OnFailedLoad
{
    Refuse, // reading commands: an empty list would be a lie
    Keep,   // changing commands: the first save keeps the unread text aside
    Wipe,   // the wipe: starts over whatever is stored, also without a key
};

// The store over the data folder, started as the app starts it: box store
// rooted in the folder, the entry adapter registered and "appBox" open.
// Without a readable device key only the wipe goes on: nothing else could
// read or save anything.
std::unique_ptr<AccountsStore> openStore(OnFailedLoad onFailedLoad = OnFailedLoad::Keep)
{
    DataFolder data = openDataFolder();
    data.boxes->openBox(LedgerBoxes::appBox);
    if (holdRequestedForTesting("open")) {
        holdAtForTesting("ledger-tool", "open");
    }

    AccountsStoreServices services;
    services.protectedStorage = data.protectedStorage;
    services.preferences = data.preferences;
    services.boxes = data.boxes;
    if (qEnvironmentVariableIsSet("LEDGERWICK_DIAGNOSTICS")) {
        services.diagnostics = [](const QString &line) { writeErr(line + u'\n'); };
    }
    // Lets the signal tests hold a save back.
    if (const int delay = qEnvironmentVariableIntValue("LEDGERWICK_SAVE_DELAY_MS_FOR_TESTING");
        delay > 0) {
        services.saveDelayMs = delay;
    }
    auto store = std::make_unique<AccountsStore>(std::move(services));
    waitForTask(store->whenStarted());
    const auto refuse = [&store](const QString &reason) {
        store.reset();
        burrow::Burrow().close();
        throw std::runtime_error(reason.toStdString());
    };
    switch (store->loadStatus()) {
    case AccountsStore::LoadStatus::Failed:
        if (onFailedLoad == OnFailedLoad::Refuse) {
            refuse(QStringLiteral("the stored accounts could not be read: %1")
                       .arg(store->loadFailure()));
        }
        break;
    case AccountsStore::LoadStatus::KeyUnavailable:
        if (onFailedLoad != OnFailedLoad::Wipe) {
            refuse(store->loadFailure() +
                   QStringLiteral("; nothing was read or changed (\"store wipe\" starts over)"));
        }
        break;
    default:
        break;
    }
    return store;
}

// Waits for the saves; a failed one (tried once more) fails the command.
void closeStore(std::unique_ptr<AccountsStore> store)
{
    // The command's change is in the store's memory, its output written.
    markCommandWorkDone();
    waitForTask(store->waitForSaves());
    const QString saveFailure = store->flushForExit();
    if (!saveFailure.isEmpty()) {
        store.reset();
        burrow::Burrow().close();
        throw std::runtime_error(
            QStringLiteral("could not save the changes: %1").arg(saveFailure).toStdString());
    }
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
    QCoro::Task<Account> creating = store->createAccount(name, currency);
    // The account is in the store's memory: a signal from here on writes it.
    markCommandWorkDone();
    const Account account = co_await std::move(creating);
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
    QCoro::Task<QString> adding = store->addTransaction(accountId, values);
    // The entry is in the store's memory: a signal from here on writes it.
    markCommandWorkDone();
    co_await std::move(adding);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> remove(Arguments &args)
{
    const QString id = args.takePositional(QStringLiteral("ACCOUNT_ID"));
    args.expectEnd();
    auto store = openStore();
    QCoro::Task<void> deleting = store->deleteAccount(id);
    markCommandWorkDone();
    co_await std::move(deleting);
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

QString countOf(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 account") : QStringLiteral("%1 accounts").arg(n);
}

// Asks on the terminal whether the folder's accounts may be replaced.
QCoro::Task<bool> confirmReplacement(qsizetype inFolder, qsizetype inFile)
{
    writeErr(QStringLiteral("%1 in this folder will be replaced by the %2 in this file. "
                            "Replace them? [y/N] ")
                 .arg(countOf(inFolder), countOf(inFile)));
    // Read on a thread of its own, so that a signal is still handled while
    // the answer is awaited.
    static QThreadPool reader;
    QFuture<QString> reading = QtConcurrent::run(&reader, [] {
        // The file was read up to its end on the same terminal.
        std::clearerr(stdin);
        std::string line;
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
            line += char(c);
        }
        return QString::fromStdString(line).trimmed().toLower();
    });
    const QString answer = co_await reading;
    co_return answer == u"y" || answer == u"yes";
}

QCoro::Task<int> importAll(Arguments &args)
{
    const QString passphrase = takeSecret(args);
    const bool replace = args.takeFlag(QStringLiteral("--replace"));
    args.expectEnd();
    auto store = openStore();
    // A file of one account goes in beside the others (or over its own
    // earlier copy); any other file replaces the whole list, which the
    // caller must have asked for when the folder holds accounts. The file is
    // opened once, on a worker; the store reads its accounts from the opened
    // text (a second reading, for the question, only when there is one to ask).
    const qsizetype inFolder = store->accounts().size();
    const bool mayAsk = inFolder > 0 && !replace;
    struct Opened
    {
        QString plain;
        qsizetype inFile = -1;
    };
    QCoro::Task<Opened> opening = CryptoUtils::onWorker([passphrase, mayAsk] {
        Opened opened;
        opened.plain =
            CryptoUtils::openEnvelope(QString::fromUtf8(readStandardInput().trimmed()), passphrase);
        if (mayAsk) {
            try {
                const Json document = json::parse(opened.plain);
                const Json &accounts = json::member(document, "accounts");
                if (accounts.is_array()) {
                    opened.inFile = qsizetype(accounts.size());
                }
            } catch (...) {
                // The import below says what is wrong with the file.
            }
        }
        return opened;
    });
    Opened opened = co_await std::move(opening);
    const qsizetype inFile = opened.inFile;
    if (mayAsk && inFile != 1) {
        bool confirmed = false;
        if (::isatty(STDIN_FILENO) != 0) {
            QCoro::Task<bool> asking = confirmReplacement(inFolder, std::max<qsizetype>(inFile, 0));
            confirmed = co_await std::move(asking);
        }
        if (!confirmed) {
            closeStore(std::move(store));
            throw std::runtime_error(
                QStringLiteral("the folder holds %1, which the import would replace; nothing "
                               "was imported (--replace replaces them)")
                    .arg(countOf(inFolder))
                    .toStdString());
        }
    }
    QCoro::Task<void> importing = store->importOpenedExport(std::move(opened.plain));
    co_await std::move(importing);
    closeStore(std::move(store));
    co_return 0;
}

QCoro::Task<int> wipe(Arguments &args)
{
    args.expectEnd();
    auto store = openStore(OnFailedLoad::Wipe);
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
                   "| import (--passphrase P | --passphrase-env NAME) [--replace] < file | wipe"),
    QStringLiteral("the accounts store in the data folder named by LEDGERWICK_DATA_DIR"),
    &store,
});

} // namespace

} // namespace ledger::tool
