/*
 * Keeps one cloud document per signed-in user in step with the host's account list. Uploads write
 * the whole list with its deletion marks, started directly or after a delay that restarts with
 * each request. Fetches pass through a merge that changes the host's list in place, saves it and
 * asks for a new upload. Startup and sign-in fetch first and upload only if m_lastSyncFailure is
 * still empty, because sync failures are recorded there and not thrown. Flags for merging and
 * wiping hold back work that would clash. Each coroutine copies the alive flag before it suspends
 * and checks it before using members again.
 */
#include "features/accounts/state/cloud_copy.h"

#include "features/accounts/state/account_state.h"

#include <QHash>
#include <QTimer>

namespace ledger {

namespace {

// Delays an upload and lets a new start replace the waiting one. With a delay of 3000 ms, starts
// at 0 and 2000 ms give a single call at 5000 ms.
class SystemUploadTimer final : public UploadTimer
{
public:
    SystemUploadTimer() { m_timer.setSingleShot(true); }
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_timer.stop();
        // Without this, each start would add another connection, and after three starts one
        // timeout would run three callbacks.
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

// An empty string counts as missing, so a hash with an empty salt does not pass as a pair.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// A hash and its salt only make sense together: a cloud pair is taken whole
// or not at all.
std::pair<std::optional<QString>, std::optional<QString>>
pairFrom(const std::optional<QString> &cloudHash, const std::optional<QString> &cloudSalt,
         const std::optional<QString> &localHash, const std::optional<QString> &localSalt)
{
    if (hasText(cloudHash) && hasText(cloudSalt)) {
        return {cloudHash, cloudSalt};
    }
    // The local values are returned unchecked, so the result may be two empty optionals when no
    // password or PIN is set.
    return {localHash, localSalt};
}

// Counts a cloud call for as long as it runs (the store may be gone by then).
class CloudCall
{
public:
    // Counting in the constructor and destructor covers each way out of a coroutine: normal end,
    // early co_return and exception.
    CloudCall(int &counter, std::shared_ptr<bool> alive)
        : m_counter(counter)
        , m_alive(std::move(alive))
    {
        ++m_counter;
    }
    ~CloudCall()
    {
        // The counter belongs to the object that made the call. If that is gone, the reference
        // dangles and must not be written to.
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

// The host is held by reference and must outlive this object. The clients may be null, in which
// case isSignedIn() is false and the cloud methods do nothing.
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
    // The callback holds a bare this, so it must not fire once this object is gone;
    // stopListening() cancels it. The event goes to the host, which decides what follows.
    m_authSubscription =
        cloud->auth->onAuthStateChanged([this](const std::optional<plugins::FirebaseUser> &user) {
            m_host.authStateChanged(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
}

void CloudCopy::stopListening()
{
    m_authSubscription.cancel();
}

// Also false when the clients, the document store or the sign-in service are missing. Other
// methods rely on this and use m_clients and currentUser() without further checks once it has
// returned true.
bool CloudCopy::isSignedIn() const
{
    const auto &cloud = m_clients;
    return cloud && cloud->firestore && cloud->auth && cloud->auth->currentUser().has_value();
}

bool CloudCopy::uploadsStopped() const
{
    // The stop belongs to one uid: after a wipe for one user, another user who signs in may
    // upload. isSignedIn() has to come before currentUser() is read.
    return m_uploadsStoppedFor && isSignedIn() &&
           m_clients->auth->currentUser()->uid == *m_uploadsStoppedFor;
}

bool CloudCopy::uploadPending() const
{
    return m_syncTimer && m_syncTimer->isActive();
}

// Safe to call on each change, since repeated calls only push the one pending upload back. These
// checks are made again in syncToCloud(), because the user may sign out or a wipe may begin during
// the delay.
void CloudCopy::scheduleUpload()
{
    if (!isSignedIn() || m_wiping || uploadsStopped()) {
        return;
    }
    if (!m_syncTimer) {
        // Made on first use, with the clients' own factory if they have one, and the system timer
        // otherwise.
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

QCoro::Task<void> CloudCopy::syncToCloud()
{
    // Cleared before the checks, so an upload that is skipped leaves no failure behind from an
    // earlier one.
    m_lastSyncFailure.reset();
    // A store that could not read its own data must not publish its empty
    // list; neither may an upload run during a merge or a wipe.
    if (!isSignedIn() || m_isMerging || m_wiping || uploadsStopped() ||
        !m_host.cloudSyncAllowed()) {
        co_return;
    }
    auto alive = m_context.alive;
    const CloudCall call(m_calls, alive);
    // A copy of the client and the uid is kept in the coroutine, so the call does not depend on
    // members or on a change of user while it runs.
    auto firestore = m_clients->firestore;
    const QString uid = m_clients->auth->currentUser()->uid;
    Json data = Json::object();
    // Declared outside the try block so that the handler can report it. It stays 0 if building the
    // document fails.
    std::size_t size = 0;
    try {
        Json accounts = Json::array();
        for (const Account &account : std::as_const(m_host.accountList())) {
            accounts.push_back(account.toJson());
        }
        data["schemaVersion"] = 2;
        data["accounts"] = std::move(accounts);
        data["deletedAccounts"] = m_host.accountTombstones().toJson();
        data["lastSync"] = json::utf8(m_context.now().toIsoString());
        // Measured in UTF-8 bytes, not characters, and before data is moved into the call below.
        size = json::dump(data).toUtf8().size();
        co_await firestore->set(documentPath(uid), std::move(data), true);
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        QString reason;
        try {
            // Throws the current exception again to sort it by type, so the clean-up and the
            // report are written once for all kinds of failure.
            throw;
        } catch (const plugins::FirebaseException &e) {
            reason = QString::fromUtf8(e.what());
            if (e.code() == QLatin1String("invalid-argument")) {
                // Most likely the document outgrew the store's limit.
                reason += QStringLiteral(" (document size: %1 bytes)").arg(size);
            }
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = QStringLiteral("unknown error");
        }
        m_lastSyncFailure = reason;
        m_context.diagnose(QStringLiteral("Failed to sync to cloud: ") + reason);
    }
}

// Fetches the user's document and merges it. Errors do not leave this method; callers learn of
// them through m_lastSyncFailure.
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
        // No document, or one without accounts, is not a failure. m_lastSyncFailure stays empty,
        // so after a first sign-in the callers go on to upload the local list.
        if (!snapshot.exists || !snapshot.data.is_object() || !snapshot.data.contains("accounts") ||
            snapshot.data["accounts"].is_null()) {
            co_return;
        }
        const Json &accounts = snapshot.data["accounts"];
        if (!accounts.is_array()) {
            throw TypeError(QStringLiteral("The cloud field \"accounts\" is not a list"));
        }
        Tombstones tombstones;
        // The deletion marks are optional: a document without them is merged with an empty set.
        if (snapshot.data.contains("deletedAccounts") &&
            snapshot.data["deletedAccounts"].is_object()) {
            tombstones = Tombstones::fromJson(snapshot.data["deletedAccounts"]);
        }
        co_await mergeFromCloud(accounts, std::move(tombstones));
    } catch (...) {
        if (*alive) {
            // An error from the merge was already reported there under its own text. It is
            // recorded here because this is what holds back the upload that would follow.
            m_lastSyncFailure = errorText(std::current_exception());
            m_context.diagnose(QStringLiteral("Failed to sync from cloud: ") + *m_lastSyncFailure);
        }
    }
}

QCoro::Task<void> CloudCopy::mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones)
{
    // A merge into a list that was never loaded would save it over the
    // stored data; a wipe in progress must not get accounts back.
    if (m_isMerging || !m_host.cloudSyncAllowed() || m_wiping) {
        co_return;
    }
    auto alive = m_context.alive;
    // Set until the merge has been saved, so syncToCloud() cannot publish a half-merged list while
    // the save is suspended.
    m_isMerging = true;
    try {
        // The whole copy is read and checked before anything changes: a
        // damaged document must not delete or replace anything, here or,
        // through the next upload, on the other devices.
        if (!cloudAccounts.is_array()) {
            throw TypeError(QStringLiteral("The cloud accounts are not a list"));
        }
        QList<Account> incoming;
        for (const Json &item : cloudAccounts) {
            if (!item.is_object()) {
                throw TypeError(QStringLiteral("A cloud account is not an object"));
            }
            Account account = Account::fromJson(item);
            // Checked together with the parsing, so an id that is refused stops the merge before
            // the local list has changed.
            Account::checkIdStorable(account.id());
            incoming.append(std::move(account));
        }

        QList<Account> &accounts = m_host.accountList();
        Tombstones &tombstones = m_host.accountTombstones();
        // A mark whose time does not read would count as the epoch and still
        // delete the account: it is not taken in.
        tombstones.absorb(cloudTombstones.withReadableTimes());
        if (!tombstones.isEmpty()) {
            // Runs from the end because removing position i shifts only the later ones, which were
            // already visited.
            for (qsizetype i = accounts.size() - 1; i >= 0; --i) {
                if (tombstones.contains(accounts.at(i).id())) {
                    m_host.release(accounts.at(i));
                    accounts.removeAt(i);
                }
            }
        }

        for (const Account &cloud : std::as_const(incoming)) {
            // The marks now hold both sides' deletions, so an account deleted here is not brought
            // back by a cloud copy that still lists it.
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
            // A copy is kept because *local is overwritten further down while the old fields are
            // still needed. Both share one state object, so the account keeps its state and only
            // the contents change.
            const Account held = *local;
            const std::shared_ptr<AccountState> state = held.state();

            // Entries: tombstones first (later time wins, equal keeps ours),
            // then last update wins per id (equal keeps ours).
            state->absorbDeletedTombstones(
                cloud.state()->deletedTransactions().withReadableTimes());
            QList<TransactionEntry> merged = state->transactions();
            // Position of each entry id in merged. The positions stay right because the loop only
            // overwrites or appends; entries are removed after the last lookup.
            QHash<QString, qsizetype> index;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                index.insert(merged.at(i).id(), i);
            }
            for (const TransactionEntry &entry : cloud.state()->transactions()) {
                const auto found = index.constFind(entry.id());
                if (found == index.constEnd()) {
                    index.insert(entry.id(), merged.size());
                    merged.append(entry);
                } else if (entry.updatedAt() > merged.at(*found).updatedAt()) {
                    merged[*found] = entry;
                }
            }
            const Tombstones &marks = state->deletedTransactions();
            // Has to follow the merge: an entry deleted on one side may have just come in from the
            // other. Unlike the account marks above, these are weighed with the entry's update
            // time.
            merged.removeIf(
                [&](const TransactionEntry &e) { return marks.deletes(e.id(), e.updatedAt()); });
            state->loadTransactions(merged);

            // Account fields: the newer copy's, but a password or a switch
            // that is on is never lost to an older-looking copy.
            const bool cloudNewer = cloud.updatedAt() > held.updatedAt();
            AccountSecurity security = held.security();
            QString name = held.name();
            QString currency = held.currency();
            bool background = held.enableBackgroundProcessing();
            if (cloudNewer) {
                name = cloud.name();
                currency = cloud.currency();
                // The cloud's time is taken along with its fields, so the same copy does not count
                // as newer at the next merge.
                security.updatedAt = cloud.updatedAt();
                std::tie(security.passwordHash, security.passwordSalt) =
                    pairFrom(cloud.passwordHash(), cloud.passwordSalt(), held.passwordHash(),
                             held.passwordSalt());
                std::tie(security.pinHash, security.pinSalt) =
                    pairFrom(cloud.pinHash(), cloud.pinSalt(), held.pinHash(), held.pinSalt());
                // A switch that is on in either copy stays on: cloud off and held on gives on.
                security.enableBiometric = cloud.enableBiometric() || held.enableBiometric();
                background = cloud.enableBackgroundProcessing() || background;
            }
            *local = Account(held.id(), name, currency, state, background, security);

            // Runs whichever account copy is newer, and must come before dispose(), which gives up
            // the cloud state once its contents have been taken over. Accounts adopted as new keep
            // their state and never get here.
            state->mergeSettingsFrom(*cloud.state());
            cloud.state()->dispose();
        }

        co_await m_host.saveAccounts();
        if (!*alive) {
            co_return;
        }
        m_host.notifyChanged();
        // Code that reacts to the notification may destroy the store, so the flag is checked again
        // even though nothing was awaited since the last check.
        if (!*alive) {
            co_return;
        }
        // Started without being awaited, so a failure to wire reminders is reported but does not
        // fail the merge. The pointer and the flag are parameters because captures would vanish
        // with the temporary lambda at its first suspension, while parameters are kept in the
        // coroutine.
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
        // Cleared before the request, because syncToCloud() turns uploads away while this is set.
        m_isMerging = false;
        m_host.requestUpload();
    } catch (...) {
        if (*alive) {
            m_context.diagnose(QStringLiteral("Failed to merge cloud backup: "),
                               std::current_exception());
            m_isMerging = false;
        }
        // Passed on after the flag is cleared, so that syncFromCloud() can record the failure and
        // the callers skip their upload.
        throw;
    }
}

QCoro::Task<void> CloudCopy::runStartupAutoSync()
{
    if (!isSignedIn()) {
        co_return;
    }
    // The caller turns a failure into "Startup auto-sync failed: ".
    auto alive = m_context.alive;
    // The fetch comes first so that the upload carries the merged list and not just this device's
    // accounts.
    co_await syncFromCloud();
    // After a failed fetch the upload would put this list over a copy that
    // was never merged: it waits for the next save.
    if (*alive && !m_lastSyncFailure) {
        co_await syncToCloud();
    }
}

QCoro::Task<void> CloudCopy::handleAuthStateChanged(std::optional<QString> uid)
{
    if (!uid) {
        // Forgetting the user at sign-out lets the same user sync again at the next sign-in.
        // Events u1, u1, none, u1 therefore give two syncs, not one or three.
        m_lastUid.reset();
        co_return;
    }
    if (uid == m_lastUid) {
        co_return;
    }
    // Remembered before the first suspension, so a repeated event for this user during the fetch
    // does not start a second sync.
    m_lastUid = uid;
    // The caller turns a failure into "Auth state sync failed: ".
    auto alive = m_context.alive;
    co_await syncFromCloud();
    if (*alive && !m_lastSyncFailure) {
        co_await syncToCloud();
    }
}

// Removes the user's document. A failure is only reported through diagnose and not thrown, so the
// caller cannot tell from the task whether the copy is gone.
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

// Blocks uploads and merges until endWipe(), and in addition stops uploads for the current user
// beyond that point. Without a signed-in user only the first block applies.
void CloudCopy::beginWipe()
{
    m_wiping = true;
    if (isSignedIn()) {
        m_uploadsStoppedFor = m_clients->auth->currentUser()->uid;
    }
}

void CloudCopy::endWipe()
{
    // m_uploadsStoppedFor is left set, so later saves do not put data back into the cloud for the
    // user whose data was wiped.
    m_wiping = false;
}

void CloudCopy::noteAuthEvent(const std::optional<QString> &uid)
{
    // Signing out counts as a different uid and lifts the stop, as does another user. A repeated
    // event for the same user leaves it in place.
    if (m_uploadsStoppedFor && uid != m_uploadsStoppedFor) {
        m_uploadsStoppedFor.reset();
    }
}

} // namespace ledger
