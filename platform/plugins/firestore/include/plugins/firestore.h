// The document store: get, set (optionally merged) and delete of single
// documents. The app talks to DocumentStore; the host's plugin (and tools and
// tests) use FirestoreRest over the Firestore REST interface.
#pragma once

#include "plugins/firebase_core.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace plugins {

struct DocumentSnapshot
{
    bool exists = false;
    Json data; // an object when the document exists; field order is not kept
    // The service's time of the document's last write (empty when it does
    // not exist): the version a conditional write expects.
    QString updateTime;
};

class DocumentStore
{
public:
    virtual ~DocumentStore() = default;
    // path: "collection/document" (any even number of segments).
    virtual QCoro::Task<DocumentSnapshot> get(QString path) = 0;
    // Without merge the document becomes exactly `data`. With merge, fields
    // the write does not name stay; nested maps merge field by field and
    // lists are replaced whole.
    virtual QCoro::Task<void> set(QString path, Json data, bool merge) = 0;
    // set, but only onto the version that was read: the document's update
    // time is still `updateTime`, or, when that is empty, it still does not
    // exist. Otherwise nothing is written and it throws a FirebaseException
    // for which isChangedSinceRead() is true.
    virtual QCoro::Task<void> setIfUnchanged(QString path, Json data, bool merge,
                                             QString updateTime) = 0;
    virtual QCoro::Task<void> remove(QString path) = 0;

    // The failure of a setIfUnchanged whose document was written (or
    // created, or deleted) by someone else since it was read.
    [[nodiscard]] static bool isChangedSinceRead(const FirebaseException &error);

    // The host's document-store plugin over the messenger.
    static std::unique_ptr<DocumentStore> overChannel(vellum::Messenger &messenger);
};

// Gives a valid ID token of the signed-in user; forceRefresh after the
// service refused the last one.
using IdTokenSource = std::function<QCoro::Task<QString>(bool forceRefresh)>;

class FirestoreRest final : public DocumentStore
{
public:
    FirestoreRest(FirebaseOptions options, FirebaseEndpoints endpoints, IdTokenSource tokens);
    ~FirestoreRest() override;

    QCoro::Task<DocumentSnapshot> get(QString path) override;
    QCoro::Task<void> set(QString path, Json data, bool merge) override;
    QCoro::Task<void> setIfUnchanged(QString path, Json data, bool merge,
                                     QString updateTime) override;
    QCoro::Task<void> remove(QString path) override;

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    QCoro::Task<void> write(QString path, Json data, bool merge,
                            std::optional<QString> precondition);
    QCoro::Task<Json> send(QByteArray verb, QString path, QString query, QByteArray body,
                           bool notFoundIsEmpty);
    QUrl documentUrl(const QString &path, const QString &query) const;

    FirebaseOptions m_options;
    FirebaseEndpoints m_endpoints;
    IdTokenSource m_tokens;
    std::unique_ptr<class RestTransport> m_transport;
    std::chrono::milliseconds m_timeout{30000};
};

// The service's typed value form: {"integerValue": "4278228616"},
// {"doubleValue": 12.0}, {"mapValue": {"fields": ...}}, ...
Json toFirestoreValue(const Json &plain);
// The "fields" of a document in that form, as JSON text, from a plain object.
void appendTypedFields(std::string &out, const Json &plainObject);
Json fromFirestoreValue(const Json &typed);
// The field mask of a merged set: the path of every leaf, nested maps
// followed into (an empty map is a leaf), segments quoted where needed.
QStringList mergeFieldPaths(const Json &data);

} // namespace plugins
