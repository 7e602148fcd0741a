#include "ledger/store/cloud_copy.h"

#include "ledger/records/account_state.h"
#include "ledger/store/cloud_merge.h"

#include <QHash>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ledger {

namespace {

class SystemUploadTimer final : public UploadTimer
{
public:
    SystemUploadTimer() { m_timer.setSingleShot(true); }
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_timer.stop();
        QObject::disconnect(&m_timer, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(milliseconds);
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

QString documentPath(const QString &uid)
{
    return QStringLiteral("users/") + uid;
}

// Equal JSON values, whatever the order of object members (the service
// keeps no order).
bool sameValue(const Json &a, const Json &b)
{
    if (a.is_object() != b.is_object() || a.is_array() != b.is_array()) {
        return false;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (!a.is_object()) {
        return a == b;
    }
    if (a.size() != b.size()) {
        return false;
    }
    // By key order on both sides: objects such as tombstone maps can be large.
    using Member = std::pair<const std::string *, const Json *>;
    const auto sorted = [](const Json &object) {
        std::vector<Member> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        std::sort(members.begin(), members.end(),
                  [](const Member &x, const Member &y) { return *x.first < *y.first; });
        return members;
    };
    const std::vector<Member> left = sorted(a);
    const std::vector<Member> right = sorted(b);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (*left[i].first != *right[i].first || !sameValue(*left[i].second, *right[i].second)) {
            return false;
        }
    }
    return true;
}

// The cloud document already holds these fields (its "lastSync" aside).
bool documentHolds(const plugins::DocumentSnapshot &snapshot, const Json &fields)
{
    if (!snapshot.exists || !snapshot.data.is_object()) {
        return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto held = snapshot.data.find(it.key());
        if (held == snapshot.data.end() || !sameValue(*held, it.value())) {
            return false;
        }
    }
    return true;
}

// Why an upload failed; size: the bytes of the document it wrote (0 before
// it got that far).
QString uploadFailureReason(const std::exception_ptr &error, std::size_t size)
{
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const plugins::FirebaseException &e) {
        reason = QString::fromUtf8(e.what());
        if (e.code() == QLatin1String("invalid-argument") && size > 0) {
            // Most likely the document outgrew the store's limit.
            reason += QStringLiteral(" (document size: %1 bytes)").arg(size);
        }
    } catch (...) {
        reason = errorText(std::current_exception());
    }
    return reason;
}

// Counts a cloud call for as long as it runs (the store may be gone by then).
class CloudCall
{
public:
    CloudCall(int &counter, std::shared_ptr<bool> alive)
        : m_counter(counter)
        , m_alive(std::move(alive))
    {
        ++m_counter;
    }
    ~CloudCall()
    {
        if (*m_alive) {
            --m_counter;
        }
    }

private:
    int &m_counter;
    std::shared_ptr<bool> m_alive;
};

} // namespace

std::unique_ptr<UploadTimer> UploadTimer::system()
{
    return std::make_unique<SystemUploadTimer>();
}

CloudCopy::CloudCopy(Host &host, StoreUnitContext context, std::shared_ptr<CloudClients> clients,
                     int uploadDelayMs)
    : m_host(host)
    , m_context(std::move(context))
    , m_clients(std::move(clients))
    , m_uploadDelayMs(uploadDelayMs)
{
}

CloudCopy::~CloudCopy() = default;

void CloudCopy::listenToAuth()
{
    const auto &cloud = m_clients;
    if (!cloud || !cloud->firestore || !cloud->auth) {
        return;
    }
    m_authSubscription =
        cloud->auth->onAuthStateChanged([this](const std::optional<plugins::FirebaseUser> &user) {
            m_host.authStateChanged(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
}

void CloudCopy::stopListening()
{
    m_authSubscription.cancel();
}

bool CloudCopy::isSignedIn() const
{
    const auto &cloud = m_clients;
    return cloud && cloud->firestore && cloud->auth && cloud->auth->currentUser().has_value();
}

bool CloudCopy::uploadsStopped() const
{
    return m_uploadsStoppedFor && isSignedIn() &&
           m_clients->auth->currentUser()->uid == *m_uploadsStoppedFor;
}

bool CloudCopy::uploadPending() const
{
    return m_syncTimer && m_syncTimer->isActive();
}

bool CloudCopy::uploadAllowed() const
{
    // A store that could not read its own data must not publish its empty
    // list; neither may an upload run during a merge or a wipe.
    return isSignedIn() && !m_isMerging && !m_wiping && !uploadsStopped() &&
           m_host.cloudSyncAllowed();
}

void CloudCopy::scheduleUpload()
{
    if (!isSignedIn() || m_wiping || uploadsStopped()) {
        return;
    }
    ++m_uploadRequests;
    if (!m_syncTimer) {
        m_syncTimer = m_clients->makeTimer ? m_clients->makeTimer() : UploadTimer::system();
    }
    m_syncTimer->start(m_uploadDelayMs, [this, alive = m_context.alive] {
        if (*alive) {
            syncToCloud(); // not awaited; it never fails
        }
    });
}

void CloudCopy::cancelPendingUpload()
{
    if (m_syncTimer) {
        m_syncTimer->cancel();
    }
}

Json CloudCopy::documentFields() const
{
    Json accounts = Json::array();
    for (const Account &account : std::as_const(m_host.accountList())) {
        accounts.push_back(account.toJson());
    }
    Json data = Json::object();
    data["schemaVersion"] = 2;
    data["accounts"] = std::move(accounts);
    data["deletedAccounts"] = m_host.accountTombstones().toJson();
    return data;
}

QCoro::Task<void> CloudCopy::syncToCloud()
{
    m_lastSyncFailure.reset();
    if (!uploadAllowed()) {
        co_return;
    }
    if (m_uploading) {
        // The running one has read already: this change goes up after it.
        m_uploadAgain = true;
        co_return;
    }
    auto alive = m_context.alive;
    m_uploading = true;
    co_await uploadMerged();
    if (!*alive) {
        co_return;
    }
    m_uploading = false;
    if (std::exchange(m_uploadAgain, false)) {
        scheduleUpload();
    }
}

QCoro::Task<void> CloudCopy::uploadMerged()
{
    auto alive = m_context.alive;
    const CloudCall call(m_calls, alive);
    auto firestore = m_clients->firestore;
    const QString uid = m_clients->auth->currentUser()->uid;
    std::size_t size = 0;
    try {
        for (int attempt = 1;; ++attempt) {
            plugins::DocumentSnapshot snapshot = co_await firestore->get(documentPath(uid));
            if (!*alive) {
                co_return;
            }
            // Signed out, another user, a wipe or a merge meanwhile: this
            // upload is not wanted any more.
            if (!uploadAllowed() || m_clients->auth->currentUser()->uid != uid) {
                co_return;
            }
            if (!co_await mergeSnapshot(snapshot, false)) {
                // Another merge took its place; it uploads when it ends.
                co_return;
            }
            if (!*alive) {
                co_return;
            }
            if (!uploadAllowed() || m_clients->auth->currentUser()->uid != uid) {
                co_return;
            }
            const quint64 requestsSeen = m_uploadRequests;
            Json data = documentFields();
            if (documentHolds(snapshot, data)) {
                // The cloud holds this list already: nothing to write, and
                // the upload the merge's save asked for is this one.
                if (m_uploadRequests == requestsSeen) {
                    cancelPendingUpload();
                }
                co_return;
            }
            data["lastSync"] = json::utf8(m_context.now().toIsoString());
            size = data.dump().size();
            // Merged and compared: the read copy is not needed for the write.
            const QString readVersion = snapshot.updateTime;
            snapshot = {};
            try {
                co_await firestore->setIfUnchanged(documentPath(uid), std::move(data), true,
                                                   readVersion);
            } catch (const plugins::FirebaseException &e) {
                if (!plugins::DocumentStore::isChangedSinceRead(e) || attempt >= kUploadAttempts) {
                    throw;
                }
                if (!*alive) {
                    co_return;
                }
                continue; // another device wrote since the read: read and merge again
            }
            if (!*alive) {
                co_return;
            }
            if (m_uploadRequests == requestsSeen) {
                cancelPendingUpload();
            }
            co_return;
        }
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        const QString reason = uploadFailureReason(std::current_exception(), size);
        m_lastSyncFailure = reason;
        m_context.diagnose(QStringLiteral("Failed to sync to cloud: ") + reason);
    }
}

QCoro::Task<bool> CloudCopy::mergeSnapshot(const plugins::DocumentSnapshot &snapshot,
                                           bool uploadAfter)
{
    if (!snapshot.exists || !snapshot.data.is_object() || !snapshot.data.contains("accounts") ||
        snapshot.data["accounts"].is_null()) {
        co_return true; // an empty cloud: nothing to merge
    }
    const Json &accounts = snapshot.data["accounts"];
    if (!accounts.is_array()) {
        throw TypeError(QStringLiteral("The cloud field \"accounts\" is not a list"));
    }
    Tombstones tombstones;
    if (snapshot.data.contains("deletedAccounts") && snapshot.data["deletedAccounts"].is_object()) {
        tombstones = Tombstones::fromJson(snapshot.data["deletedAccounts"]);
    }
    co_return co_await mergeCloudCopy(accounts, std::move(tombstones), uploadAfter);
}

QCoro::Task<void> CloudCopy::syncFromCloud()
{
    m_lastSyncFailure.reset();
    if (!isSignedIn() || !m_host.cloudSyncAllowed()) {
        co_return;
    }
    auto alive = m_context.alive;
    const CloudCall call(m_calls, alive);
    auto firestore = m_clients->firestore;
    const QString uid = m_clients->auth->currentUser()->uid;
    try {
        const plugins::DocumentSnapshot snapshot = co_await firestore->get(documentPath(uid));
        if (!*alive) {
            co_return;
        }
        co_await mergeSnapshot(snapshot, true);
    } catch (...) {
        if (*alive) {
            m_lastSyncFailure = errorText(std::current_exception());
            m_context.diagnose(QStringLiteral("Failed to sync from cloud: ") + *m_lastSyncFailure);
        }
    }
}

QCoro::Task<void> CloudCopy::mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones)
{
    co_await mergeCloudCopy(std::move(cloudAccounts), std::move(cloudTombstones), true);
}

QCoro::Task<bool> CloudCopy::mergeCloudCopy(Json cloudAccounts, Tombstones cloudTombstones,
                                            bool uploadAfter)
{
    // A merge into a list that was never loaded would save it over the
    // stored data; a wipe in progress must not get accounts back.
    if (m_isMerging || !m_host.cloudSyncAllowed() || m_wiping) {
        co_return false;
    }
    auto alive = m_context.alive;
    m_isMerging = true;
    try {
        // The whole copy is read and checked before anything changes: a
        // damaged document must not delete or replace anything, here or,
        // through the next upload, on the other devices.
        const QList<Account> incoming = readCloudAccounts(cloudAccounts);

        QList<Account> &accounts = m_host.accountList();
        Tombstones &tombstones = m_host.accountTombstones();
        // A mark whose time does not read would count as the epoch and still
        // delete the account: it is not taken in.
        tombstones.absorb(cloudTombstones.withReadableTimes());
        if (!tombstones.isEmpty()) {
            for (qsizetype i = accounts.size() - 1; i >= 0; --i) {
                if (tombstones.contains(accounts.at(i).id())) {
                    m_host.release(accounts.at(i));
                    accounts.removeAt(i);
                }
            }
        }

        for (const Account &cloud : std::as_const(incoming)) {
            if (tombstones.contains(cloud.id())) {
                continue;
            }
            const auto local = std::find_if(accounts.begin(), accounts.end(),
                                            [&](const Account &a) { return a.id() == cloud.id(); });
            if (local == accounts.end()) {
                m_host.adopt(cloud);
                accounts.append(cloud);
                continue;
            }
            mergeCloudAccountInto(*local, cloud);
        }

        co_await m_host.saveAccounts();
        if (!*alive) {
            co_return false;
        }
        m_host.notifyChanged();
        if (!*alive) {
            co_return false;
        }
        [](CloudCopy *copy, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            try {
                co_await copy->m_host.wireDailyReminders();
            } catch (...) {
                if (*alive) {
                    copy->m_context.diagnose(
                        QStringLiteral("Failed to wire daily reminders after merge: "),
                        std::current_exception());
                }
            }
        }(this, alive);
        m_isMerging = false;
        if (uploadAfter) {
            m_host.requestUpload();
        }
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("Failed to merge cloud backup: "),
                               std::current_exception());
            m_isMerging = false;
        }
        throw;
    }
    co_return true;
}

QCoro::Task<void> CloudCopy::runStartupAutoSync()
{
    if (!isSignedIn()) {
        co_return;
    }
    // The sign-in event of this user, which follows, has nothing to add.
    m_lastUid = m_clients->auth->currentUser()->uid;
    // The upload reads and merges first; after a failed read it writes
    // nothing. The caller turns a failure into "Startup auto-sync failed: ".
    co_await syncToCloud();
}

QCoro::Task<void> CloudCopy::handleAuthStateChanged(std::optional<QString> uid)
{
    if (!uid) {
        m_lastUid.reset();
        co_return;
    }
    if (uid == m_lastUid) {
        co_return;
    }
    m_lastUid = uid;
    // Read, merge, then write the merged list (nothing after a failed
    // read). The caller turns a failure into "Auth state sync failed: ".
    co_await syncToCloud();
}

QCoro::Task<void> CloudCopy::deleteAllCloudData()
{
    if (!isSignedIn()) {
        co_return;
    }
    auto alive = m_context.alive;
    const CloudCall call(m_calls, alive);
    auto firestore = m_clients->firestore;
    const QString uid = m_clients->auth->currentUser()->uid;
    try {
        co_await firestore->remove(documentPath(uid));
        if (*alive) {
            m_context.diagnose(QStringLiteral("Successfully deleted cloud data for user: ") + uid);
        }
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("Failed to delete cloud data: "),
                               std::current_exception());
        }
    }
}

void CloudCopy::beginWipe()
{
    m_wiping = true;
    if (isSignedIn()) {
        m_uploadsStoppedFor = m_clients->auth->currentUser()->uid;
    }
}

void CloudCopy::endWipe()
{
    m_wiping = false;
}

void CloudCopy::noteAuthEvent(const std::optional<QString> &uid)
{
    if (m_uploadsStoppedFor && uid != m_uploadsStoppedFor) {
        m_uploadsStoppedFor.reset();
    }
}

} // namespace ledger
