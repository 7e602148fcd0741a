#include "app_start.h"

#include "app/app.h"
#include "app/app_providers.h"
#include "app/bootstrap/app_bootstrap.h"
#include "burrow/burrow_error.h"
#include "burrow/file_error.h"
#include "ledger/reminders/notification_service.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/holds_for_testing.h"
#include "vellum/app.h"
#include "vellum/messenger.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <cstdio>
#include <memory>
#include <qcoro/qcorofuture.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace app {

namespace {

// The reminders the store and the start-up share, made once.
void ensureNotificationService(vellum::AppBinding &binding)
{
    if (!ledger::NotificationService::instance()) {
        ledger::NotificationService::setInstance(
            ledger::NotificationService::createForApp(&binding.messenger()));
    }
}

// Once the store's load is over, the pages its reading freed among the data it
// keeps go back to the system (tens of MiB on a long ledger), on a worker: the
// allocator walks all its heaps to find them.
QCoro::Task<void> returnMemoryFreedByTheLoad(QPointer<ProviderContainer> providers)
{
#if defined(__GLIBC__)
    if (!providers) {
        co_return;
    }
    try {
        QCoro::Task<void> started = providers->accountsStore().whenStarted();
        co_await std::move(started);
    } catch (...) {
        // A load that failed freed what it read all the same.
    }
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#else
    Q_UNUSED(providers);
    co_return;
#endif
}

// Completes when the local data is open; throws why it could not be.
QCoro::Task<void> whenOpened(QFuture<std::exception_ptr> opened)
{
    const std::exception_ptr error = co_await opened;
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace

StartupFailure::StartupFailure(QString title, QString message, int exitCode,
                               vellum::AppBinding &binding, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_message(std::move(message))
    , m_exitCode(exitCode)
    , m_binding(binding)
{
}

void StartupFailure::close()
{
    m_binding.exitApp(m_exitCode);
}

StartupFailure *showStartupFailure(vellum::AppBinding &binding, const std::exception_ptr &error)
{
    QString title = QStringLiteral("Ledgerwick cannot start");
    QString message;
    int code = kExitDataUnavailable;
    try {
        std::rethrow_exception(error);
    } catch (const burrow::FileError &e) {
        if (e.isLockHeld()) {
            title = QStringLiteral("Ledgerwick is already running");
            message = QStringLiteral(
                "Ledgerwick is already running. Switch to its window, or close it before "
                "starting Ledgerwick again.");
            code = kExitAlreadyRunning;
        } else {
            message = QStringLiteral("Your data could not be opened: ") +
                      QString::fromUtf8(e.what()) +
                      QStringLiteral("\nNothing was changed or deleted.");
        }
    } catch (const std::exception &e) {
        message = QStringLiteral("Your data could not be opened: ") + QString::fromUtf8(e.what()) +
                  QStringLiteral("\nNothing was changed or deleted.");
    } catch (...) {
        message = QStringLiteral("Your data could not be opened.\nNothing was changed or deleted.");
    }

    auto *failure = new StartupFailure(title, message, code, binding, binding.qmlEngine());
    const bool built =
        binding.runRootView(QUrl(QStringLiteral("qrc:/qt/qml/Coinvale/StartupFailureView.qml")),
                            {{QStringLiteral("startupFailure"), failure}});
    if (!built) {
        binding.exitApp(code);
        return failure;
    }
    // Closing the window ends the app with the same code.
    if (QQuickWindow *window = binding.window()) {
        // (The close event's type is private to Qt Quick: connect by name.)
        QObject::connect(window, SIGNAL(closing(QQuickCloseEvent *)), failure, SLOT(close()));
    }
    binding.addPostFrameCallback([&binding] { binding.allowFirstFrame(); });
    return failure;
}

QCoro::Task<void> runApp(vellum::AppBinding &binding, TestSeams seams)
{
    // While the start-up below waits (for the boxes, the host's answers and
    // the window system), the engine's loader thread reads the first screen.
    if (QQmlEngine *engine = binding.qmlEngine()) {
        CoinvaleApp::preloadViews(*engine);
    }
    // The services are made here, on this thread, before the worker uses them.
    AppBootstrap::services();
    // Whatever ends the event loop (the window closed, a signal, also while
    // the start-up still runs): the store's pending save is written, the
    // start-up's work on workers ends and the boxes are closed (no lock file
    // stays) before the program ends. Changes that cannot be written are not
    // an orderly end: the reason goes to standard error and the program ends
    // with 1.
    auto providersAtExit = std::make_shared<QPointer<ProviderContainer>>();
    vellum::AppBinding *bindingPtr = &binding;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [providersAtExit, bindingPtr] {
                         if (const QPointer<ProviderContainer> providers = *providersAtExit) {
                             const QString failure = providers->flushForExit();
                             if (!failure.isEmpty()) {
                                 std::fprintf(stderr,
                                              "Ledgerwick: could not save your changes: %s\n",
                                              qUtf8Printable(failure));
                                 std::fflush(stderr);
                                 bindingPtr->exitApp(1);
                             }
                         }
                         AppBootstrap::closeLocalDataForExit();
                     });
    // The preference file and "appBox" are read on a worker while the first
    // screen is built; the store reads nothing before they are open, and the
    // overview shows its loading state until then.
    std::function<void()> whenBoxesOpen;
    if (seams.holdPoint == QStringLiteral("open")) {
        whenBoxesOpen = [] { ledger::holdAtForTesting("Ledgerwick", "open"); };
    }
    const QFuture<std::exception_ptr> opened =
        AppBootstrap::openLocalDataInBackground(std::move(whenBoxesOpen));
    co_await AppBootstrap::initializeFirebase();

    ensureNotificationService(binding);
    auto *root = new CoinvaleApp(binding, binding.qmlEngine());
    auto storesOpened = [opened] { return whenOpened(opened); };
    QPointer<ProviderContainer> providers =
        new ProviderContainer(appProviderFactories(storesOpened, seams));
    if (seams.saveDelayMs > 0) {
        // The program's shutdown tests need the store with its held-back
        // save before any page asks for it.
        providers->accountsStore();
    }
    root->setProviders(providers);
    *providersAtExit = providers;
    AppBootstrap::services().accountsStore = [providers]() -> ledger::AccountsStore * {
        return providers ? &providers->accountsStore() : nullptr;
    };
    if (!root->build()) {
        binding.exitApp(1);
        co_return;
    }
    // When the box store cannot start, its window takes the place of the
    // app's; nothing was read or written.
    const std::exception_ptr error = co_await opened;
    if (error) {
        showStartupFailure(binding, error);
        co_return;
    }
    // Not awaited: the first screen never waits for them.
    AppBootstrap::runDeferredStartupTasks();
    returnMemoryFreedByTheLoad(providers);
}

} // namespace app
