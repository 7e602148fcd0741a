/*
 * Runs one command: the first argument selects it from the table, the rest go to its run function,
 * and main waits for the returned task. The exit code is 2 for a mistake in the call, 1 for
 * another exception, and otherwise what the command returns.
 */
#include "command.h"
#include "ledger/util/errors.h"
#include "ledger/util/wait_for_task.h"
#include "termination.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

namespace {

using namespace ledger::tool;

void printUsage()
{
    // Goes to standard error, which keeps standard output for the commands' results.
    QString text = QStringLiteral("usage: ledger-tool COMMAND [ARGS]\n\ncommands:\n");
    for (const auto &command : CommandTable::instance().commands()) {
        text +=
            QStringLiteral("  %1 %2\n      %3\n").arg(command.name, command.usage, command.summary);
    }
    writeErr(text);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == u"help" || args.first() == u"--help") {
        printUsage();
        // Asking for help is a success; giving no command at all is a usage mistake.
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    const Command *command = CommandTable::instance().find(name);
    if (!command) {
        writeErr(QStringLiteral("ledger-tool: unknown command \"%1\"\n").arg(name));
        printUsage();
        return 2;
    }
    installTerminationHandlers();
    try {
        return ledger::waitForTask(command->run(Arguments(args)));
    } catch (const UsageError &e) {
        writeErr(QStringLiteral("ledger-tool %1: %2\nusage: ledger-tool %1 %3\n")
                     .arg(name, QString::fromUtf8(e.what()), command->usage));
        return 2;
    } catch (const std::exception &e) {
        writeErr(QStringLiteral("ledger-tool %1: %2\n").arg(name, QString::fromUtf8(e.what())));
        return 1;
    }
}
