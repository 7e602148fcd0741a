// The cloud copy: one document per signed-in user, "users/<uid>", with the
// whole account list, uploaded a while after the last save and merged back at
// start and on every change of signed-in user. Owns the upload timer, the auth
// listener, the merge and the guards that keep a wipe or an unread list from
// reaching the cloud.
#pragma once

#include "ledger/records/account.h"
#include "ledger/store/cloud_clients.h"
#include "ledger/records/store_unit_context.h"
#include "ledger/util/json.h"
#include "ledger/util/tombstones.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ledger {

class CloudCopy
{
public:
    // What the cloud copy needs of the store.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The store's live account list and account tombstones.
        [[nodiscard]] virtual QList<Account> &accountList() = 0;
        [[nodiscard]] virtual Tombstones &accountTombstones() = 0;
        // Makes the state's changes save the store.
        virtual void adopt(const Account &account) = 0;
        // The store lets go of a state it no longer holds.
        virtual void release(const Account &account) = 0;
        // Awaited save of the whole store.
        virtual QCoro::Task<void> saveAccounts() = 0;
        // The account list or an account record changed.
        virtual void notifyChanged() = 0;
        // Merges and uploads run only after a successful load.
        [[nodiscard]] virtual bool cloudSyncAllowed() const = 0;
        // Restarts the upload timer, by way of the store.
        virtual void requestUpload() = 0;
        // The daily reminders follow the merged list.
        virtual QCoro::Task<void> wireDailyReminders() = 0;
        // An event of the auth client: the user id, or none when signed out.
        virtual void authStateChanged(std::optional<QString> uid) = 0;
    };

    // clients: none, or one without both clients, works without the cloud.
    CloudCopy(Host &host, StoreUnitContext context, std::shared_ptr<CloudClients> clients,
              int uploadDelayMs);
    ~CloudCopy();
    CloudCopy(const CloudCopy &) = delete;
    CloudCopy &operator=(const CloudCopy &) = delete;

    // Hands the auth client's events to the host.
    void listenToAuth();
    // Drops the auth listener.
    void stopListening();

    // A user is signed in: both clients are there and auth has a user.
    [[nodiscard]] bool isSignedIn() const;
    [[nodiscard]] bool uploadPending() const;
    [[nodiscard]] bool isMerging() const { return m_isMerging; }
    // Cloud reads, writes and deletes under way.
    [[nodiscard]] int callsRunning() const { return m_calls; }
    // Why the last syncFromCloud or syncToCloud failed (the error's text);
    // none when it did not fail. Both swallow their failures; a caller that
    // must report one (a command-line sync) asks here right after the call.
    [[nodiscard]] const std::optional<QString> &lastSyncFailure() const
    {
        return m_lastSyncFailure;
    }

    // Restarts the upload timer unless uploads are off (signed out, a wipe).
    void scheduleUpload();
    void cancelPendingUpload();
    // Reads the document, merges it, then writes the merged list onto the
    // version it read (read again and merged again when another device wrote
    // in between): an upload never drops what it has not merged. Nothing is
    // written when the document already holds the merged list.
    QCoro::Task<void> syncToCloud();
    QCoro::Task<void> syncFromCloud();
    QCoro::Task<void> mergeFromCloud(Json cloudAccounts, Tombstones cloudTombstones);
    // The upload of syncToCloud, which merges first: one read and at most one
    // write when signed in; failures reach the caller.
    QCoro::Task<void> runStartupAutoSync();
    // The same for a newly signed-in user; nothing for the same user again.
    QCoro::Task<void> handleAuthStateChanged(std::optional<QString> uid);
    // Deletes the signed-in user's document; never fails.
    QCoro::Task<void> deleteAllCloudData();

    // A wipe starts: no upload or merge runs until it ends, and none is
    // uploaded for the user signed in now until another user, or none, is
    // signed in (see noteAuthEvent).
    void beginWipe();
    void endWipe();
    // Every auth event passes here first, whether it is handled now or later.
    void noteAuthEvent(const std::optional<QString> &uid);

    // Reads, merges and writes in one go at most this many times when other
    // devices keep writing in between.
    static constexpr int kUploadAttempts = 4;

private:
    [[nodiscard]] bool uploadsStopped() const;
    [[nodiscard]] bool uploadAllowed() const;
    // Merges a read document; false when another merge was running, so this
    // one's data was dropped.
    QCoro::Task<bool> mergeSnapshot(const plugins::DocumentSnapshot &snapshot, bool uploadAfter);
    QCoro::Task<bool> mergeCloudCopy(Json cloudAccounts, Tombstones cloudTombstones,
                                     bool uploadAfter);
    // The document's fields for the current list, without "lastSync".
    [[nodiscard]] Json documentFields() const;
    QCoro::Task<void> uploadMerged();

    Host &m_host;
    StoreUnitContext m_context;
    std::shared_ptr<CloudClients> m_clients;
    int m_uploadDelayMs;
    bool m_isMerging = false;
    std::optional<QString> m_lastUid;
    std::unique_ptr<UploadTimer> m_syncTimer;
    plugins::ListenerHandle m_authSubscription;
    // True while a wipe runs: no upload may bring data back.
    bool m_wiping = false;
    // The user signed in when the local data was wiped: nothing is uploaded
    // for that user again (the cloud account is being deleted) until
    // another user, or none, is signed in.
    std::optional<QString> m_uploadsStoppedFor;
    int m_calls = 0;
    std::optional<QString> m_lastSyncFailure;
    // An upload runs (read, merge, write); another asked for meanwhile
    // follows it.
    bool m_uploading = false;
    bool m_uploadAgain = false;
    // Counts the upload requests, so that an upload knows whether a change
    // came after the list it wrote.
    quint64 m_uploadRequests = 0;
};

} // namespace ledger
