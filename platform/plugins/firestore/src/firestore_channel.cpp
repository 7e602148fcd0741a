// App half of the document store over the messenger.
#include "plugins/firebase_host.h"
#include "plugins/firestore.h"
#include "vellum/messenger.h"

#include <QCborMap>

namespace plugins {

namespace {

// Each operation packs its arguments into a CBOR map and awaits call(); handle() on the host reads
// them back under the same keys. A key renamed on one side alone arrives as a missing value, not
// as an error.
class ChannelStore final : public DocumentStore
{
public:
    explicit ChannelStore(vellum::Messenger &messenger)
        : m_messenger(messenger)
    {
    }

    QCoro::Task<DocumentSnapshot> get(QString path) override
    {
        QCborMap args;
        args.insert(QStringLiteral("path"), path);
        const QCborValue answer = co_await call(QStringLiteral("get"), args);
        // An answer that is not a map becomes an empty map here, and so a snapshot with exists
        // false and an empty updateTime.
        const QCborMap map = answer.toMap();
        DocumentSnapshot snapshot;
        snapshot.exists = map.value(QLatin1String("exists")).toBool();
        snapshot.data = cborToJson(map.value(QLatin1String("data")));
        snapshot.updateTime = map.value(QLatin1String("updateTime")).toString();
        co_return snapshot;
    }
    QCoro::Task<void> set(QString path, Json data, bool merge) override
    {
        QCborMap args;
        args.insert(QStringLiteral("path"), path);
        args.insert(QStringLiteral("data"), jsonToCbor(data));
        args.insert(QStringLiteral("merge"), merge);
        co_await call(QStringLiteral("set"), args);
    }
    QCoro::Task<void> setIfUnchanged(QString path, Json data, bool merge,
                                     QString updateTime) override
    {
        QCborMap args;
        args.insert(QStringLiteral("path"), path);
        args.insert(QStringLiteral("data"), jsonToCbor(data));
        args.insert(QStringLiteral("merge"), merge);
        // An empty updateTime is sent on purpose: it states that the document must not exist yet.
        args.insert(QStringLiteral("updateTime"), updateTime);
        co_await call(QStringLiteral("setIfUnchanged"), args);
    }
    QCoro::Task<void> remove(QString path) override
    {
        QCborMap args;
        args.insert(QStringLiteral("path"), path);
        co_await call(QStringLiteral("delete"), args);
    }

private:
    QCoro::Task<QCborValue> call(QString method, QCborMap args)
    {
        try {
            // The co_await has to stand inside the try. Handing back the messenger's task
            // unawaited would let a failure surface later, past the catch that turns it into a
            // FirebaseException.
            co_return co_await m_messenger.call(QString::fromLatin1(kFirestoreChannel), method,
                                                args);
        } catch (...) {
            rethrowAsFirebase(std::current_exception(), QStringLiteral("cloud_firestore"));
        }
    }
    // Held by reference, so the messenger must outlive this store and the calls still running on
    // it.
    vellum::Messenger &m_messenger;
};

} // namespace

std::unique_ptr<DocumentStore> DocumentStore::overChannel(vellum::Messenger &messenger)
{
    return std::make_unique<ChannelStore>(messenger);
}

} // namespace plugins
