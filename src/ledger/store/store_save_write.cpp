// The worker's part of a save: the account list's text, its sealing, and
// the writes to the preference store and the boxes.
#include "ledger/storage/accounts_crypto.h"
#include "ledger/storage/ledger_boxes.h"
#include "ledger/storage/ledger_preferences.h"
#include "ledger/store/save_job.h"
#include "ledger/store/store_persistence.h"
#include "platform/large_buffer.h"

#include <future>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ledger {

namespace {

const QString &appBox = LedgerBoxes::appBox;
const QString &transactionsBox = LedgerBoxes::transactionsBox;

void note(SaveJobState &s, const QString &prefix)
{
    s.diagnostics.append(prefix + errorText(std::current_exception()));
}

// The box writes of a save, on their own thread beside the preference write.
// They keep their own diagnostics, which join the save's after.
struct BoxWrites
{
    QStringList diagnostics;
    bool transactionsReopened = false;
    QSet<QString> entriesWritten;

    void note(const QString &prefix)
    {
        diagnostics.append(prefix + errorText(std::current_exception()));
    }
};

// An account's sealed entry list, or why it could not be sealed.
struct SealedEntries
{
    std::optional<QByteArray> envelope;
    std::exception_ptr error;
};

// Gives a save's buffers back once the save has ended: the list's text, and
// (through its destructor, after every other buffer of the save is gone)
// the memory a large save freed, which glibc would otherwise keep.
struct SaveBuffersRelease
{
    SaveJobState &s;
    ~SaveBuffersRelease()
    {
        std::string &plaintext = s.cache->plaintext;
        const bool large = plaintext.capacity() >= largeSaveBytes;
        std::string().swap(plaintext);
#ifdef __GLIBC__
        if (large) {
            malloc_trim(0);
        }
#endif
    }
    static constexpr std::size_t largeSaveBytes = 1 << 20;
};

// One save's write, step by step. The steps share what the earlier ones
// made: the list's text, the sealed envelopes and the save's mark.
class SaveWrite
{
public:
    explicit SaveWrite(SaveJobState &s)
        : s(s)
    {
    }

    void run()
    {
        backUpUnreadFirst();
        writeListText();
        seal();
        compareTombstones();
        markSave();
        writeStores();
    }

private:
    void backUpUnreadFirst();
    void writeListText();
    [[nodiscard]] std::string_view entriesText(qsizetype i) const;
    void seal();
    void compareTombstones();
    void markSave();
    void writeAppBox();
    void writeEntries();
    void startBoxes();
    void joinBoxes();
    void writeStores();

    SaveJobState &s;
    // Declared first, so it runs after every other buffer below is freed.
    const SaveBuffersRelease release{s};
    LedgerPreferences &prefs = *s.preferences;
    std::string &plaintext = s.cache->plaintext;
    std::vector<std::pair<std::size_t, std::size_t>> entriesSpans;
    LedgerBoxes *boxes = s.boxes.get();
    bool reopening = false;
    std::vector<SealedEntries> sealedEntries;
    QByteArray envelope;
    const QString &tombstonesText = s.tombstonesText;
    QByteArray tombstonesUtf8;
    bool tombstonesChanged = false;
    std::exception_ptr tombstonesReadError;
    BoxWrites box;
    BoxWrites entriesBox;
    QByteArray mark;
    // A failed "accounts" write to "appBox" fails the save: the load may read
    // that copy.
    std::exception_ptr appBoxFailure;
    // Last, so that a save that throws waits for the box writes before
    // anything they use goes.
    std::future<void> appBoxWriting;
    std::future<void> entriesWriting;
};

void SaveWrite::backUpUnreadFirst()
{
    if (s.backupFirst) {
        // Before anything replaces the texts the load could not read. A
        // failure here fails the save: nothing is written over them.
        s.backupKey = StorePersistence::backupUnreadData(prefs, s.boxes.get());
        s.backedUp = true;
    }
}

void SaveWrite::writeListText()
{
    // The text of the account list, written directly into the buffer kept
    // from the last save; each account's entry list is sealed for its own box
    // value from where it lies in that text.
    plaintext.clear();
    // Room for a little more than the last save's text, asked for at once.
    const std::size_t expected = s.cache->lastPlaintextSize;
    if (expected > plaintext.capacity()) {
        plaintext.reserve(expected + expected / 16);
        platform::adviseLargeBuffer(plaintext.data(), plaintext.capacity());
    }
    entriesSpans.reserve(std::size_t(s.accounts.size()));
    plaintext += '[';
    for (const AccountSnapshot &a : std::as_const(s.accounts)) {
        if (plaintext.size() > 1) {
            plaintext += ',';
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        a.account.appendJsonText(plaintext, a.state, &begin, &end);
        entriesSpans.emplace_back(begin, end);
    }
    plaintext += ']';
    s.cache->lastPlaintextSize = plaintext.size();
}

std::string_view SaveWrite::entriesText(qsizetype i) const
{
    const auto [begin, end] = entriesSpans.at(std::size_t(i));
    return std::string_view(plaintext).substr(begin, end - begin);
}

void SaveWrite::seal()
{
    // The entry lists the transactions box will take are sealed on a second
    // thread while this one seals the account list. All of them when the box
    // is to be opened again (it is written whole then).
    reopening = boxes != nullptr && !boxes->isBoxOpen(transactionsBox);
    sealedEntries.resize(std::size_t(s.accounts.size()));
    auto entriesSealing = std::async(std::launch::async, [&] {
        if (boxes == nullptr) {
            return;
        }
        for (qsizetype i = 0; i < s.accounts.size(); ++i) {
            if (!s.accounts.at(i).writeEntries && !reopening) {
                continue;
            }
            SealedEntries &out = sealedEntries.at(std::size_t(i));
            try {
                out.envelope = AccountsCrypto::encryptUtf8Bytes(s.key, entriesText(i));
            } catch (...) {
                out.error = std::current_exception();
            }
        }
    });
    try {
        // ASCII, so carried as bytes to both stores.
        envelope = AccountsCrypto::encryptUtf8Bytes(s.key, plaintext);
    } catch (...) {
        entriesSealing.wait();
        throw;
    }
    entriesSealing.wait();
}

void SaveWrite::compareTombstones()
{
    tombstonesUtf8 = tombstonesText.toUtf8();
    try {
        tombstonesChanged = prefs.getString(AccountsStore::deletedAccountsKey) != tombstonesText;
    } catch (...) {
        tombstonesReadError = std::current_exception();
    }
}

void SaveWrite::markSave()
{
    // The save's mark names the envelope it belongs to, in both copies.
    const std::optional<QString> iv =
        envelopeIv(std::string_view(envelope.constData(), std::size_t(envelope.size())));
    mark = SaveMark{s.saveCount, iv.value_or(QString())}.toText();
}

void SaveWrite::writeAppBox()
{
    try {
        if (boxes->isBoxOpen(appBox)) {
            std::optional<QByteArray> tombstones;
            try {
                const BoxRead held = boxes->get(appBox, AccountsStore::deletedAccountsKey);
                if (held.kind != BoxRead::Kind::Text || held.text != tombstonesText) {
                    tombstones = tombstonesUtf8;
                }
            } catch (...) {
                tombstones = tombstonesUtf8;
            }
            writeBoxCopy(*boxes, envelope, mark, tombstones);
        }
    } catch (...) {
        appBoxFailure = std::current_exception();
        box.note(QStringLiteral("Failed to write to Burrow box: "));
    }
}

void SaveWrite::writeEntries()
{
    BoxWrites &out = entriesBox;
    try {
        if (!boxes->isBoxOpen(transactionsBox)) {
            boxes->openBox(transactionsBox);
            out.transactionsReopened = true;
        }
        for (qsizetype i = 0; i < s.accounts.size(); ++i) {
            const AccountSnapshot &a = s.accounts.at(i);
            const QString &id = a.account.id();
            if (!a.writeEntries && !out.transactionsReopened) {
                continue; // the box holds these entries already
            }
            try {
                SealedEntries &sealed = sealedEntries.at(std::size_t(i));
                if (sealed.error) {
                    std::rethrow_exception(sealed.error);
                }
                if (!sealed.envelope) {
                    sealed.envelope = AccountsCrypto::encryptUtf8Bytes(s.key, entriesText(i));
                }
                boxes->putUtf8(transactionsBox, AccountsStore::transactionsKeyPrefix + id,
                               *sealed.envelope);
                out.entriesWritten.insert(id);
                sealed.envelope.reset();
            } catch (...) {
                out.note(QStringLiteral("Failed to write transactions for ") + id +
                         QStringLiteral(": "));
            }
        }
    } catch (...) {
        out.note(QStringLiteral("Failed to write to Burrow box: "));
    }
}

// "appBox" and "transactions" are written side by side, each on its own
// thread: their syncs overlap.
void SaveWrite::startBoxes()
{
    if (boxes != nullptr) {
        appBoxWriting = std::async(std::launch::async, [this] { writeAppBox(); });
        entriesWriting = std::async(std::launch::async, [this] { writeEntries(); });
    }
}

void SaveWrite::joinBoxes()
{
    for (std::future<void> *writing : {&appBoxWriting, &entriesWriting}) {
        if (writing->valid()) {
            writing->wait();
        }
    }
    box.diagnostics.append(entriesBox.diagnostics);
    s.transactionsReopened = entriesBox.transactionsReopened;
    s.entriesWritten = entriesBox.entriesWritten;
}

// The boxes are written beside the preference file, from the moment its
// write is under way: a preference write that cannot even start leaves them
// as they were and fails the save.
void SaveWrite::writeStores()
{
    // "accounts", its mark and, when they changed, "deleted_accounts" in one
    // write.
    QList<QPair<QString, QByteArray>> values{{AccountsStore::accountsKey, envelope},
                                             {storedKeys::accountsSaveMark, mark}};
    if (tombstonesChanged) {
        values.append({AccountsStore::deletedAccountsKey, tombstonesUtf8});
    }
    const LedgerPreferences::BatchResult written =
        prefs.setStringsUtf8(values, [this] { startBoxes(); });
    if (written.stored == 0) {
        // The save fails; what the boxes took (when the write failed late)
        // is still recorded.
        joinBoxes();
        s.diagnostics.append(box.diagnostics);
        std::rethrow_exception(written.error);
    }
    s.listWritten = true;
    if (written.error || tombstonesReadError) {
        try {
            std::rethrow_exception(written.error ? written.error : tombstonesReadError);
        } catch (...) {
            note(s, QStringLiteral("Failed to write deleted accounts to the preference store: "));
        }
    }
    if (boxes == nullptr) {
        return;
    }
    if (!appBoxWriting.valid()) {
        // The store never said it had started.
        writeAppBox();
        writeEntries();
    }
    joinBoxes();
    s.diagnostics.append(box.diagnostics);
    if (appBoxFailure) {
        std::rethrow_exception(appBoxFailure);
    }
}

} // namespace

// Runs on the save worker.
void StorePersistence::writeSave(SaveJobState &s)
{
    SaveWrite(s).run();
}

} // namespace ledger
