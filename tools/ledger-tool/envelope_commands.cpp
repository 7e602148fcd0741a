// seal / open: the passphrase-protected export envelope.
#include "command.h"
#include "ledger/util/crypto_utils.h"

namespace ledger::tool {

namespace {

// --passphrase P, or --passphrase-env NAME to keep it out of the process list.
QString takePassphrase(Arguments &args)
{
    // Looked up first, so it wins when both options are given. The other then stays in the list
    // and the caller's expectEnd rejects it. The shorter name cannot match this option by
    // accident, since takeOption wants the exact name or the name followed by "=".
    if (auto variable = args.takeOption(QStringLiteral("--passphrase-env"))) {
        // Checked separately because qEnvironmentVariable returns an empty string for an unset
        // variable, and a misspelt name would end up as an empty passphrase.
        if (!qEnvironmentVariableIsSet(variable->toLocal8Bit().constData())) {
            throw UsageError(
                QStringLiteral("the environment variable %1 is not set").arg(*variable));
        }
        return qEnvironmentVariable(variable->toLocal8Bit().constData());
    }
    if (auto passphrase = args.takeOption(QStringLiteral("--passphrase"))) {
        return *passphrase;
    }
    throw UsageError(QStringLiteral("--passphrase or --passphrase-env is required"));
}

QCoro::Task<int> seal(Arguments args)
{
    const QString passphrase = takePassphrase(args);
    // Checked before standard input is read, so a mistyped call fails at once instead of waiting
    // for input.
    args.expectEnd();
    const QString plaintext = QString::fromUtf8(readStandardInput());
    // The newline only ends the output line; open trims it off again.
    writeOut(co_await CryptoUtils::encryptToEnvelopeAsync(plaintext, passphrase) + u'\n');
    co_return 0;
}

QCoro::Task<int> open(Arguments args)
{
    const QString passphrase = takePassphrase(args);
    args.expectEnd();
    const QString envelope = QString::fromUtf8(readStandardInput()).trimmed();
    // Printed with no newline added, so the output ends as the sealed text did.
    writeOut(co_await CryptoUtils::decryptFromEnvelopeAsync(envelope, passphrase));
    co_return 0;
}

const CommandRegistration sealCommand({
    QStringLiteral("seal"),
    QStringLiteral("(--passphrase P | --passphrase-env NAME) < plaintext"),
    QStringLiteral("seal standard input in an export envelope"),
    &seal,
});

const CommandRegistration openCommand({
    QStringLiteral("open"),
    QStringLiteral("(--passphrase P | --passphrase-env NAME) < envelope"),
    QStringLiteral("open an export envelope and print its text"),
    &open,
});

} // namespace

} // namespace ledger::tool
