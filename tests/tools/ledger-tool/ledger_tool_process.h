// The ledger-tool tests run the built tool as a developer would from a shell.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <utility>

namespace tooltest {

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs ledger-tool with the arguments, the input on its standard input and
// the variables over the test's own environment. A tool that has not ended
// within 20 seconds is killed; the result keeps exit code -1 and says so in
// its error text.
inline Result runLedgerTool(const QStringList &args, const QByteArray &input,
                            const QList<std::pair<QString, QString>> &variables)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables) {
        env.insert(name, value);
    }
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("LW_BIN_DIR") + "/ledger-tool", args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, process.readAllStandardOutput(),
                "ledger-tool " + args.join(' ').toUtf8() + " did not finish within 20 s"};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace tooltest
