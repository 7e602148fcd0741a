// hash / verify: account password and PIN hashes.
#include "command.h"
#include "ledger/util/password_utils.h"

namespace ledger::tool {

namespace {

QCoro::Task<int> hash(Arguments args)
{
    // Taken before the password: in "hash --salt abc 1234" the positional would otherwise be
    // "abc". The default is computed even when a salt is given, and then dropped.
    const QString salt =
        args.takeOption(QStringLiteral("--salt")).value_or(PasswordUtils::generateSalt());
    const QString password = args.takePositional(QStringLiteral("the password"));
    args.expectEnd();
    // The salt is printed along with the hash because verify requires both.
    writeOut(QStringLiteral("salt %1\nhash %2\n")
                 .arg(salt, PasswordUtils::hashPassword(password, salt)));
    co_return 0;
}

QCoro::Task<int> verify(Arguments args)
{
    // Both options must be gone before the positional is taken, or one of their values could pass
    // for the password.
    const QString salt = args.requireOption(QStringLiteral("--salt"));
    const QString stored = args.requireOption(QStringLiteral("--hash"));
    const QString password = args.takePositional(QStringLiteral("the password"));
    args.expectEnd();
    const bool matches = PasswordUtils::verifyPassword(password, stored, salt);
    writeOut(matches ? QStringLiteral("match\n") : QStringLiteral("no match\n"));
    // A mismatch shares exit code 1 with commands that fail by an exception; "no match" on
    // standard output tells the two apart.
    co_return matches ? 0 : 1;
}

const CommandRegistration hashCommand({
    QStringLiteral("hash"),
    QStringLiteral("PASSWORD [--salt SALT]"),
    QStringLiteral("hash a password or PIN (a new salt unless one is given)"),
    &hash,
});

const CommandRegistration verifyCommand({
    QStringLiteral("verify"),
    QStringLiteral("PASSWORD --salt SALT --hash HASH"),
    QStringLiteral("check a password against a stored hash; exit 0 on a match"),
    &verify,
});

} // namespace

} // namespace ledger::tool
