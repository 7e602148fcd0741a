#pragma once

#include "io/file_system.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace burrow::io {

// A file layer for tests that passes every call to a real one, except where a fault was asked
// for: a failing or short Nth write, failing syncs, renames, truncations, opens or deletes, and
// a power cut that throws away everything that was not made durable.
class FaultFileSystem final : public FileSystem
{
public:
    enum class Op
    {
        Open,
        Write,
        Truncate,
        Sync,
        Rename,
        Remove,
        SyncDirectory
    };

    explicit FaultFileSystem(FileSystem &base = osFileSystem());

    // The nth call of `op` from now on (1 = the next one) fails, and so do the `times - 1`
    // calls after it. A write keeps `keepBytes` of its data before failing (a short write).
    void failNth(Op op, int nth, int times = 1, std::size_t keepBytes = 0);
    // The OS code given to injected failures (disk full by default).
    void setFailureCode(int osCode) { failureCode_ = osCode; }
    void clearFaults();
    // How many calls of `op` were made since construction or the last clearFaults().
    int calls(Op op) const;
    // The bytes read through this layer from the files opened at path (from construction on;
    // clearFaults() keeps the count).
    [[nodiscard]] std::uint64_t bytesRead(const std::filesystem::path &path) const;
    // Called at the start of every file sync, on the syncing thread (empty: none). Lets a
    // test hold a write in the middle of its work.
    void setSyncHook(std::function<void()> hook) { syncHook_ = std::move(hook); }

    // --- Power cuts. Files are tracked from the moment they are opened or named here; call
    // trackFolder() first for files that already exist.
    void trackFolder(const std::filesystem::path &folder);
    // From now on every call fails without touching the disk: the machine is off.
    void cutPower();
    // Puts the folder into the state the disk would have after the cut: file contents as of
    // their last sync, names as of their folder's last sync. Then the machine is back on.
    void restoreAfterPowerCut();
    // After a crash of the process only: everything written is still there.
    void restoreAfterProcessCrash() { powerOff_ = false; }

    std::unique_ptr<File> open(const std::filesystem::path &path, OpenMode mode) override;
    bool exists(const std::filesystem::path &path) override;
    void createDirectories(const std::filesystem::path &path) override;
    void rename(const std::filesystem::path &from, const std::filesystem::path &to) override;
    void remove(const std::filesystem::path &path) override;
    void syncDirectory(const std::filesystem::path &path) override;
    std::unique_ptr<FileLock> lockExclusive(const std::filesystem::path &path) override;
    void pauseBeforeRetry(int) override {}

private:
    friend class FaultFile;

    struct Rule
    {
        Op op;
        int firstCall; // absolute call number
        int remaining;
        std::size_t keepBytes;
    };

    // Counts the call; returns the rule that makes it fail, if any.
    std::optional<Rule> nextCall(Op op);
    [[noreturn]] void failInjected(const std::string &operation,
                                   const std::filesystem::path &path) const;
    void checkPower(const std::filesystem::path &path) const;
    int idFor(const std::filesystem::path &path);
    void countRead(const std::filesystem::path &path, std::size_t bytes);

    FileSystem &base_;
    int failureCode_;
    std::vector<Rule> rules_;
    std::map<Op, int> calls_;
    std::map<std::filesystem::path, std::uint64_t> bytesRead_;
    std::atomic<bool> powerOff_ = false;
    std::function<void()> syncHook_;

    // Power-cut model: each tracked file has an id; names map to ids.
    int nextId_ = 1;
    std::map<std::filesystem::path, int> liveNames_;
    std::map<std::filesystem::path, int> durableNames_;
    std::map<int, std::vector<std::uint8_t>> durableContent_;
    // The box store writes its boxes from threads of their own: the counts,
    // the rules and the names are kept under one lock.
    mutable std::recursive_mutex mutex_;
};

} // namespace burrow::io
