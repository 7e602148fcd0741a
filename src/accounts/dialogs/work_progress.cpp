#include "accounts/dialogs/work_progress.h"

#include "accounts/dialogs/account_overview_page_actions.h"
#include "accounts/dialogs/choice_answers.h"
#include "accounts/dialogs/dialog_kind.h"
#include "kit/screen/dialog_host.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace app {

namespace {

QCoro::Task<void> watchWork(QCoro::Task<void> work, std::shared_ptr<WorkWatch> watch)
{
    try {
        co_await std::move(work);
    } catch (...) {
        watch->error = std::current_exception();
    }
    watch->ended = true;
    emit watch->settled();
}

QCoro::Task<void> watchDialog(QCoro::Task<QVariant> dialog, std::shared_ptr<WorkWatch> watch,
                              std::function<bool()> stop)
{
    QVariant answer;
    try {
        answer = co_await std::move(dialog);
    } catch (...) {
        co_return;
    }
    if (!watch->ended && progressChoiceOf(answer) == ProgressChoice::Cancel && (!stop || stop())) {
        watch->cancelled = true;
        emit watch->settled();
    }
}

QCoro::Task<bool> awaitBehind(QPointer<DialogHost> dialogs, QCoro::Task<void> work,
                              WorkProgress progress)
{
    if (!dialogs) {
        co_await std::move(work);
        co_return true;
    }
    QCoro::Task<bool> waiting = awaitWork(*dialogs, std::move(work), std::move(progress));
    co_return co_await std::move(waiting);
}

} // namespace

ExportWait exportWaitWithProgress(DialogHost *host, WorkProgress progress)
{
    return [dialogs = QPointer<DialogHost>(host), progress](QCoro::Task<void> work,
                                                            std::function<bool()> stop) {
        WorkProgress shown = progress;
        shown.stop = std::move(stop);
        return awaitBehind(dialogs, std::move(work), std::move(shown));
    };
}

QCoro::Task<bool> awaitWork(DialogHost &host, QCoro::Task<void> work, WorkProgress progress)
{
    auto watch = std::make_shared<WorkWatch>();
    // Runs to its end even when nobody waits for it any more.
    watchWork(std::move(work), watch);
    if (watch->ended) {
        if (watch->error) {
            std::rethrow_exception(watch->error);
        }
        co_return true;
    }

    QPointer<DialogHost> dialogs(&host);
    auto closer = std::make_shared<QPointer<DialogCloser>>();
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, [dialogs, closer, watch, progress] {
        if (!dialogs || watch->ended || watch->cancelled) {
            return;
        }
        auto *spinner = new DialogCloser(dialogs);
        *closer = spinner;
        DialogRequest request;
        request.kind = DialogKind::OverviewProgress;
        request.properties.insert(QStringLiteral("closer"),
                                  QVariant::fromValue(static_cast<QObject *>(spinner)));
        request.properties.insert(QStringLiteral("label"), progress.label);
        request.properties.insert(QStringLiteral("cancellable"), progress.cancellable);
        if (progress.colors.isValid()) {
            request.properties.insert(QStringLiteral("colors"), progress.colors);
        }
        request.barrierDismissible = false;
        watchDialog(dialogs->open(std::move(request)), watch, progress.stop);
    });
    delay.start(std::max(0, progress.delayMs));

    if (!watch->ended && !watch->cancelled) {
        // Named before the await (g++ 12 can destroy temporaries of a
        // co_await expression twice).
        auto settled = qCoro(watch.get(), &WorkWatch::settled);
        co_await settled;
    }
    delay.stop();
    if (*closer) {
        (*closer)->close();
        (*closer)->deleteLater();
    }
    if (!watch->ended) {
        co_return false;
    }
    if (watch->error) {
        std::rethrow_exception(watch->error);
    }
    co_return true;
}

} // namespace app
