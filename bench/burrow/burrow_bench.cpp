// Box store benchmark: figures for opening, writing, compaction and reading, each beside the
// same work done with SQLite on the same machine in the same run. Prints; asserts nothing.
//
// Usage: burrow_bench [FOLDER]   (default: a fresh folder under the current one); --help
// prints the options and the sizes measured.

#include "burrow_impl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <new>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace burrow;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Heap in use and its peak, counted by the allocation functions below (resident memory
// would hide what the allocator reuses from earlier phases).
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

// Starts a new phase: the peak drops to what is held now. Callers note currentMemoryMiB() just
// before this and subtract it from the later peak, which leaves the growth of that phase alone.
void resetPeakMemory()
{
    heapPeak = heapNow.load();
}

double peakMemoryMiB()
{
    return static_cast<double>(heapPeak.load()) / 1048576.0;
}

double currentMemoryMiB()
{
    return static_cast<double>(heapNow.load()) / 1048576.0;
}

// Zero padding makes text order equal number order, so that counting i upwards gives sorted keys:
// keyOf(42) is "key00000042" and comes before keyOf(100), "key00000100".
std::string keyOf(int i)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "key%08d", i); // 11 bytes
    return buffer;
}

std::string valueOf(int i)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "value-%014d", i); // 20 bytes
    return buffer;
}

// Takes the three codes SQLite gives for success, because a finished insert answers SQLITE_DONE
// and not SQLITE_OK. Any other code ends the whole process with status 1, so no later measurement
// runs and the bench folder stays on disk.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Serves both to create a database and to open one filled earlier: the table is created only if
// absent, so a second call on the same path keeps its rows. The caller owns the handle and closes
// it.
sqlite3 *openSqlite(const fs::path &path, bool wal, const char *synchronous)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    if (wal) {
        check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    }
    check(sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr,
                       nullptr, nullptr),
          db, "sync");
    check(sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB)", nullptr,
                       nullptr, nullptr),
          db, "create");
    return db;
}

void insertRow(sqlite3 *db, sqlite3_stmt *insert, int i)
{
    const auto k = keyOf(i);
    const auto v = valueOf(i);
    // SQLITE_STATIC tells SQLite not to copy the bytes. That holds here because k and v live until
    // after the step and the reset, and the next call binds new buffers before it steps again.
    sqlite3_bind_text(insert, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    check(sqlite3_step(insert), db, "insert");
    // Needed before the statement is used again: binding to a statement that has been stepped but
    // not reset is refused.
    sqlite3_reset(insert);
}

// Below 1 means the store was quicker: 50 ms against 200 ms prints 0.25x. A second time of zero
// prints 0.00x instead of dividing by it.
void ratio(const char *what, double ours, double theirs)
{
    std::printf("  %-58s %9.2f ms vs %9.2f ms  ratio %.2fx\n", what, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

void figure(const char *what, double value, const char *unit)
{
    std::printf("  %-58s %9.2f %s\n", what, value, unit);
}

// Each measurement takes its own subfolder from fresh(), opens its own stores there and prints its
// figures before it returns. Only the round counter carries over from one to the next, and folder
// must be set before the first of them runs.
struct Bench
{
    fs::path folder;
    int round = 0;

    // The counter keeps names apart within one run, as in open0 and open1 for the two key orders.
    // A folder given by the user is kept between runs and the same names come up again, so what an
    // earlier run left under the name is deleted first.
    fs::path fresh(const std::string &name)
    {
        const fs::path path = folder / (name + std::to_string(round++));
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    // Fills a box and a SQLite file with the same 100,000 records, untimed, then times opening
    // each of them. The fill sits in inner scopes so that its stores, batches and handles are gone
    // before memory is measured.
    void openComparison(bool randomOrder)
    {
        const int n = 100000;
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) {
            order[i] = i;
        }
        if (randomOrder) {
            // The fixed seed repeats the same shuffle from run to run, which keeps the figures
            // comparable.
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        }
        const fs::path home = fresh("open");
        {
            BurrowImpl store;
            store.init(home);
            auto box = store.openBox("records");
            std::vector<std::pair<Key, BoxValue>> batch;
            for (int i : order) {
                batch.emplace_back(keyOf(i), valueOf(i));
                // Batches leave only when full, so n has to be a multiple of 1000; a shorter last
                // batch would never be written.
                if (batch.size() == 1000) {
                    box->putAll(batch);
                    batch.clear();
                }
            }
            box->close();
        }
        {
            sqlite3 *db = openSqlite(home / "records.sqlite", true, "OFF");
            // One transaction around all the inserts avoids a commit per row. This part is only
            // preparation and is not timed.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt *insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO kv VALUES (?, ?)", -1, &insert, nullptr);
            for (int i : order) {
                insertRow(db, insert, i);
            }
            sqlite3_finalize(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }

        // Taken after the fill, so that what is still held, such as the order vector, is
        // subtracted from the peak.
        const double before = currentMemoryMiB();
        resetPeakMemory();
        auto start = Clock::now();
        BurrowImpl store;
        store.init(home);
        auto box = store.openBox("records");
        const double ours = msSince(start);
        const double ourPeak = peakMemoryMiB() - before;
        const std::size_t ourCount = box->length();
        box->close();

        // Measured afresh because the first store object is still alive here; whatever it holds
        // must not count towards SQLite's growth.
        const double before2 = currentMemoryMiB();
        resetPeakMemory();
        // The argument 1 resets SQLite's own high-water mark to its present use. The later call
        // with 0 reads the mark without resetting it. The two peaks added there need not fall at
        // the same moment, so their sum is an upper bound.
        sqlite3_memory_highwater(1);
        start = Clock::now();
        // Declared inside the timed stretch and outside the block, since the number of rows is
        // still printed after the database is closed.
        std::map<std::string, std::string> rows;
        {
            sqlite3 *db = openSqlite(home / "records.sqlite", true, "OFF");
            sqlite3_stmt *scan = nullptr;
            sqlite3_prepare_v2(db, "SELECT k, v FROM kv", -1, &scan, nullptr);
            while (sqlite3_step(scan) == SQLITE_ROW) {
                // Both column pointers are valid only until the next step, so the row is copied
                // into strings. The key is read as zero-terminated text, while a blob has no
                // terminator and needs its length from sqlite3_column_bytes.
                rows.emplace(reinterpret_cast<const char *>(sqlite3_column_text(scan, 0)),
                             std::string(static_cast<const char *>(sqlite3_column_blob(scan, 1)),
                                         sqlite3_column_bytes(scan, 1)));
            }
            // Has to come before the close: sqlite3_close refuses a connection that still has an
            // unfinalized statement.
            sqlite3_finalize(scan);
            sqlite3_close(db);
        }
        const double theirs = msSince(start);
        // The map's peak plus SQLite's own (it allocates with malloc, not operator new).
        const double theirPeak = peakMemoryMiB() - before2 +
                                 static_cast<double>(sqlite3_memory_highwater(0)) / 1048576.0;

        std::printf("Open 100k records (%s keys; %zu / %zu records, file %.1f MiB)\n",
                    randomOrder ? "random" : "sorted", ourCount, rows.size(),
                    fs::file_size(home / "records.burrow") / 1048576.0);
        ratio("open vs SQLite open + full scan into std::map", ours, theirs);
        std::printf("  %-58s %9.1f MiB vs %9.1f MiB\n",
                    "peak heap growth during open (C++ allocations)", ourPeak, theirPeak);
    }

    // Times 10,000 separate puts against 10,000 separate inserts. Opening and closing stay outside
    // both clocks.
    void singlePuts()
    {
        const int n = 10000;
        const fs::path home = fresh("puts");
        BurrowImpl store;
        store.init(home);
        auto box = store.openBox("puts");
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            box->put(keyOf(i), valueOf(i));
        }
        const double ours = msSince(start);
        box->close();

        sqlite3 *db = openSqlite(home / "puts.sqlite", true, "OFF");
        sqlite3_stmt *insert = nullptr;
        // OR REPLACE gives the insert the overwriting behaviour of a put. With no BEGIN before the
        // loop, each step is a transaction of its own.
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES (?, ?)", -1, &insert, nullptr);
        start = Clock::now();
        for (int i = 0; i < n; ++i) {
            insertRow(db, insert, i);
        }
        const double theirs = msSince(start);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        std::printf("10k single puts, no sync\n");
        ratio("puts vs SQLite WAL, synchronous=OFF, autocommit", ours, theirs);
        // The inverse of the ratio above it: 10 ms against 40 ms prints a ratio of 0.25x and a
        // speed-up of 4.00x.
        std::printf("  %-58s %9.2fx faster\n", "speed-up", theirs / ours);
    }

    // Sets synced puts beside the least a synced append can cost: a plain write of equally large
    // records with one fdatasync after each.
    void syncedPuts()
    {
        const int n = 10000;
        const fs::path home = fresh("synced");
        BurrowImpl store;
        store.init(home);
        auto box = store.openBox("synced", {.syncEachBatch = true});
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            box->put(keyOf(i), valueOf(i));
        }
        const double ours = msSince(start);
        // The average size of one put in the file, rounded down: 600,000 bytes after 10,000 puts
        // would give records of 60 bytes. The bare loop then writes about as many bytes as the box
        // did.
        const auto frameBytes = fs::file_size(home / "synced.burrow") / n;
        box->close();

        const int fd = ::open((home / "bare").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        std::vector<char> record(frameBytes, 'x');
        start = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (::write(fd, record.data(), record.size()) < 0 || ::fdatasync(fd) != 0) {
                std::perror("bare write");
                break;
            }
        }
        const double theirs = msSince(start);
        ::close(fd);
        std::printf("10k puts with a sync per batch\n");
        ratio("puts vs a bare write + fdatasync loop", ours, theirs);
    }

    // Runs three measurements in turn on one folder: a single large putAll, a compaction of a box
    // prepared for it, and random reads from the compacted box.
    void batchCompactionAndGets()
    {
        const fs::path home = fresh("batch");
        BurrowImpl store;
        store.init(home);
        auto box = store.openBox("batch");
        std::vector<std::pair<Key, BoxValue>> entries;
        for (int i = 0; i < 10000; ++i) {
            entries.emplace_back(keyOf(i), valueOf(i));
        }
        auto start = Clock::now();
        box->putAll(entries);
        const double putAll = msSince(start);

        // 100k live keys, then 15k superseded frames written without triggering a compaction.
        box->close();
        // The second box must start empty. The first 10,000 keys would otherwise be superseded by
        // the fill below, and with the 15,000 added later the share would pass the 15 % limit and
        // compact too early.
        fs::remove(home / "batch.burrow");
        BurrowImpl quiet;
        quiet.init(home);
        auto big = quiet.openBox("batch");
        std::vector<std::pair<Key, BoxValue>> batch;
        for (int i = 0; i < 100000; ++i) {
            batch.emplace_back(keyOf(i), valueOf(i));
            if (batch.size() == 5000) {
                big->putAll(batch);
                batch.clear();
            }
        }
        // Three batches of 5,000 overwrite 15,000 different keys: j * 6 runs 0, 6, 12 up to
        // 89,994, stays under 100,000 and never repeats. The number of live keys therefore remains
        // 100,000. More rounds or a repeated key would change the prepared share.
        for (int i = 0; i < 15000; i += 5000) {
            for (int j = i; j < i + 5000; ++j) {
                batch.emplace_back(keyOf(j * 6 % 100000), valueOf(j));
            }
            big->putAll(batch); // 15 % is not above 15 %: no compaction yet
            batch.clear();
        }
        const auto sizeBefore = fs::file_size(home / "batch.burrow");
        start = Clock::now();
        big->compact();
        const double compaction = msSince(start);
        const auto sizeAfter = fs::file_size(home / "batch.burrow");

        std::mt19937 random(3);
        std::size_t found = 0;
        start = Clock::now();
        for (int i = 0; i < 100000; ++i) {
            // A null answer counts as a miss, and misses are printed below only if there are some.
            // Building the key text is part of the time per get.
            found += big->get(keyOf(static_cast<int>(random() % 100000))).isNull() ? 0 : 1;
        }
        const double gets = msSince(start);

        std::printf("Batches, compaction and reads\n");
        figure("putAll of 10k entries", putAll, "ms");
        figure("compaction of 100k live keys + 15k superseded frames", compaction, "ms");
        std::printf("  %-58s %9.1f MiB -> %.1f MiB\n", "file size", sizeBefore / 1048576.0,
                    sizeAfter / 1048576.0);
        // Milliseconds for all reads become microseconds for one: 50 ms in total prints 0.50.
        figure("100k random gets at 100k keys, per get", gets * 1000.0 / 100000, "us");
        if (found != 100000) {
            std::printf("  (missing keys: %zu)\n", 100000 - found);
        }
    }

    // Overwrites five large values again and again and watches how far the file grows beyond the
    // live data, then times opening what is left.
    void appPattern()
    {
        const fs::path home = fresh("app");
        // These add up to 8,600,000 bytes, the live size written out as a number in the prints
        // below; change both together.
        const std::size_t sizes[] = {300000, 900000, 1500000, 2500000, 3400000};
        double worst = 0;
        double total = 0;
        std::uint64_t largestFile = 0;
        {
            BurrowImpl store;
            store.init(home);
            auto box = store.openBox("appBox", {.syncEachBatch = true});
            for (int round = 0; round < 100; ++round) {
                for (int k = 0; k < 5; ++k) {
                    // The letter moves on with each round, so an overwrite differs from the value
                    // it replaces. The text is built before the clock starts.
                    std::string text(sizes[k], static_cast<char>('a' + (round + k) % 26));
                    const auto start = Clock::now();
                    box->put("blob" + std::to_string(k), text);
                    const double took = msSince(start);
                    worst = std::max(worst, took);
                    total += took;
                    // Sampled after every put, because a compaction can shrink the file again and
                    // the final size alone would hide the largest one. The box is opened as
                    // "appBox", but its file name is in lower case.
                    largestFile =
                        std::max<std::uint64_t>(largestFile, fs::file_size(home / "appbox.burrow"));
                }
            }
            box->close();
        }
        const auto finalFile = fs::file_size(home / "appbox.burrow");
        const double before = currentMemoryMiB();
        resetPeakMemory();
        const auto start = Clock::now();
        BurrowImpl store;
        store.init(home);
        auto box = store.openBox("appBox");
        const double open = msSince(start);
        const double peak = peakMemoryMiB() - before;
        std::printf("App pattern: 5 keys of 0.3-3.4 MB strings overwritten 100 times, synced\n");
        std::printf("  %-58s %9.1f MiB (largest %.1f MiB, live data %.1f MiB)\n", "file size",
                    finalFile / 1048576.0, largestFile / 1048576.0, 8600000 / 1048576.0);
        std::printf("  %-58s %9.2fx (bound: 4x)\n", "largest file / live data",
                    static_cast<double>(largestFile) / 8600000.0);
        // 100 rounds of 5 keys make the 500 puts.
        figure("mean put (write + sync, compactions included)", total / 500, "ms");
        figure("longest put (includes a compaction)", worst, "ms");
        figure("open after the overwrites", open, "ms");
        figure("peak heap growth during open (C++ allocations)", peak, "MiB");
    }
};

} // namespace

// Counting allocation functions: malloc underneath, as the default ones use.
void *operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a real pointer even for size 0. These functions stand outside the unnamed namespace
    // because replacements of the global ones have to be global.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (!p) {
        throw std::bad_alloc();
    }
    // The atomic += returns the new total, so each thread compares the peak with the value its own
    // allocation produced.
    const auto now = heapNow += static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = heapPeak.load();
    // When the exchange fails, peak is reloaded with the current value, so the loop ends as soon
    // as this total is stored or another thread has stored one at least as high.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void operator delete(void *p) noexcept
{
    if (p) {
        // The size has to be read before the block is freed.
        heapNow -= static_cast<std::int64_t>(malloc_usable_size(p));
        std::free(p);
    }
}

// Sized deletes must pass through the same count, or heapNow would rise with every block released
// this way.
void operator delete(void *p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

// The sizes in the text are written by hand and not taken from the constants in Bench, so a change
// there needs the same change here.
void printUsage(const char *program)
{
    std::printf(
        "Usage: %s [FOLDER]\n"
        "\n"
        "Measures the box store beside SQLite on the same machine in the same run and prints\n"
        "the figures; asserts nothing.\n"
        "\n"
        "  FOLDER      where the box and SQLite files go; kept afterwards. Without it a fresh\n"
        "              folder under the current one is used and removed at the end.\n"
        "  -h, --help  print this and exit\n"
        "\n"
        "Sizes:\n"
        "  open        100,000 records (11-byte keys, 20-byte texts), sorted and random order,\n"
        "              beside SQLite open + full scan into a std::map\n"
        "  puts        10,000 single puts without sync, and 10,000 with a sync per batch\n"
        "  batches     putAll of 10,000 entries; compaction of 100,000 live keys + 15,000\n"
        "              superseded frames; 100,000 random gets\n"
        "  app         5 keys of 0.3-3.4 MB texts overwritten 100 times with a sync each: file\n"
        "              size beside the live data, put times, open time\n",
        program);
}

} // namespace

int main(int argc, char **argv)
{
    // Options are looked at before any folder is created. The first one that matches decides:
    // --help prints and returns 0 even if more arguments follow, and anything else that begins
    // with a dash returns 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printUsage(argv[0]);
            return 0;
        }
        if (arg.starts_with("-")) {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], argv[i]);
            return 2;
        }
    }
    if (argc > 2) {
        std::fprintf(stderr, "%s: one folder at most (see --help)\n", argv[0]);
        return 2;
    }
    Bench bench;
    // The process id keeps two runs started in the same folder apart.
    bench.folder = argc > 1 ? fs::path(argv[1])
                            : fs::current_path() / ("burrow-bench-" + std::to_string(::getpid()));
    fs::create_directories(bench.folder);
    std::printf("Box store benchmark in %s (SQLite %s)\n\n", bench.folder.c_str(),
                sqlite3_libversion());
    bench.openComparison(false);
    bench.openComparison(true);
    bench.singlePuts();
    bench.syncedPuts();
    bench.batchCompactionAndGets();
    bench.appPattern();
    // Only the folder this program named itself is deleted; one given on the command line stays
    // with its files.
    if (argc <= 1) {
        fs::remove_all(bench.folder);
    }
    return 0;
}
