// Named channels between the app and the platform plugins. One messenger per
// engine. A method call travels as the CBOR map {"method": text, "args": value};
// a reply as {"ok": value} or {"error": {"code", "message", "details"}}.
// Replies and events are always delivered asynchronously on the event loop.
#pragma once

#include <QCborValue>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

namespace vellum {

// The code of an error reply when no handler is registered on a channel.
inline constexpr const char *kUnimplemented = "unimplemented";

// An error answered by a platform service (or "unimplemented" when none).
class PlatformException : public std::exception
{
public:
    PlatformException(QString code, QString message, QCborValue details = {});
    const char *what() const noexcept override;
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QCborValue &details() const { return m_details; }
    bool isUnimplemented() const { return m_code == QLatin1String(kUnimplemented); }

private:
    QString m_code;
    QString m_message;
    QCborValue m_details;
    QByteArray m_what;
};

// Where a handler sends its one answer. Answering twice is ignored; a reply
// dropped without an answer answers an "abandoned" error.
class MethodReply
{
public:
    virtual ~MethodReply() = default;
    virtual void success(const QCborValue &value = {}) = 0;
    virtual void error(const QString &code, const QString &message,
                       const QCborValue &details = {}) = 0;
};

using MethodHandler = std::function<void(const QString &method, const QCborValue &args,
                                         std::shared_ptr<MethodReply> reply)>;

// The sending side of an event channel, handed to a stream handler's listen.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void event(const QCborValue &value) = 0;
    virtual void error(const QString &code, const QString &message,
                       const QCborValue &details = {}) = 0;
    virtual void endOfStream() = 0;
};

struct StreamHandler
{
    // Called for "listen"; keep the sink to send events. A throw answers an error.
    std::function<void(const QCborValue &args, std::shared_ptr<EventSink> sink)> onListen;
    // Called for "cancel".
    std::function<void(const QCborValue &args)> onCancel;
};

// A live subscription to an event channel; cancels when destroyed.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    Subscription(Subscription &&other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    {
    }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }
    void cancel()
    {
        if (auto f = std::exchange(m_cancel, {})) {
            f();
        }
    }
    explicit operator bool() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

class Messenger : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Messenger() override = default;

    // --- bytes: the transport ---
    using BinaryReply = std::function<void(const QByteArray &reply)>;
    using BinaryHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;
    virtual void setBinaryHandler(const QString &channel, BinaryHandler handler) = 0;
    virtual void send(const QString &channel, const QByteArray &message, BinaryReply onReply) = 0;

    // --- bytes the other way: platform to app, the events of event channels ---
    using BinaryListener = std::function<void(const QByteArray &message)>;
    // Adds an app-side listener of a channel (a channel has as many as
    // listen) and returns its id.
    virtual quint64 addEventListener(const QString &channel, BinaryListener listener) = 0;
    // Removes the listener with this id, if it still listens.
    virtual void removeEventListener(const QString &channel, quint64 id) = 0;
    // Delivers an encoded event to every app-side listener of the channel
    // (later, on the event loop); dropped when nobody listens. Safe from any
    // thread.
    virtual void sendEvent(const QString &channel, const QByteArray &message) = 0;

    // --- methods: the host side ---
    // Registers (or with an empty handler removes) the handler of a channel.
    void setMethodHandler(const QString &channel, MethodHandler handler);

    // --- methods: the app side ---
    // Calls a method; onReply gets the value or an error (never both, always later).
    void invokeMethod(const QString &channel, const QString &method, const QCborValue &args,
                      std::function<void(const QCborValue &value)> onValue,
                      std::function<void(const PlatformException &error)> onError);
    // The same as a coroutine: returns the value or throws PlatformException.
    // A call whose messenger is destroyed before the reply never resumes.
    // Note for tests: QCoro 0.8's waitFor() never returns when the awaited
    // task throws; await inside a coroutine that catches, then waitFor that.
    QCoro::Task<QCborValue> call(const QString &channel, const QString &method,
                                 const QCborValue &args = {});

    // --- event channels ---
    // The handler's sink serves every listener of the channel: onListen runs
    // for each listen (with the same sink while one is active), onCancel when
    // the last listener has cancelled.
    void setStreamHandler(const QString &channel, StreamHandler handler);
    // Subscribes with a "listen" call; the returned object sends "cancel" when
    // dropped. Every subscription of a channel gets every event. onError also
    // receives the failure of the listen call itself.
    [[nodiscard]] Subscription
    listen(const QString &channel, const QCborValue &args,
           std::function<void(const QCborValue &event)> onEvent,
           std::function<void(const PlatformException &error)> onError = {},
           std::function<void()> onDone = {});

    // Codec helpers (exposed for tests and for hosts that speak bytes).
    static QByteArray encodeCall(const QString &method, const QCborValue &args);
    static QByteArray encodeSuccess(const QCborValue &value);
    static QByteArray encodeError(const QString &code, const QString &message,
                                  const QCborValue &details = {});
    // Events: {"event": value}, {"error": {...}} or {"end": true}.
    static QByteArray encodeEvent(const QCborValue &value);
    static QByteArray encodeEndOfStream();
};

// The messenger of one engine: handlers and listeners live in this process and
// every delivery is queued on the event loop of the messenger's thread. Made
// without an engine too, so tests can register fake handlers on one.
class LocalMessenger final : public Messenger
{
    Q_OBJECT
public:
    explicit LocalMessenger(QObject *parent = nullptr);
    ~LocalMessenger() override;

    void setBinaryHandler(const QString &channel, BinaryHandler handler) override;
    void send(const QString &channel, const QByteArray &message, BinaryReply onReply) override;
    quint64 addEventListener(const QString &channel, BinaryListener listener) override;
    void removeEventListener(const QString &channel, quint64 id) override;
    void sendEvent(const QString &channel, const QByteArray &message) override;

    bool hasHandler(const QString &channel) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vellum
