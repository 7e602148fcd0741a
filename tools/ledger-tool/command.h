#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace ledger::tool {

// A mistake in how the command was called; main prints it with the usage.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The arguments after the command name, with helpers to take options out.
class Arguments
{
public:
    explicit Arguments(QStringList args)
        : m_args(std::move(args))
    {
    }

    // "--name value" or "--name=value"; nothing when absent.
    std::optional<QString> takeOption(const QString &name);
    QString requireOption(const QString &name);
    bool takeFlag(const QString &name);
    // The next positional argument; a UsageError naming `what` when missing.
    QString takePositional(const QString &what);
    // A UsageError when anything is left over.
    void expectEnd() const;

private:
    QStringList m_args;
};

// One subcommand of a command: its name and what runs it.
struct Subcommand
{
    QStringView name;
    QCoro::Task<int> (*run)(Arguments &);
};
// The subcommand named by the next positional argument (`what` names it when
// missing); a UsageError "unknown <command> command" for any other name.
Subcommand takeSubcommand(Arguments &args, const QString &what, const QString &command,
                          std::initializer_list<Subcommand> subcommands);

// Standard input, read whole; output helpers that write UTF-8.
QByteArray readStandardInput();
void writeOut(const QString &text);
void writeErr(const QString &text);

struct Command
{
    QString name;
    QString usage;   // arguments, e.g. "--passphrase P < text"
    QString summary; // one line
    std::function<QCoro::Task<int>(Arguments)> run;
};

// All commands, sorted by name. Each command file adds its own with a static
// CommandRegistration, so new commands need no change elsewhere.
class CommandTable
{
public:
    static CommandTable &instance();
    void add(Command command);
    [[nodiscard]] const Command *find(const QString &name) const;
    [[nodiscard]] const QList<Command> &commands() const { return m_commands; }

private:
    QList<Command> m_commands;
};

struct CommandRegistration
{
    explicit CommandRegistration(Command command)
    {
        CommandTable::instance().add(std::move(command));
    }
};

} // namespace ledger::tool
