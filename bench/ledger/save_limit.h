// The limit of a save: the save's own system calls replayed with the same
// bytes on a copy of its files.
#pragma once

#include <QList>
#include <QString>
#include <sys/types.h>

namespace bench {

struct StatOf
{
    qint64 size = -1;
    ino_t inode = 0;
};

// The file's size and inode; a size of -1 when it is not there.
StatOf statOf(const QString &path);

// What a minimal program that makes the same system calls as a save, with the
// same bytes, takes. A mirror folder holds the store's files as they were
// before the save; afterwards the change is replayed there with plain system
// calls, file by file as the save makes them:
// - the preference file: its lock file made (created exclusively, 100 bytes,
//   fdatasync: the lock file's own sync), the file written to a new file
//   (an entry of 64 KiB or more in a write of its own, the rest gathered),
//   synced (fsync), renamed over it, the folder synced, the lock file
//   deleted;
// - a box: each batch the save put appended at the box's end in one write and
//   fdatasynced ("appBox" takes one batch, "transactions" one per account);
//   a box the save compacted is then written whole to "<name>.burrowc" as
//   compaction writes it (its short frames gathered, a long one in slices),
//   fdatasynced, renamed over the box, and the folder synced.
// Each file on its own thread, as the save writes them: the files' writes and
// syncs overlap, each file's in its own order. What the save reads (a
// compaction reads the box's live frames back) is not replayed.
class SaveLimit
{
public:
    // The preference file and the box files, relative to both folders.
    SaveLimit(QString storeDir, QString mirrorDir);

    // Call before the save.
    void before();

    // Replays what the save changed on the mirror; the time it took.
    qint64 replay();

private:
    QString m_store;
    QString m_mirror;
    QList<StatOf> m_before;
};

} // namespace bench
