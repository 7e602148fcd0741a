/*
 * Gives the app two implementations of ProtectedStorage behind its factory functions. The channel
 * one turns each operation into a method call with CBOR arguments and checks what comes back; the
 * in-memory one works on a map that lives and dies with the object. Callers await the same tasks
 * in both cases.
 */
#include "plugins/channel_client.h"
#include "plugins/protected_storage.h"
#include "vellum/messenger.h"

#include <QCborMap>
#include <QPointer>

namespace plugins {

namespace {

// Outside the coroutines: GCC 12 cannot keep string literals or initializer
// lists in an awaited expression's frame.
const QString kChannel = QLatin1String(kProtectedStorageChannel);
const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");
const QString kRead = QStringLiteral("read");
const QString kWrite = QStringLiteral("write");
const QString kDelete = QStringLiteral("delete");
const QString kReadAll = QStringLiteral("readAll");
const QString kDeleteAll = QStringLiteral("deleteAll");

// The value is added whenever one is given, even an empty one: key "a" alone gives {"key": "a"},
// while key "a" with value "" gives {"key": "a", "value": ""}.
QCborMap keyArgs(const QString &key, const std::optional<QString> &value = std::nullopt)
{
    QCborMap map;
    map.insert(kKey, key);
    if (value) {
        map.insert(kValue, *value);
    }
    return map;
}

[[noreturn]] void throwBadReply()
{
    throw vellum::PlatformException(
        QStringLiteral("bad_reply"),
        QStringLiteral("Protected storage answered a read with something other than text"));
}

class ChannelStorage final : public ProtectedStorage
{
public:
    explicit ChannelStorage(vellum::Messenger &messenger)
        : m_messenger(&messenger)
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const QCborValue value = co_await call(kRead, keyArgs(key));
        if (value.isString()) {
            co_return value.toString();
        }
        // Null is how the host reports an absent key. An empty stored text took the branch above,
        // so the two stay distinct.
        if (value.isNull() || value.isUndefined()) {
            co_return std::nullopt;
        }
        throwBadReply();
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        co_await call(kWrite, keyArgs(key, value));
    }

    QCoro::Task<void> remove(QString key) override { co_await call(kDelete, keyArgs(key)); }

    QCoro::Task<QMap<QString, QString>> readAll() override
    {
        const QCborValue value = co_await call(kReadAll, QCborValue(nullptr));
        QMap<QString, QString> all;
        // An answer that is not a map converts to an empty one, so the result is then empty.
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Pairs that are not text to text are skipped, whereas a single read throws on such a
            // value.
            if (it.key().isString() && it.value().isString()) {
                all.insert(it.key().toString(), it.value().toString());
            }
        }
        co_return all;
    }

    QCoro::Task<void> removeAll() override { co_await call(kDeleteAll, QCborValue(nullptr)); }

private:
    // Not a coroutine itself: it passes on the task from callChannel, and the moved arguments
    // belong to that call.
    QCoro::Task<QCborValue> call(QString method, QCborValue args)
    {
        return callChannel(m_messenger, kChannel, std::move(method), std::move(args));
    }

    // Turns null when the messenger goes away; the storage does not own it.
    QPointer<vellum::Messenger> m_messenger;
};

// No method here waits on anything. The co_return statements are what make the bodies coroutines,
// so they fit the interface's task types.
class MemoryStorage final : public ProtectedStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto it = m_values.constFind(key);
        co_return it == m_values.cend() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }
    // Hands out a copy, so later writes do not change a map the caller already holds.
    QCoro::Task<QMap<QString, QString>> readAll() override { co_return m_values; }
    QCoro::Task<void> removeAll() override
    {
        m_values.clear();
        co_return;
    }

private:
    QMap<QString, QString> m_values;
};

} // namespace

std::unique_ptr<ProtectedStorage> ProtectedStorage::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelStorage>(messenger);
}

std::unique_ptr<ProtectedStorage> ProtectedStorage::inMemory()
{
    return std::make_unique<MemoryStorage>();
}

} // namespace plugins
