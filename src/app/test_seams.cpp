/*
 * Picks the test seams out of the entry arguments by prefix, where a later match replaces an
 * earlier one.
 */
#include "app/test_seams.h"

namespace app {

TestSeams TestSeams::fromEntryArguments(const QStringList &arguments)
{
    static const QString holdPrefix = QStringLiteral("--hold-for-testing=");
    static const QString delayPrefix = QStringLiteral("--save-delay-ms-for-testing=");
    TestSeams seams;
    for (const QString &argument : arguments) {
        if (argument.startsWith(holdPrefix)) {
            seams.holdPoint = argument.mid(holdPrefix.size());
        } else if (argument.startsWith(delayPrefix)) {
            // Text that is no number parses as 0, and "-5" is raised to 0.
            seams.saveDelayMs = qMax(0, argument.mid(delayPrefix.size()).toInt());
        }
    }
    return seams;
}

} // namespace app
