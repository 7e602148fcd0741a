// The cloud copy: one document per signed-in user, "users/<uid>", with the
// whole account list, uploaded 800 ms after the last save and merged back at
// start and on every change of signed-in user.
#include "features/accounts/state/accounts_store.h"
#include "features/accounts/state/cloud_clients.h"

#include <QHash>
#include <QTimer>

namespace ledger {

namespace {

// Mirrors the account list to one Firestore document and merges that document back into the list
// in memory. A save leads to _scheduleSyncToCloud, whose timer runs syncToCloud; in the other
// direction syncFromCloud reads the document and hands it to mergeFromCloud, which saves locally
// and asks for a new upload. At start and on a change of user the download runs before the upload,
// so that the upload carries the merged list. m_isMerging and m_wiping keep uploads and merges out
// of each other's way. The coroutines copy m_alive before suspending and test it before touching
// the store again, since the store may be destroyed meanwhile.
class SystemUploadTimer final : public UploadTimer
{
public:
    SystemUploadTimer() { m_timer.setSingleShot(true); }
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_timer.stop();
        // Drops the callback of the previous start; otherwise connections would pile up and one
        // timeout would run several uploads.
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

// An absent value and an empty string both count as no text.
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
    // A cloud hash with an empty salt ends here, and so does a cloud copy without a password: the
    // local pair stays, even when the cloud copy is the newer one.
    return {localHash, localSalt};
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
        // The counter belongs to the store, so the reference dangles once the store is gone; the
        // shared flag has to be read first.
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

// Without a complete cloud service nothing is subscribed. The callback captures a bare this and
// does not test m_alive, so the subscription must not outlive the store.
void AccountsStore::connectCloud()
{
    const auto &cloud = m_services.cloud;
    if (!cloud || !cloud->firestore || !cloud->auth) {
        return;
    }
    m_authSubscription =
        cloud->auth->onAuthStateChanged([this](const std::optional<plugins::FirebaseUser> &user) {
            authStateChanged(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
}

// True also implies that the cloud services exist, so callers use m_services.cloud and
// currentUser() without further checks once this has passed.
bool AccountsStore::isSignedIn() const
{
    const auto &cloud = m_services.cloud;
    return cloud && cloud->firestore && cloud->auth && cloud->auth->currentUser().has_value();
}

// The stop is tied to one uid: when another user signs in, uploads run again.
bool AccountsStore::uploadsStopped() const
{
    return m_uploadsStoppedFor && isSignedIn() &&
           m_services.cloud->auth->currentUser()->uid == *m_uploadsStoppedFor;
}

bool AccountsStore::uploadPending() const
{
    return m_syncTimer && m_syncTimer->isActive();
}

void AccountsStore::_scheduleSyncToCloud()
{
    if (!isSignedIn() || m_wiping || uploadsStopped()) {
        return;
    }
    if (!m_syncTimer) {
        m_syncTimer =
            m_services.cloud->makeTimer ? m_services.cloud->makeTimer() : UploadTimer::system();
    }
    // Starting again replaces the waiting upload: with a delay of 800 ms, saves at 0 and 500 ms
    // give one upload at 1300 ms. syncToCloud repeats the checks made above, because the user may
    // sign out or a merge may begin during the delay.
    m_syncTimer->start(uploadDelayMs, [this, alive = m_alive] {
        if (*alive) {
            syncToCloud(); // not awaited; it never fails
        }
    });
}

// Stops an upload that is still waiting; one that has already begun runs on.
void AccountsStore::cancelPendingUpload()
{
    if (m_syncTimer) {
        m_syncTimer->cancel();
    }
}

QCoro::Task<void> AccountsStore::syncToCloud()
{
    // A store that could not read its own data must not publish its empty
    // list; neither may an upload run during a merge or a wipe.
    if (!isSignedIn() || m_isMerging || m_wiping || uploadsStopped() || !cloudSyncAllowed()) {
        co_return;
    }
    auto alive = m_alive;
    const CloudCall call(m_cloudCalls, alive);
    // Service and uid are held in the coroutine frame, so the call does not depend on the store's
    // members or on who is signed in while it is suspended.
    auto firestore = m_services.cloud->firestore;
    const QString uid = m_services.cloud->auth->currentUser()->uid;
    Json data = Json::object();
    std::size_t size = 0;
    try {
        Json accounts = Json::array();
        for (const Account &account : std::as_const(m_accounts)) {
            accounts.push_back(account.toJson());
        }
        data["schemaVersion"] = 2;
        data["accounts"] = std::move(accounts);
        // Deletions travel with the list, so that another device removes those accounts instead of
        // bringing them back.
        data["deletedAccounts"] = m_deletedAccounts.toJson();
        data["lastSync"] = json::utf8(now().toIsoString());
        // Measured before the move on the next line empties data; the error message below needs
        // it.
        size = json::dump(data).toUtf8().size();
        co_await firestore->set(documentPath(uid), std::move(data), true);
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        QString line = QStringLiteral("Failed to sync to cloud: ");
        try {
            // Rethrows the current exception so that the handlers below can sort it by type.
            throw;
        } catch (const plugins::FirebaseException &e) {
            line += QString::fromUtf8(e.what());
            if (e.code() == QLatin1String("invalid-argument")) {
                // Most likely the document outgrew the store's limit.
                line += QStringLiteral(" (document size: %1 bytes)").arg(size);
            }
        } catch (const std::exception &e) {
            line += QString::fromUtf8(e.what());
        } catch (...) {
            line += QStringLiteral("unknown error");
        }
        diagnose(line);
    }
}

QCoro::Task<void> AccountsStore::syncFromCloud()
{
    if (!isSignedIn() || !cloudSyncAllowed()) {
        co_return;
    }
    auto alive = m_alive;
    const CloudCall call(m_cloudCalls, alive);
    auto firestore = m_services.cloud->firestore;
    const QString uid = m_services.cloud->auth->currentUser()->uid;
    try {
        const plugins::DocumentSnapshot snapshot = co_await firestore->get(documentPath(uid));
        if (!*alive) {
            co_return;
        }
        // A missing document or a missing or null list means there is nothing to merge, which is
        // no error; deletedAccounts is not read in that case either. A list of the wrong type is
        // reported.
        if (!snapshot.exists || !snapshot.data.is_object() || !snapshot.data.contains("accounts") ||
            snapshot.data["accounts"].is_null()) {
            co_return;
        }
        const Json &accounts = snapshot.data["accounts"];
        if (!accounts.is_array()) {
            throw TypeError(QStringLiteral("The cloud field \"accounts\" is not a list"));
        }
        Tombstones tombstones;
        if (snapshot.data.contains("deletedAccounts") &&
            snapshot.data["deletedAccounts"].is_object()) {
            tombstones = Tombstones::fromJson(snapshot.data["deletedAccounts"]);
        }
        co_await mergeFromCloud(accounts, std::move(tombstones));
    } catch (...) {
        if (*alive) {
            diagnose(QStringLiteral("Failed to sync from cloud: "), std::current_exception());
        }
    }
}

// Both parameters are taken by value, so they live in the coroutine frame across suspensions. The
// lists are merged without suspending; the first co_await is the save.
QCoro::Task<void> AccountsStore::mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones)
{
    // A merge into a list that was never loaded would save it over the
    // stored data; a wipe in progress must not get accounts back.
    if (m_isMerging || !cloudSyncAllowed() || m_wiping) {
        co_return;
    }
    auto alive = m_alive;
    m_isMerging = true;
    try {
        // Both sides' deletions are joined first, because the result decides which local accounts
        // go and which cloud accounts are skipped below.
        m_deletedAccounts.absorb(cloudTombstones);
        if (!m_deletedAccounts.isEmpty()) {
            // Runs backwards so that a removal does not shift positions still to be visited: after
            // removing 2, position 1 is unchanged.
            for (qsizetype i = m_accounts.size() - 1; i >= 0; --i) {
                if (m_deletedAccounts.contains(m_accounts.at(i).id())) {
                    dropState(m_accounts.at(i));
                    m_accounts.removeAt(i);
                }
            }
        }

        if (!cloudAccounts.is_array()) {
            throw TypeError(QStringLiteral("The cloud accounts are not a list"));
        }
        QList<Account> incoming;
        for (const Json &item : cloudAccounts) {
            if (!item.is_object()) {
                throw TypeError(QStringLiteral("A cloud account is not an object"));
            }
            // The whole list is parsed before the merge loop, so a malformed item throws while no
            // cloud account has been taken in yet.
            incoming.append(Account::fromJson(item));
        }

        for (const Account &cloud : std::as_const(incoming)) {
            if (m_deletedAccounts.contains(cloud.id())) {
                continue;
            }
            const auto local = std::find_if(m_accounts.begin(), m_accounts.end(),
                                            [&](const Account &a) { return a.id() == cloud.id(); });
            if (local == m_accounts.end()) {
                // The new account enters the list with its own state, so that state is not
                // disposed, unlike in the merge case below.
                adopt(cloud);
                m_accounts.append(cloud);
                continue;
            }
            // A copy, because *local is overwritten below while the old fields are still needed.
            const Account held = *local;
            const std::shared_ptr<AccountState> state = held.state();

            // Entries: tombstones first (later time wins, equal keeps ours),
            // then last update wins per id (equal keeps ours).
            state->absorbDeletedTombstones(cloud.state()->deletedTransactions());
            QList<TransactionEntry> merged = state->transactions();
            QHash<QString, qsizetype> index;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                index.insert(merged.at(i).id(), i);
            }
            for (const TransactionEntry &entry : cloud.state()->transactions()) {
                const auto found = index.constFind(entry.id());
                if (found == index.constEnd()) {
                    // The size before the append is the new entry's position: with 3 entries it
                    // gets 3. Indexing it means a repeated id in the cloud list is compared, not
                    // added twice.
                    index.insert(entry.id(), merged.size());
                    merged.append(entry);
                } else if (entry.updatedAt() > merged.at(*found).updatedAt()) {
                    merged[*found] = entry;
                }
            }
            const Tombstones &marks = state->deletedTransactions();
            // Applied after the two lists are joined, so a deletion known to one side also reaches
            // the entry that came from the other.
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
                security.updatedAt = cloud.updatedAt();
                std::tie(security.passwordHash, security.passwordSalt) =
                    pairFrom(cloud.passwordHash(), cloud.passwordSalt(), held.passwordHash(),
                             held.passwordSalt());
                std::tie(security.pinHash, security.pinSalt) =
                    pairFrom(cloud.pinHash(), cloud.pinSalt(), held.pinHash(), held.pinSalt());
                // On wins: off in the newer cloud copy and on here gives on.
                security.enableBiometric = cloud.enableBiometric() || held.enableBiometric();
                background = cloud.enableBackgroundProcessing() || background;
            }
            *local = Account(held.id(), name, currency, state, background, security);

            // Has to come before dispose(), as it still reads the cloud state.
            state->mergeSettingsFrom(*cloud.state());
            cloud.state()->dispose();
        }

        co_await _saveAccounts();
        if (!*alive) {
            co_return;
        }
        emit changed();
        // A handler of changed() may have destroyed the store.
        if (!*alive) {
            co_return;
        }
        // Store and flag are passed as parameters, not captured: the lambda object is gone at the
        // end of this statement, while the coroutine frame keeps its parameters. It is not
        // awaited, and its own catch keeps a reminder failure from failing the merge.
        [](AccountsStore *store, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            try {
                co_await store->_ensureDailyRemindersWired();
            } catch (...) {
                if (*alive) {
                    store->diagnose(QStringLiteral("Failed to wire daily reminders after merge: "),
                                    std::current_exception());
                }
            }
        }(this, alive);
        m_isMerging = false;
        // An upload whose timer fired during the merge returned without sending, so a new one is
        // requested once the flag is down.
        _scheduleSyncToCloud();
    } catch (...) {
        if (*alive) {
            diagnose(QStringLiteral("Failed to merge cloud backup: "), std::current_exception());
            m_isMerging = false;
        }
        // syncFromCloud catches this and reports it again, so one failed merge gives two
        // diagnostic lines.
        throw;
    }
}

QCoro::Task<void> AccountsStore::_runStartupAutoSync()
{
    if (!isSignedIn()) {
        co_return;
    }
    // The caller turns a failure into "Startup auto-sync failed: ".
    auto alive = m_alive;
    co_await syncFromCloud();
    if (*alive) {
        co_await syncToCloud();
    }
}

QCoro::Task<void> AccountsStore::_handleAuthStateChanged(std::optional<QString> uid)
{
    if (!uid) {
        // Forgetting the user makes a later sign-in sync again: A, signed out, A syncs twice,
        // whereas A, A syncs once.
        m_lastUid.reset();
        co_return;
    }
    if (uid == m_lastUid) {
        co_return;
    }
    // Set before the first co_await, so a repeated notification during the download returns above.
    m_lastUid = uid;
    // The caller turns a failure into "Auth state sync failed: ".
    auto alive = m_alive;
    co_await syncFromCloud();
    if (*alive) {
        co_await syncToCloud();
    }
}

// Removes the cloud document and leaves the local list alone; a failure is reported, not thrown.
// The caller has to hold off uploads, since a later syncToCloud would write the document anew.
QCoro::Task<void> AccountsStore::deleteAllCloudData()
{
    if (!isSignedIn()) {
        co_return;
    }
    auto alive = m_alive;
    const CloudCall call(m_cloudCalls, alive);
    auto firestore = m_services.cloud->firestore;
    const QString uid = m_services.cloud->auth->currentUser()->uid;
    try {
        co_await firestore->remove(documentPath(uid));
        if (*alive) {
            diagnose(QStringLiteral("Successfully deleted cloud data for user: ") + uid);
        }
    } catch (...) {
        if (*alive) {
            diagnose(QStringLiteral("Failed to delete cloud data: "), std::current_exception());
        }
    }
}

} // namespace ledger
