/*
 * Carries method calls and event streams between two sides as CBOR maps over named binary
 * channels, and supplies an in-process transport for them. A call is encoded, sent, run by the
 * channel's handler and answered with one map holding either an "ok" or an "error" entry; the
 * sender's callbacks or awaiting coroutine then take the decoded result. Event channels are built
 * on the same calls: "listen" and "cancel" are ordinary methods, while the events travel
 * separately through sendEvent to the registered listeners. LocalMessenger queues messages,
 * replies and events on its own event loop, so a callback does not run inside the send that caused
 * it.
 */
#include "vellum/messenger.h"

#include <QCborMap>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <coroutine>
#include <optional>

namespace vellum {

namespace {

// These strings are the wire format: the encoders write them and the decoders look them up, so
// both sides must use the same spelling.
const QString kMethodKey = QStringLiteral("method");
const QString kArgsKey = QStringLiteral("args");
const QString kOkKey = QStringLiteral("ok");
const QString kErrorKey = QStringLiteral("error");
const QString kEventKey = QStringLiteral("event");
const QString kEndKey = QStringLiteral("end");
const QString kCodeKey = QStringLiteral("code");
const QString kMessageKey = QStringLiteral("message");
const QString kDetailsKey = QStringLiteral("details");

// Codes of errors the messenger itself answers.
const QString kBadCall = QStringLiteral("bad_call");
// Made on the receiving side, when bytes that came back cannot be read as a reply, an error or an
// event.
const QString kBadReply = QStringLiteral("bad_reply");
// Covers handler exceptions that carry no code, and stands in for the code of a received error map
// that has none.
const QString kHandlerError = QStringLiteral("error");
const QString kAbandoned = QStringLiteral("abandoned");

QCborMap errorMap(const QString &code, const QString &message, const QCborValue &details)
{
    QCborMap error;
    error.insert(kCodeKey, code);
    error.insert(kMessageKey, message);
    error.insert(kDetailsKey, details);
    return error;
}

PlatformException exceptionFromMap(const QCborValue &error)
{
    if (!error.isMap()) {
        return PlatformException(kBadReply, QStringLiteral("The error of a reply is not a map"));
    }
    const QCborMap map = error.toMap();
    // A missing or non-string code becomes "error" and a missing message becomes an empty string,
    // so an incomplete error map still gives a usable exception.
    return PlatformException(map.value(kCodeKey).toString(kHandlerError),
                             map.value(kMessageKey).toString(), map.value(kDetailsKey));
}

// The one answer of a method call. A handler that drops it unanswered still
// answers, so the caller never waits forever.
class MethodReplyImpl final : public MethodReply
{
public:
    // The first answer wins. Each path swaps m_answered to true and sends only if it was false
    // before, so a second answer, even from another thread, does nothing.
    explicit MethodReplyImpl(Messenger::BinaryReply reply)
        : m_reply(std::move(reply))
    {
    }
    // Runs when the last shared copy goes. A handler may therefore keep its reply and answer long
    // after it returned; only letting go of it unanswered sends "abandoned".
    ~MethodReplyImpl() override
    {
        if (!m_answered.exchange(true)) {
            m_reply(Messenger::encodeError(
                kAbandoned, QStringLiteral("The handler dropped the call unanswered")));
        }
    }
    void success(const QCborValue &value) override
    {
        if (!m_answered.exchange(true)) {
            m_reply(Messenger::encodeSuccess(value));
        }
    }
    void error(const QString &code, const QString &message, const QCborValue &details) override
    {
        if (!m_answered.exchange(true)) {
            m_reply(Messenger::encodeError(code, message, details));
        }
    }

private:
    Messenger::BinaryReply m_reply;
    std::atomic<bool> m_answered{false};
};

// The sending side of one listen. Once the app cancels (or listens again) it
// goes quiet.
class EventSinkImpl final : public EventSink
{
public:
    EventSinkImpl(Messenger *messenger, QString channel)
        : m_messenger(messenger)
        , m_channel(std::move(channel))
    {
    }
    void event(const QCborValue &value) override { post(Messenger::encodeEvent(value)); }
    void error(const QString &code, const QString &message, const QCborValue &details) override
    {
        QCborMap map;
        map.insert(kErrorKey, errorMap(code, message, details));
        post(map.toCborValue().toCbor());
    }
    void endOfStream() override
    {
        // The end message must go out before the flag drops, because post() sends nothing once the
        // sink is inactive. A second endOfStream() is silent for the same reason.
        post(Messenger::encodeEndOfStream());
        m_active = false;
    }
    // Unlike endOfStream(), this sends nothing to the listeners.
    void deactivate() { m_active = false; }
    [[nodiscard]] bool isActive() const { return m_active; }

private:
    void post(const QByteArray &bytes)
    {
        // The messenger is a QPointer because a handler can keep the sink longer than the
        // messenger lives; events are then dropped.
        if (m_active && m_messenger) {
            m_messenger->sendEvent(m_channel, bytes);
        }
    }
    QPointer<Messenger> m_messenger;
    QString m_channel;
    std::atomic<bool> m_active{true};
};

// One sink per channel: its events reach every app-side listener. The
// handler's cancel comes when the last listener has cancelled.
struct StreamState
{
    StreamHandler handler;
    // Shared with the handler, which may keep its copy after a cancel. That copy is deactivated
    // rather than destroyed.
    std::shared_ptr<EventSinkImpl> sink;
    int listeners = 0;
};

QString describeUnknown()
{
    return QStringLiteral("The handler failed with an unknown error");
}

} // namespace

// --- PlatformException ---

PlatformException::PlatformException(QString code, QString message, QCborValue details)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
    // Built once and kept as a member, because what() returns a pointer into it that has to stay
    // valid as long as the exception. Code "bad_call" with message "x" gives "bad_call: x".
    m_what = (m_code + QStringLiteral(": ") + m_message).toUtf8();
}

const char *PlatformException::what() const noexcept
{
    return m_what.constData();
}

// --- codec ---

QByteArray Messenger::encodeCall(const QString &method, const QCborValue &args)
{
    QCborMap map;
    map.insert(kMethodKey, method);
    map.insert(kArgsKey, args);
    return map.toCborValue().toCbor();
}

QByteArray Messenger::encodeSuccess(const QCborValue &value)
{
    QCborMap map;
    map.insert(kOkKey, value);
    return map.toCborValue().toCbor();
}

QByteArray Messenger::encodeError(const QString &code, const QString &message,
                                  const QCborValue &details)
{
    QCborMap map;
    map.insert(kErrorKey, errorMap(code, message, details));
    return map.toCborValue().toCbor();
}

QByteArray Messenger::encodeEvent(const QCborValue &value)
{
    QCborMap map;
    map.insert(kEventKey, value);
    return map.toCborValue().toCbor();
}

QByteArray Messenger::encodeEndOfStream()
{
    QCborMap map;
    map.insert(kEndKey, true);
    return map.toCborValue().toCbor();
}

// --- methods ---

void Messenger::setMethodHandler(const QString &channel, MethodHandler handler)
{
    if (!handler) {
        setBinaryHandler(channel, {});
        return;
    }
    setBinaryHandler(
        channel, [handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
            // Wrapped before anything is parsed, so every way out of this function leads to an
            // answer: a bad message, an exception, or a handler that just drops the reply.
            auto methodReply = std::make_shared<MethodReplyImpl>(std::move(reply));
            QCborParserError parseError;
            const QCborValue call = QCborValue::fromCbor(message, &parseError);
            // Only the method name is required. A call without "args" reaches the handler with an
            // undefined value.
            if (parseError.error != QCborError::NoError || !call.isMap() ||
                !call.toMap().value(kMethodKey).isString()) {
                methodReply->error(
                    kBadCall, QStringLiteral("A method call must be a map with a method name"), {});
                return;
            }
            const QCborMap map = call.toMap();
            try {
                // An exception after the handler has already answered changes nothing, since the
                // reply ignores the second answer. A PlatformException keeps its code and details;
                // other exceptions are reduced to the code "error" and a text.
                handler(map.value(kMethodKey).toString(), map.value(kArgsKey), methodReply);
            } catch (const PlatformException &e) {
                methodReply->error(e.code(), e.message(), e.details());
            } catch (const std::exception &e) {
                methodReply->error(kHandlerError, QString::fromUtf8(e.what()), {});
            } catch (...) {
                methodReply->error(kHandlerError, describeUnknown(), {});
            }
        });
}

// Each reply leads to at most one callback: onValue for a success, onError for everything else.
// Either may be empty, and a failure without onError goes unnoticed.
void Messenger::invokeMethod(const QString &channel, const QString &method, const QCborValue &args,
                             std::function<void(const QCborValue &value)> onValue,
                             std::function<void(const PlatformException &error)> onError)
{
    send(channel, encodeCall(method, args),
         [onValue = std::move(onValue), onError = std::move(onError)](const QByteArray &bytes) {
             QCborParserError parseError;
             const QCborValue reply = QCborValue::fromCbor(bytes, &parseError);
             // A value that is not a map turns into an empty map here, so it has neither key and
             // ends as "bad_reply" below.
             const QCborMap map = reply.toMap();
             // Tests for the key and not for its value, so a method that answers null still counts
             // as a success.
             if (parseError.error == QCborError::NoError && map.contains(kOkKey)) {
                 if (onValue) {
                     onValue(map.value(kOkKey));
                 }
                 return;
             }
             if (!onError) {
                 return;
             }
             if (parseError.error == QCborError::NoError && map.contains(kErrorKey)) {
                 onError(exceptionFromMap(map.value(kErrorKey)));
             } else {
                 onError(
                     PlatformException(kBadReply, QStringLiteral("The reply could not be read")));
             }
         });
}

namespace {

// Bridges the two callbacks of invokeMethod to co_await. One of value and error is filled before
// the coroutine resumes, and await_resume() turns it into a return or a throw. The callbacks point
// into this object, so it must stay in place until the reply comes.
struct CallAwaiter
{
    Messenger *messenger;
    QString channel;
    QString method;
    QCborValue args;
    std::optional<QCborValue> value;
    std::optional<PlatformException> error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Replies always arrive later, on the event loop: resuming from the
        // callbacks never re-enters this function.
        messenger->invokeMethod(
            channel, method, args,
            [this, handle](const QCborValue &v) {
                // Stored before resuming, because resume() runs await_resume() at once. Nothing
                // may touch this object after resume(): the coroutine may have finished and taken
                // the awaiter with it.
                value = v;
                handle.resume();
            },
            [this, handle](const PlatformException &e) {
                error = e;
                handle.resume();
            });
    }
    QCborValue await_resume()
    {
        if (error) {
            throw *error;
        }
        // Moving out is fine because each awaiter is awaited once.
        return std::move(*value);
    }
};

} // namespace

QCoro::Task<QCborValue> Messenger::call(const QString &channel, const QString &method,
                                        const QCborValue &args)
{
    // The awaiter is a named local: it holds copies of the arguments for the
    // whole wait, whatever happens to the caller's temporaries.
    CallAwaiter awaiter{this, channel, method, args, {}, {}};
    QCborValue value = co_await awaiter;
    co_return value;
}

// --- event channels ---

void Messenger::setStreamHandler(const QString &channel, StreamHandler handler)
{
    // A handler with just one of the two callbacks is still installed; only one with neither
    // clears the channel.
    if (!handler.onListen && !handler.onCancel) {
        setBinaryHandler(channel, {});
        return;
    }
    auto state = std::make_shared<StreamState>();
    state->handler = std::move(handler);
    setMethodHandler(channel, [this, channel, state](const QString &method, const QCborValue &args,
                                                     std::shared_ptr<MethodReply> reply) {
        // Ends the current sink, if there is one. The args handed to onCancel are those of the
        // call being served, whether that is a cancel or a listen that replaces an ended stream.
        const auto stopActive = [&] {
            state->listeners = 0;
            // Taken out of the state before onCancel runs, so onCancel is called at most once for
            // a sink and not at all when there is none.
            if (auto sink = std::exchange(state->sink, {})) {
                sink->deactivate();
                if (state->handler.onCancel) {
                    state->handler.onCancel(args);
                }
            }
        };
        if (method == QLatin1String("listen")) {
            // Every listener of the app gets every event: a further listen
            // joins the channel's sink (the handler is told, so it can send
            // the newcomer the current state) and replaces nothing.
            const bool joining = state->sink && state->sink->isActive();
            if (!joining) {
                stopActive(); // a sink whose stream ended
                state->sink = std::make_shared<EventSinkImpl>(this, channel);
            }
            try {
                if (state->handler.onListen) {
                    // The sink already exists and is active here, so the handler can send its
                    // first events from inside onListen.
                    state->handler.onListen(args, state->sink);
                }
            } catch (...) {
                // When a joining listener fails, the sink stays for those already on it. When the
                // first one fails, its new sink is dropped without calling onCancel, as the stream
                // never started.
                if (!joining) {
                    if (auto sink = std::exchange(state->sink, {})) {
                        sink->deactivate();
                    }
                }
                throw; // answered as an error by the method handler
            }
            // Counted only once onListen has returned, so a failed listen needs no cancel to
            // balance it.
            ++state->listeners;
            reply->success();
        } else if (method == QLatin1String("cancel")) {
            // With two listeners the first cancel leaves 1 and the stream goes on; the second
            // leaves 0 and stops it. A cancel with no listeners gives -1, which stopActive() sets
            // back to 0.
            if (--state->listeners <= 0) {
                stopActive();
            }
            reply->success();
        } else {
            reply->error(QString::fromLatin1(kUnimplemented),
                         QStringLiteral("Event channels answer only listen and cancel"));
        }
    });
}

Subscription Messenger::listen(const QString &channel, const QCborValue &args,
                               std::function<void(const QCborValue &event)> onEvent,
                               std::function<void(const PlatformException &error)> onError,
                               std::function<void()> onDone)
{
    // The subscription and the callbacks can outlive the messenger, so each checks this pointer
    // before using it.
    QPointer<Messenger> self(this);
    // The listener needs its own id to remove itself, but addEventListener() returns that id only
    // after the listener was made. The shared number is filled in afterwards.
    auto id = std::make_shared<quint64>(0);
    *id = addEventListener(
        channel, [self, channel, id, onEvent, onError, onDone](const QByteArray &bytes) {
            QCborParserError parseError;
            const QCborMap map = QCborValue::fromCbor(bytes, &parseError).toMap();
            if (map.contains(kEventKey)) {
                if (onEvent) {
                    onEvent(map.value(kEventKey));
                }
            } else if (map.contains(kErrorKey)) {
                if (onError) {
                    onError(exceptionFromMap(map.value(kErrorKey)));
                }
            } else if (map.contains(kEndKey)) {
                // Stops listening before onDone runs, so onDone may start a new listen on the
                // channel without meeting the old one.
                if (self) {
                    self->removeEventListener(channel, *id);
                }
                if (onDone) {
                    onDone();
                }
            } else if (onError) {
                onError(PlatformException(kBadReply, QStringLiteral("An event could not be read")));
            }
        });
    // A listen that failed has nothing to cancel (and must not end another
    // listener's events).
    auto failed = std::make_shared<bool>(false);
    // Sent after the listener is registered, so events the handler sends from onListen find it in
    // place. Success needs no callback; failure removes the listener again.
    invokeMethod(channel, QStringLiteral("listen"), args, {},
                 [self, channel, id, failed, onError](const PlatformException &error) {
                     *failed = true;
                     if (self) {
                         self->removeEventListener(channel, *id);
                     }
                     if (onError) {
                         onError(error);
                     }
                 });
    // Removes the listener locally first, so events still on their way no longer reach it, and
    // then tells the handler's side. The answer to the cancel is ignored.
    return Subscription([self, channel, id, failed] {
        if (self) {
            self->removeEventListener(channel, *id);
            if (!*failed) {
                self->invokeMethod(channel, QStringLiteral("cancel"), {}, {}, {});
            }
        }
    });
}

// --- LocalMessenger ---

struct LocalMessenger::Private
{
    QHash<QString, BinaryHandler> handlers;
    struct Listener
    {
        quint64 id = 0;
        BinaryListener listener;
    };
    QHash<QString, QList<Listener>> listeners;
    // Shared by all channels and starting at 1, so the 0 that listen() starts with matches no
    // listener.
    quint64 nextListenerId = 1;
};

LocalMessenger::LocalMessenger(QObject *parent)
    : Messenger(parent)
    , d(std::make_unique<Private>())
{
}

LocalMessenger::~LocalMessenger() = default;

void LocalMessenger::setBinaryHandler(const QString &channel, BinaryHandler handler)
{
    if (handler) {
        d->handlers.insert(channel, std::move(handler));
    } else {
        d->handlers.remove(channel);
    }
}

bool LocalMessenger::hasHandler(const QString &channel) const
{
    return d->handlers.contains(channel);
}

void LocalMessenger::send(const QString &channel, const QByteArray &message, BinaryReply onReply)
{
    QPointer<LocalMessenger> self(this);
    // The reply may come from any thread and at any time; it is always handed
    // to the caller on this messenger's thread, on a later turn of its loop.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Copies of this function go to the handler and to the catch blocks below, and all share one
    // answered flag. A handler that replies and then throws therefore delivers only its reply.
    BinaryReply deliver = [self, answered, onReply = std::move(onReply)](const QByteArray &reply) {
        if (answered->exchange(true) || !self || !onReply) {
            return;
        }
        // Tied to the messenger as context: if it is destroyed before the loop gets here, the
        // reply is dropped.
        QMetaObject::invokeMethod(
            self.data(), [onReply, reply] { onReply(reply); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        this,
        [this, channel, message, deliver = std::move(deliver)] {
            // Looked up on delivery, not when sending, so a handler installed after send() but
            // before this turn of the loop still gets the message.
            const auto it = d->handlers.constFind(channel);
            if (it == d->handlers.constEnd()) {
                deliver(
                    encodeError(QString::fromLatin1(kUnimplemented),
                                QStringLiteral("No implementation found on channel ") + channel));
                return;
            }
            // A copy: the handler may replace itself while it runs.
            const BinaryHandler handler = it.value();
            try {
                handler(message, deliver);
            } catch (const std::exception &e) {
                deliver(encodeError(kHandlerError, QString::fromUtf8(e.what())));
            } catch (...) {
                deliver(encodeError(kHandlerError, describeUnknown()));
            }
        },
        Qt::QueuedConnection);
}

quint64 LocalMessenger::addEventListener(const QString &channel, BinaryListener listener)
{
    const quint64 id = d->nextListenerId++;
    d->listeners[channel].append({id, std::move(listener)});
    return id;
}

void LocalMessenger::removeEventListener(const QString &channel, quint64 id)
{
    const auto it = d->listeners.find(channel);
    if (it == d->listeners.end()) {
        return;
    }
    it->removeIf([id](const Private::Listener &l) { return l.id == id; });
    // Channels without listeners are erased, so the hash does not grow with every channel name
    // ever used.
    if (it->isEmpty()) {
        d->listeners.erase(it);
    }
}

void LocalMessenger::sendEvent(const QString &channel, const QByteArray &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, channel, message] {
            // Every listener of the channel, each only while it still listens:
            // one may remove others (or itself) while it is called.
            QList<quint64> ids;
            // Only ids are collected first. A listener added while this event is delivered is not
            // among them and gets its first event with the next one.
            for (const Private::Listener &l : d->listeners.value(channel)) {
                ids.append(l.id);
            }
            for (const quint64 id : std::as_const(ids)) {
                // Looked up afresh for each id, since the previous listener may have changed the
                // hash and invalidated the iterators.
                const auto it = d->listeners.constFind(channel);
                if (it == d->listeners.constEnd()) {
                    return;
                }
                const auto found =
                    std::find_if(it->cbegin(), it->cend(),
                                 [id](const Private::Listener &l) { return l.id == id; });
                if (found != it->cend()) {
                    // A copy, because a listener that removes itself would otherwise destroy the
                    // function while it is running.
                    const BinaryListener listener = found->listener;
                    listener(message);
                }
            }
        },
        Qt::QueuedConnection);
}

} // namespace vellum
