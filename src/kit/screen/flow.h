// Flows: "show a dialog, await the answer, call the store, show a message" as
// coroutines on a page's controller. A flow checks after every await that its
// page still exists (a QPointer to the controller) and ends quietly when it
// does not; no exception ever leaves a flow into the event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace app {

class MessageArea;

// The text a view shows for an error: its text form with one leading
// "Exception:" (and the blanks after it) removed.
[[nodiscard]] QString errorTextForView(const std::exception &error);
[[nodiscard]] QString errorTextForView(const std::exception_ptr &error);
// The same for a text form already taken.
[[nodiscard]] QString stripExceptionPrefix(const QString &textForm);

// Runs a flow to its end without awaiting it. An error that escapes it is
// shown in the message area as prefix + its view text (when a message area is
// given), or dropped; it never reaches the event loop.
void startFlow(QCoro::Task<void> &&flow, MessageArea *messages = nullptr,
               const QString &errorPrefix = {});

// True while the flow's page (its controller) still exists.
template<typename T> [[nodiscard]] bool stillShown(const QPointer<T> &page)
{
    return !page.isNull();
}

} // namespace app
