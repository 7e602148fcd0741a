#include "termination.h"

#include "burrow/burrow.h"
#include "command.h"
#include "ledger/store/accounts_store.h"
#include "ledger/store/holds_for_testing.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace ledger::tool {

namespace {

// The self-pipe: the handler only writes to it; the event loop reads.
int pipeFds[2] = {-1, -1};

constexpr std::array<int, 3> caught = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics only: the handler reads and writes them.
std::atomic<bool> dataInUse{false};
std::atomic<bool> workDone{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminationSignal(int signalNumber)
{
    if (!dataInUse.load() && AccountsStore::liveStoreCount() == 0) {
        // Nothing of the data folder is open: the default action, at once,
        // also while the command waits outside the event loop (reading
        // standard input).
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    const int saved = errno;
    // The signal tests' hold (if any) lets the command go on to the close.
    releaseHoldsForTesting();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[0], &byte, 1);
    errno = saved;
}

[[noreturn]] void closeAndExit(int signalNumber)
{
    writeErr(QStringLiteral("ledger-tool: signal %1, closing\n").arg(signalNumber));
    // Read before the close: what the command had done when the signal came.
    const bool done = workDone.load();
    // A save on its worker ends and a pending one is written now; a load
    // still reading on its worker ends before the boxes close under it.
    const QString failure = AccountsStore::flushLiveStoresForExit();
    QThreadPool::globalInstance()->waitForDone();
    burrow::Burrow().close();
    // As the app: a signal that ends the command with everything written is a
    // clean end.
    int code = 0;
    if (!failure.isEmpty()) {
        writeErr(QStringLiteral("ledger-tool: could not save the changes: %1\n").arg(failure));
        code = 1;
    } else if (!done) {
        writeErr(
            QStringLiteral("ledger-tool: interrupted by signal %1 before the command was done\n")
                .arg(signalNumber));
        code = 128 + signalNumber;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The command's own frames are left as they are: everything they held
    // on the disk is written and closed above.
    std::_Exit(code);
}

} // namespace

void installTerminationHandlers()
{
    if (QCoreApplication::instance() == nullptr || pipeFds[0] >= 0) {
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    auto *notifier =
        new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        if (::read(pipeFds[1], &byte, 1) == 1) {
            closeAndExit(int(byte));
        }
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // A second signal while the first one's close runs takes the default
    // action, so a stuck close can still be ended.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signalNumber : caught) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void closeOnSignalFromNowOn()
{
    // Only where the close can run: without the handlers the default
    // actions stay.
    if (pipeFds[0] >= 0) {
        dataInUse.store(true);
    }
}

void markCommandWorkDone()
{
    workDone.store(true);
}

} // namespace ledger::tool
