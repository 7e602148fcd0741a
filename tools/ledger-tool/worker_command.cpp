// worker: the headless recurrence worker on the app's stored ledger.
#include "ledger/store/recurrence_worker.h"
#include "command.h"
#include "data_folder.h"

namespace ledger::tool {

namespace {

// Only the verdict goes to standard output, so a calling script can read true or false from it.
// The count or the failure text goes to standard error, and the exit code repeats the verdict.
QCoro::Task<int> worker(Arguments args)
{
    // Checked before the data folder is opened, so that a mistyped command line touches no data.
    args.expectEnd();
    DataFolder data = openDataFolder();
    RecurrenceWorkServices services;
    services.preferences = data.preferences;
    services.boxes = data.boxes;
    services.protectedStorage = data.protectedStorage;
    const RecurrenceWorkResult result = co_await runRecurrenceWork(std::move(services));
    writeOut(result.ok ? QStringLiteral("true\n") : QStringLiteral("false\n"));
    if (result.ok) {
        writeErr(QStringLiteral("added %1 entries\n").arg(result.added));
    } else {
        writeErr(result.failure + u'\n');
    }
    co_return result.ok ? 0 : 1;
}

const CommandRegistration workerCommand({
    QStringLiteral("worker"),
    QString(),
    QStringLiteral("the headless recurrence worker on the data folder; prints true or false"),
    &worker,
});

} // namespace

} // namespace ledger::tool
