/*
 * Strips the prefix off error texts and runs coroutines unawaited, turning what they throw into
 * messages.
 */
#include "flow.h"

#include "message_area.h"
#include "kit/services/service_errors.h"

namespace app {

QString stripExceptionPrefix(const QString &textForm)
{
    static const QString prefix = QStringLiteral("Exception:");
    if (!textForm.startsWith(prefix)) {
        return textForm;
    }
    // "Exception:  no file" becomes "no file"; a bare "Exception:" becomes an empty text.
    qsizetype i = prefix.size();
    while (i < textForm.size() && textForm.at(i).isSpace()) {
        ++i;
    }
    return textForm.mid(i);
}

QString errorTextForView(const std::exception &error)
{
    return stripExceptionPrefix(errorTextForm(error));
}

QString errorTextForView(const std::exception_ptr &error)
{
    return stripExceptionPrefix(errorTextForm(error));
}

namespace {
// Takes everything by value, because the coroutine's frame outlives the call to startFlow; the
// QPointer is null once the area is gone, and the error is then dropped.
QCoro::Task<void> runFlow(QCoro::Task<void> flow, QPointer<MessageArea> messages, QString prefix)
{
    try {
        co_await std::move(flow);
    } catch (...) {
        if (messages) {
            messages->show(prefix + errorTextForView(std::current_exception()));
        }
    }
}
} // namespace

void startFlow(QCoro::Task<void> &&flow, MessageArea *messages, const QString &errorPrefix)
{
    runFlow(std::move(flow), QPointer<MessageArea>(messages), errorPrefix);
}

} // namespace app
