// A dialog host for tests of the flows' logic: answers each dialog from a
// queue and records the order of the dialogs asked for. An answer is what the
// real dialog closes with (its typed answer, a choice text, a bool) or a
// function of the request; a dialog with no answer left is dismissed (an
// invalid value). That the real QML hands over these answers is checked by
// the tests that drive the dialogs themselves. The spinner of long work (a
// progress dialog with a label) is recorded apart and takes no queued answer:
// it closes at once with nothing, or with "cancel" after cancelNextProgress().
#pragma once

#include "kit/screen/dialog_host.h"

#include <QList>
#include <QQueue>
#include <QVariant>
#include <functional>
#include <type_traits>
#include <utility>

namespace testsupport {

class ScriptedDialogHost final : public app::DialogHost
{
public:
    using Answer = std::function<QVariant(const app::DialogRequest &)>;

    void answer(const QVariant &value)
    {
        m_answers.enqueue([value](const app::DialogRequest &) { return value; });
    }
    // A typed answer (a form's value such as AccountDetails or EntryValues).
    template<typename T>
    requires(!std::is_convertible_v<T, QVariant>) void answer(const T &value)
    {
        answer(QVariant::fromValue(value));
    }
    void answerWith(Answer answer) { m_answers.enqueue(std::move(answer)); }
    // The next dialog stays open until release() answers it.
    void holdNext() { m_holdNext = true; }
    void release(const QVariant &value)
    {
        if (m_held) {
            auto h = std::exchange(m_held, {});
            m_heldValue = value;
            h->value = value;
            h->done = true;
            if (h->handle) {
                std::exchange(h->handle, {}).resume();
            }
        }
    }
    [[nodiscard]] bool holding() const { return bool(m_held); }

    QCoro::Task<QVariant> open(app::DialogRequest request) override
    {
        if (request.typeName() == QLatin1String("OverviewProgressDialog") &&
            !request.properties.value(QStringLiteral("label")).toString().isEmpty()) {
            m_progress.append(request);
            emit opened(request.typeName());
            emit closed(request.typeName());
            co_return std::exchange(m_cancelProgress, false) ? QVariant(QStringLiteral("cancel"))
                                                             : QVariant();
        }
        m_calls.append(request);
        emit opened(request.typeName());
        if (m_holdNext) {
            m_holdNext = false;
            auto held = std::make_shared<Held>();
            m_held = held;
            ++m_open;
            HeldAwaitable wait{held};
            QVariant value = co_await wait;
            --m_open;
            emit closed(request.typeName());
            co_return value;
        }
        QVariant value;
        if (!m_answers.isEmpty()) {
            value = m_answers.dequeue()(request);
        }
        emit closed(request.typeName());
        co_return value;
    }
    int openCount() const override { return m_open; }

    [[nodiscard]] const QList<app::DialogRequest> &calls() const { return m_calls; }
    [[nodiscard]] QStringList components() const
    {
        QStringList names;
        for (const auto &c : m_calls) {
            names.append(c.typeName());
        }
        return names;
    }
    [[nodiscard]] int answersLeft() const { return int(m_answers.size()); }
    // The spinners shown for long work, in order.
    [[nodiscard]] const QList<app::DialogRequest> &progress() const { return m_progress; }
    void cancelNextProgress() { m_cancelProgress = true; }

private:
    struct Held
    {
        bool done = false;
        QVariant value;
        std::coroutine_handle<> handle;
    };
    struct HeldAwaitable
    {
        std::shared_ptr<Held> held;
        bool await_ready() const noexcept { return held->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { held->handle = h; }
        QVariant await_resume() const { return held->value; }
    };

    QQueue<Answer> m_answers;
    QList<app::DialogRequest> m_calls;
    QList<app::DialogRequest> m_progress;
    bool m_cancelProgress = false;
    bool m_holdNext = false;
    std::shared_ptr<Held> m_held;
    QVariant m_heldValue;
    int m_open = 0;
};

} // namespace testsupport
