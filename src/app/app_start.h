// The app's start: the root view inside the provider container while the
// local data (the clean-up, the box store) opens on a worker, then the
// deferred chain. When the box store cannot start, a plain window takes the
// root view's place, says why, and the app ends with a non-zero code;
// nothing is deleted.
#pragma once

#include "app/test_seams.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vellum {
class AppBinding;
}

namespace app {

class ProviderContainer;

// Exit codes of a start that could not open the local data.
inline constexpr int kExitAlreadyRunning = 2;
inline constexpr int kExitDataUnavailable = 3;

// What the failure window shows.
class StartupFailure : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    StartupFailure(QString title, QString message, int exitCode, vellum::AppBinding &binding,
                   QObject *parent = nullptr);
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    int exitCode() const { return m_exitCode; }
    // The window's "Close" and closing the window itself.
    Q_INVOKABLE void close();

private:
    QString m_title;
    QString m_message;
    int m_exitCode;
    vellum::AppBinding &m_binding;
};

// Runs the whole start with the real providers (app/app_providers.h) and the
// seams the program's tests asked for. The deferred chain is started, not
// awaited.
QCoro::Task<void> runApp(vellum::AppBinding &binding, TestSeams seams = {});
// The failure view for an error of the box-store start.
StartupFailure *showStartupFailure(vellum::AppBinding &binding, const std::exception_ptr &error);

} // namespace app
