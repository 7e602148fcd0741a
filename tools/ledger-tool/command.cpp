/*
 * Takes a command's argument list apart by removal: a helper deletes what it recognises from the
 * shared list, so that expectEnd can report whatever was not claimed. Options that carry a value
 * have to be taken before positionals, because in "--salt abc secret" the first argument without
 * "--" is "abc". The rest reads and writes the standard streams and keeps the process-wide command
 * table, which registrations fill during static initialisation and main then searches by name.
 */
#include "command.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

namespace ledger::tool {

std::optional<QString> Arguments::takeOption(const QString &name)
{
    // Stops at the first match. A repeated option therefore stays in the list, where expectEnd
    // rejects it.
    for (qsizetype i = 0; i < m_args.size(); ++i) {
        const QString &arg = m_args[i];
        if (arg == name) {
            if (i + 1 >= m_args.size()) {
                throw UsageError(name + QStringLiteral(" needs a value"));
            }
            // Copied before the removal, since arg refers to an element of the list being changed.
            QString value = m_args[i + 1];
            m_args.remove(i, 2);
            return value;
        }
        if (arg.startsWith(name + u'=')) {
            // Cuts at the first "=" only: "--salt=a=b" with the 6-character name "--salt" gives
            // mid(7), "a=b".
            QString value = arg.mid(name.size() + 1);
            m_args.removeAt(i);
            return value;
        }
    }
    return std::nullopt;
}

QString Arguments::requireOption(const QString &name)
{
    auto value = takeOption(name);
    if (!value) {
        throw UsageError(name + QStringLiteral(" is required"));
    }
    return *value;
}

bool Arguments::takeFlag(const QString &name)
{
    return m_args.removeOne(name);
}

QString Arguments::takePositional(const QString &what)
{
    for (qsizetype i = 0; i < m_args.size(); ++i) {
        // Only a double dash marks an option, so "-5" counts as a positional.
        if (!m_args[i].startsWith(QStringLiteral("--"))) {
            return m_args.takeAt(i);
        }
    }
    throw UsageError(what + QStringLiteral(" is missing"));
}

void Arguments::expectEnd() const
{
    if (!m_args.isEmpty()) {
        throw UsageError(QStringLiteral("unexpected argument: ") + m_args.first());
    }
}

Subcommand takeSubcommand(Arguments &args, const QString &what, const QString &command,
                          std::initializer_list<Subcommand> subcommands)
{
    const QString sub = args.takePositional(what);
    for (const Subcommand &subcommand : subcommands) {
        if (sub == subcommand.name) {
            return subcommand;
        }
    }
    throw UsageError(QStringLiteral("unknown %1 command \"%2\"").arg(command, sub));
}

QByteArray readStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read standard input");
    }
    return in.readAll();
}

void writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

CommandTable &CommandTable::instance()
{
    // Built on first use, so registrations in other source files can add to it whatever order
    // their statics are initialised in.
    static CommandTable table;
    return table;
}

void CommandTable::add(Command command)
{
    // Inserting at the lower bound keeps the list sorted without a separate sort.
    const auto pos =
        std::lower_bound(m_commands.begin(), m_commands.end(), command.name,
                         [](const Command &c, const QString &name) { return c.name < name; });
    m_commands.insert(pos, std::move(command));
}

const Command *CommandTable::find(const QString &name) const
{
    // The returned pointer refers into the list and holds only until the next add.
    for (const auto &command : m_commands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace ledger::tool
