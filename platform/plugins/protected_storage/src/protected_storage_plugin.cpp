/*
 * Connects the protected-storage channel to a SecretStore. Registration creates the app's store
 * and installs a handler that starts one coroutine per call; that coroutine checks the arguments,
 * awaits the store and answers through the reply object. Bad arguments and store failures travel
 * as exceptions to a single place, where they become error codes. All calls share one store.
 */
#include "plugins/protected_storage_plugin.h"

#include "plugins/protected_storage.h"
#include "vellum/messenger.h"
#include "vellum/plugin_registrar.h"
#include "vellum/plugins.h"

#include <QCborMap>

namespace plugins {

namespace {

// Thrown by the argument helpers and caught in handle(). It does not derive from std::exception,
// so it needs its own catch clause there.
struct BadArgs
{
    QString message;
};

QString textArg(const QCborValue &args, const char *name)
{
    // Arguments that are not a map act as an empty map, so the entry comes back undefined and is
    // refused like a missing one.
    const QCborValue v = args.toMap().value(QLatin1String(name));
    if (!v.isString()) {
        throw BadArgs{QString::fromUtf8("\"%1\" must be text").arg(QLatin1String(name))};
    }
    return v.toString();
}

QString keyArg(const QCborValue &args)
{
    QString key = textArg(args, "key");
    // Only the key has this rule: {"key": ""} is "bad_args", but an empty "value" is accepted by
    // textArg and stored.
    if (key.isEmpty()) {
        throw BadArgs{QString::fromUtf8("\"key\" must not be empty")};
    }
    return key;
}

// One call, answered when the store is done. Catches everything: nothing
// leaves a detached coroutine.
QCoro::Task<void> handle(std::shared_ptr<SecretStore> store, QString method, QCborValue args,
                         std::shared_ptr<vellum::MethodReply> reply)
{
    try {
        if (method == QLatin1String("read")) {
            const auto value = co_await store->read(keyArg(args));
            // Null stands for an absent key; a stored empty text is sent as text.
            reply->success(value ? QCborValue(*value) : QCborValue(nullptr));
        } else if (method == QLatin1String("write")) {
            const QString key = keyArg(args);
            // textArg runs before the store is called, so a missing value throws while nothing has
            // been written yet.
            co_await store->write(key, textArg(args, "value"));
            reply->success(QCborValue(nullptr));
        } else if (method == QLatin1String("delete")) {
            co_await store->remove(keyArg(args));
            reply->success(QCborValue(nullptr));
        } else if (method == QLatin1String("readAll")) {
            const QMap<QString, QString> all = co_await store->readAll();
            QCborMap map;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                map.insert(it.key(), it.value());
            }
            reply->success(map);
        } else if (method == QLatin1String("deleteAll")) {
            co_await store->removeAll();
            reply->success(QCborValue(nullptr));
        } else {
            reply->error(QLatin1String(vellum::kUnimplemented),
                         QString::fromUtf8("Protected storage has no method \"%1\"").arg(method));
        }
    } catch (const BadArgs &e) {
        reply->error(QString::fromUtf8("bad_args"), e.message);
    } catch (const SecretStoreError &e) {
        // The store's own code goes to the caller unchanged, which lets it tell an unreachable
        // keyring from a file failure.
        reply->error(e.code(), QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        reply->error(QString::fromUtf8("error"), QString::fromStdString(e.what()));
    }
}

} // namespace

void installProtectedStorageHandler(vellum::Messenger &messenger,
                                    std::shared_ptr<SecretStore> store)
{
    messenger.setMethodHandler(QLatin1String(kProtectedStorageChannel),
                               [store](const QString &method, const QCborValue &args,
                                       std::shared_ptr<vellum::MethodReply> reply) {
                                   // handle() takes its parameters by value, so the coroutine
                                   // keeps copies of the method and arguments after these
                                   // references end. Its shared pointers keep the store and the
                                   // reply alive until it finishes.
                                   handle(store, method, args, std::move(reply));
                               });
}

} // namespace plugins

void ProtectedStoragePluginRegister(VellumPluginRegistrarRef ref)
{
    vellum::PluginRegistrar *registrar = vellum::PluginRegistrar::from(ref);
    if (!registrar) {
        return;
    }
    // The unique_ptr from forApp() becomes a shared_ptr, held by the handler and by each call in
    // progress.
    plugins::installProtectedStorageHandler(registrar->messenger(), plugins::SecretStore::forApp());
}
