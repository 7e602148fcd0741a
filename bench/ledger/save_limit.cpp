/*
 * Times the bare file writes of one save: the writes a save made in the store directory are worked
 * out from the files' state and repeated on a mirror directory. The constructor copies the files
 * to the mirror, before() notes their sizes and inodes, and after the save replay() compares,
 * reads what changed, rebuilds the writes and runs them against the clock. before() has to run
 * ahead of each save and replay() after it, since appends go to the end of the mirror's boxes and
 * a compacted box is compared with the mirror's copy.
 */
#include "save_limit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// Gives the bytes from offset from to the end, or an empty array when the file can't be opened or
// the seek fails.
QByteArray readAll(const QString &path, qint64 from = 0)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.seek(from) ? f.readAll() : QByteArray();
}

quint32 u32At(const QByteArray &bytes, qsizetype at)
{
    // Copied rather than cast, as a frame may start at an unaligned offset. The caller checks that
    // four bytes remain.
    quint32 v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return qFromLittleEndian(v);
}

// The frames of a stretch of box file, each as its bytes.
QList<QByteArray> framesOf(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const quint32 length = u32At(bytes, at);
        // The length counts its own four bytes, so the next frame starts at at + length. A length
        // under 8, zero included, ends the walk, which otherwise could stay in place. Of 20 bytes
        // with lengths 12 and 16, the first frame is kept and the second, which would end at 28,
        // is dropped.
        if (length < 8 || at + qsizetype(length) > bytes.size()) {
            break;
        }
        frames.append(bytes.mid(at, qsizetype(length)));
        at += qsizetype(length);
    }
    return frames;
}

// The hashes of the frames of a box file, without copies of them.
QSet<std::size_t> frameHashesOf(const QByteArray &bytes)
{
    QSet<std::size_t> hashes;
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        // The walk has to keep to the same frame bounds as framesOf(), or boxStep() would compare
        // hashes of different stretches.
        const quint32 length = u32At(bytes, at);
        if (length < 8 || at + qsizetype(length) > bytes.size()) {
            break;
        }
        hashes.insert(qHash(QByteArrayView(bytes).sliced(at, qsizetype(length))));
        at += qsizetype(length);
    }
    return hashes;
}

// Syncing a file doesn't cover its directory entry, so a rename is made durable by syncing the
// folder as well.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeAllAt(int fd, const char *bytes, qsizetype size, off_t offset)
{
    qsizetype done = 0;
    while (done < size) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n =
            ::pwrite(fd, bytes + done, std::size_t(size - done), offset + off_t(done));
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

void writeAllAt(int fd, const QByteArray &bytes, off_t offset)
{
    writeAllAt(fd, bytes.constData(), bytes.size(), offset);
}

// Where the preference file's writes end, as the store writes it: an entry
// (a top-level member's value) of 64 KiB or more on its own, what lies
// between such entries gathered.
QList<qsizetype> preferenceWriteEnds(const QByteArray &bytes)
{
    constexpr qsizetype direct = 64 * 1024;
    QList<qsizetype> ends;
    int depth = 0;
    bool inString = false;
    qsizetype valueStart = -1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            // Skips the escaped character, so that an escaped quote doesn't end the string and
            // throw off the depth count.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == ':' && depth == 1) {
            valueStart = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        // A value ends at the comma after it or at its own closing brace. That brace resets
        // valueStart, so the comma that follows adds nothing.
        const bool valueEnds =
            depth == 1 && valueStart >= 0 && (c == ',' || (c == '}' && i + 1 < bytes.size()));
        if (valueEnds || (depth == 0 && c == '}' && valueStart >= 0)) {
            // A comma or the outermost brace lies outside the value, a nested closing brace
            // belongs to it. For {"a":{...}} with an inner object of 70000 bytes, the value runs
            // from 5 to 70005 and the ends are 5, 70005 and 70006.
            const qsizetype end = c == ',' || depth == 0 ? i : i + 1;
            if (end - valueStart >= direct) {
                ends.append(valueStart);
                ends.append(end);
            }
            valueStart = -1;
        }
    }
    ends.append(bytes.size());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    return ends;
}

// The preference file replaced under its lock file.
void replacePreferences(const QString &path, const QByteArray &bytes,
                        const QList<qsizetype> &writeEnds)
{
    const QByteArray lockPath = QFile::encodeName(path + ".lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The lock file's own write and sync come before the temporary file is opened, so they count
    // in the measured time.
    if (lock >= 0) {
        const QByteArray owner(100, '\n');
        writeAllAt(lock, owner, 0);
        ::fdatasync(lock);
    }
    // Kept in the same folder, so that rename() stays within one file system and swaps the file in
    // one step.
    const QString temporary = path + ".tmp-limit";
    const int fd = ::open(QFile::encodeName(temporary).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        qsizetype from = 0;
        for (const qsizetype end : writeEnds) {
            // Each end closes the stretch begun at the one before it, so the stretches cover the
            // file without gaps.
            writeAllAt(fd, bytes.constData() + from, end - from, off_t(from));
            from = end;
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
        syncFolder(QFileInfo(path).absolutePath());
    }
    if (lock >= 0) {
        ::close(lock);
        ::unlink(lockPath.constData());
    }
}

// The compaction file written as compaction writes it: short frames gathered
// into writes of at least 64000 bytes, a longer frame on its own in slices.
void writeCompacted(int fd, const QList<QByteArray> &frames)
{
    constexpr qsizetype gathered = 64000;
    constexpr qsizetype slice = 1 << 20;
    QByteArray pending;
    off_t at = 0;
    const auto flush = [&] {
        writeAllAt(fd, pending, at);
        at += off_t(pending.size());
        pending.clear();
    };
    for (const QByteArray &frame : frames) {
        if (frame.size() <= gathered) {
            pending += frame;
            // Frames of 30000, 30000 and 10000 bytes go out as one write of 70000, as the limit is
            // checked after adding.
            if (pending.size() >= gathered) {
                flush();
            }
            continue;
        }
        // What is pending precedes this frame in the file, so it has to be written first.
        if (!pending.isEmpty()) {
            flush();
        }
        for (qsizetype done = 0; done < frame.size(); done += slice) {
            // A frame of 2.5 MiB becomes two slices of 1 MiB and one of 0.5 MiB.
            const qsizetype n = std::min(slice, frame.size() - done);
            writeAllAt(fd, frame.constData() + done, n, at);
            at += off_t(n);
        }
    }
    if (!pending.isEmpty()) {
        flush();
    }
}

// What a save did to one box file, to be replayed on the mirror's copy.
struct BoxStep
{
    QString path;
    // Each batch is written and then synced before the next one.
    QList<QByteArray> batches;
    // The live frames, when the save compacted the box.
    QList<QByteArray> compacted;
};

// The step of the box whose mirror copy is at path: bytes are what the save
// appended to it, or the whole file it compacted.
BoxStep boxStep(const QString &path, const QByteArray &bytes, bool compacted)
{
    BoxStep step{path, {}, {}};
    QList<QByteArray> appended;
    if (!compacted) {
        appended = framesOf(bytes);
    } else {
        // Compacted after the save's batches: they are the frames at its
        // end that the file before the save did not hold.
        step.compacted = framesOf(bytes);
        // The mirror's copy still holds the box as it was before the save, because this runs
        // before any replayed write.
        const QSet<std::size_t> held = frameHashesOf(readAll(path));
        qsizetype first = step.compacted.size();
        // Goes back from the end to the last frame already held. With five live frames of which
        // the last two are new, first goes from 5 to 3 and frames 3 and 4 are the appended ones.
        while (first > 0 && !held.contains(qHash(QByteArrayView(step.compacted.at(first - 1))))) {
            --first;
        }
        appended = step.compacted.mid(first);
    }
    // "appBox" takes the save's frames in one batch, "transactions" one
    // batch per account.
    if (path.contains(QStringLiteral("appbox")) && !appended.isEmpty()) {
        step.batches.append(appended.join());
    } else {
        step.batches = appended;
    }
    return step;
}

void writeBox(const BoxStep &step)
{
    const int fd =
        ::open(QFile::encodeName(step.path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // The appends start at the mirror's end, so the mirror must have followed the earlier saves.
    off_t end = ::lseek(fd, 0, SEEK_END);
    for (const QByteArray &batch : step.batches) {
        writeAllAt(fd, batch, end);
        end += off_t(batch.size());
        ::fdatasync(fd);
    }
    ::close(fd);
    if (step.compacted.isEmpty()) {
        return;
    }
    // The new file is filled and synced under another name and then renamed over the box, which
    // gives the box a new inode.
    const QString compactPath = step.path + "c";
    const int c = ::open(QFile::encodeName(compactPath).constData(),
                         O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (c >= 0) {
        writeCompacted(c, step.compacted);
        ::fdatasync(c);
        ::close(c);
        ::rename(QFile::encodeName(compactPath).constData(),
                 QFile::encodeName(step.path).constData());
        syncFolder(QFileInfo(step.path).absolutePath());
    }
}

// The order matters: replay() treats index 0 as the preference file and the others as boxes, and
// m_before is matched by index.
QStringList files()
{
    return {"prefs.json", "boxes/appbox.burrow", "boxes/transactions.burrow"};
}

} // namespace

StatOf statOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    // The inode is kept beside the size because a replaced file can have the same size as the old
    // one.
    return {qint64(st.st_size), st.st_ino};
}

SaveLimit::SaveLimit(QString storeDir, QString mirrorDir)
    : m_store(std::move(storeDir))
    , m_mirror(std::move(mirrorDir))
{
    QDir(m_mirror).mkpath("boxes");
    for (const QString &file : files()) {
        // QFile::copy() doesn't overwrite an existing file, so an old copy has to go first.
        QFile::remove(m_mirror + "/" + file);
        QFile::copy(m_store + "/" + file, m_mirror + "/" + file);
    }
}

void SaveLimit::before()
{
    m_before.clear();
    for (const QString &file : files()) {
        m_before.append(statOf(m_store + "/" + file));
    }
}

qint64 SaveLimit::replay()
{
    QByteArray preferences;
    QList<qsizetype> preferenceEnds;
    std::vector<BoxStep> boxes;
    const QStringList names = files();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = m_store + "/" + names.at(i);
        const StatOf now = statOf(path);
        const StatOf was = m_before.at(i);
        // The save left this file alone, so there is nothing to repeat.
        if (now.size == was.size && now.inode == was.inode) {
            continue;
        }
        if (i == 0) {
            preferences = readAll(path);
            preferenceEnds = preferenceWriteEnds(preferences);
            continue;
        }
        // A new inode means the file was replaced, so all of it is read. An append keeps the
        // inode: growth from 1000 to 1300 bytes reads only the last 300. A negative size can't
        // serve as an offset and also leads to a full read.
        const bool compacted = now.inode != was.inode || was.size < 0;
        boxes.push_back(boxStep(m_mirror + "/" + names.at(i),
                                readAll(path, compacted ? 0 : was.size), compacted));
    }

    // Reading, parsing and comparing are done by now, so the clock covers the writes and the
    // starting and joining of threads.
    QElapsedTimer t;
    t.start();
    std::thread preferenceWrite([&] {
        if (!preferences.isEmpty()) {
            replacePreferences(m_mirror + "/" + names.at(0), preferences, preferenceEnds);
        }
    });
    std::vector<std::thread> boxWrites;
    for (const BoxStep &step : boxes) {
        // The threads hold references into boxes, which must not change until they are joined.
        boxWrites.emplace_back(writeBox, std::cref(step));
    }
    for (std::thread &writing : boxWrites) {
        writing.join();
    }
    // Joined before returning, as the thread uses this function's locals by reference. The writes
    // overlap, so the result follows the slowest of them rather than their sum.
    preferenceWrite.join();
    return t.nsecsElapsed();
}

} // namespace bench
