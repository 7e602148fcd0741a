/*
 * Wraps a set of boxes so that a read of the stored account list off the main thread waits until a
 * test lets it go on. The read methods pass through holdInTheLoad first, which calls
 * holdAtForTesting when box, key and thread all match; the other calls go straight to the inner
 * boxes. One flag for the whole process ends every wait, and as nothing here clears it, holds
 * reached after the release do not wait at all.
 */
#include "ledger/store/holds_for_testing.h"

#include "ledger/storage/ledger_boxes.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ledger {

namespace {

std::atomic<bool> released{false};
// A signal handler may set the flag, so the store must not need a lock: the interrupted thread
// could be the one holding it, and the handler would then wait forever.
static_assert(std::atomic<bool>::is_always_lock_free);

// Every call goes to the boxes underneath; reads of the stored list off the
// main thread hold first.
class LoadHoldingBoxes final : public LedgerBoxes
{
public:
    LoadHoldingBoxes(std::shared_ptr<LedgerBoxes> inner, const char *program)
        : m_inner(std::move(inner))
        , m_program(program)
    {
    }

    bool isBoxOpen(const QString &box) const override { return m_inner->isBoxOpen(box); }
    void openBox(const QString &box) override { m_inner->openBox(box); }
    BoxRead get(const QString &box, const QString &key) const override
    {
        holdInTheLoad(box, key);
        return m_inner->get(box, key);
    }
    BoxRead getUtf8(const QString &box, const QString &key) const override
    {
        holdInTheLoad(box, key);
        return m_inner->getUtf8(box, key);
    }
    bool containsKey(const QString &box, const QString &key) const override
    {
        holdInTheLoad(box, key);
        return m_inner->containsKey(box, key);
    }
    void put(const QString &box, const QString &key, const QString &text) override
    {
        m_inner->put(box, key, text);
    }
    void putUtf8(const QString &box, const QString &key, const QByteArray &utf8) override
    {
        m_inner->putUtf8(box, key, utf8);
    }
    void putBool(const QString &box, const QString &key, bool value) override
    {
        m_inner->putBool(box, key, value);
    }
    void putAll(const QString &box, const QList<QPair<QString, QString>> &entries) override
    {
        m_inner->putAll(box, entries);
    }
    void copyValue(const QString &box, const QString &from, const QString &to) override
    {
        m_inner->copyValue(box, from, to);
    }
    void closeBox(const QString &box) override { m_inner->closeBox(box); }
    void deleteBoxFromDisk(const QString &box) override { m_inner->deleteBoxFromDisk(box); }
    QStringList keys(const QString &box) const override { return m_inner->keys(box); }
    void remove(const QString &box, const QString &key) override { m_inner->remove(box, key); }

private:
    void holdInTheLoad(const QString &box, const QString &key) const
    {
        const QCoreApplication *app = QCoreApplication::instance();
        // The null check has to come before app->thread(). Reads on the application's own thread
        // pass through, so its event loop keeps running while the worker is held.
        if (box == appBox && key == storedKeys::accounts && app != nullptr &&
            QThread::currentThread() != app->thread()) {
            holdAtForTesting(m_program, "load");
        }
    }

    std::shared_ptr<LedgerBoxes> m_inner;
    // Only the pointer is kept, so the text must outlive these boxes.
    const char *m_program;
};

} // namespace

void holdAtForTesting(const char *program, const char *point)
{
    if (released.load()) {
        return;
    }
    std::fprintf(stderr, "%s: held at %s\n", program, point);
    // The line must be out before the wait starts, since the test sends its signal on seeing it.
    std::fflush(stderr);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls because a signal handler can set an atomic but may not notify a condition variable.
    while (!released.load() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Shows the test that the program let this thread go on before it ended.
    std::fprintf(stderr, "%s: going on from %s\n", program, point);
    std::fflush(stderr);
}

void releaseHoldsForTesting()
{
    released.store(true);
}

std::shared_ptr<LedgerBoxes> boxesHoldingTheLoadForTesting(std::shared_ptr<LedgerBoxes> boxes,
                                                           const char *program)
{
    return std::make_shared<LoadHoldingBoxes>(std::move(boxes), program);
}

} // namespace ledger
