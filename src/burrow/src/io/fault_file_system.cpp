/*
 * Wraps another file system to make chosen calls fail and to simulate a power cut. Each operation
 * passes the power check, and those that can be made to fail are then counted by nextCall, which
 * picks the rule to apply. For power cuts, names and contents are tracked apart and joined by a
 * file id: File::sync saves the content under the id, syncDirectory saves which names lead to
 * which ids. restoreAfterPowerCut rebuilds the files from these two records, so whatever was not
 * synced is lost.
 */
#include "io/fault_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace burrow::io {

namespace {

int diskFullCode()
{
#ifdef _WIN32
    return ERROR_DISK_FULL;
#else
    return ENOSPC;
#endif
}

std::vector<std::uint8_t> readAll(File &file)
{
    std::vector<std::uint8_t> bytes;
    readWholeFile(file, bytes);
    return bytes;
}

} // namespace

// Keeps the id its path had when opened, so after a rename a sync still saves the content under
// the right file. Errors and read counts go on using the path it was opened with.
class FaultFile final : public File
{
public:
    FaultFile(FaultFileSystem &fs, std::unique_ptr<File> inner, std::filesystem::path path, int id)
        : fs_(fs)
        , inner_(std::move(inner))
        , path_(std::move(path))
        , id_(id)
    {
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override
    {
        fs_.checkPower(path_);
        const std::size_t read = inner_->readAt(offset, out);
        fs_.countRead(path_, read);
        return read;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> bytes) override
    {
        fs_.checkPower(path_);
        if (auto rule = fs_.nextCall(FaultFileSystem::Op::Write)) {
            // A short write: with keepBytes 4, a 10-byte write leaves its first 4 bytes in the
            // file and then throws. A keepBytes above the size writes everything and still throws.
            const std::size_t keep = std::min(rule->keepBytes, bytes.size());
            if (keep > 0) {
                inner_->writeAt(offset, bytes.first(keep));
            }
            fs_.failInjected("Cannot write to file", path_);
        }
        inner_->writeAt(offset, bytes);
    }

    // One write call, however many pieces: a short write keeps the first keepBytes of them.
    void writeAtV(std::uint64_t offset, std::span<const std::span<const std::byte>> pieces) override
    {
        fs_.checkPower(path_);
        if (auto rule = fs_.nextCall(FaultFileSystem::Op::Write)) {
            std::size_t keep = rule->keepBytes;
            // With keepBytes 5 and pieces of 3 and 4 bytes, the first is written whole, then 2
            // bytes of the second at offset + 3; later pieces get nothing.
            for (const auto &piece : pieces) {
                const std::size_t n = std::min(keep, piece.size());
                if (n > 0) {
                    inner_->writeAt(offset, piece.first(n));
                }
                offset += n;
                keep -= n;
            }
            fs_.failInjected("Cannot write to file", path_);
        }
        inner_->writeAtV(offset, pieces);
    }

    void truncate(std::uint64_t size) override
    {
        fs_.checkPower(path_);
        if (fs_.nextCall(FaultFileSystem::Op::Truncate)) {
            fs_.failInjected("Cannot truncate file", path_);
        }
        inner_->truncate(size);
    }

    void sync() override
    {
        // Runs before the power check and the count and without mutex_, so a hook that cuts the
        // power or adds a rule affects this very sync.
        if (fs_.syncHook_) {
            fs_.syncHook_();
        }
        fs_.checkPower(path_);
        if (fs_.nextCall(FaultFileSystem::Op::Sync)) {
            fs_.failInjected("Cannot flush file", path_);
        }
        inner_->sync();
        const std::lock_guard lock(fs_.mutex_);
        // Reached only when the sync succeeded; after a failed one the previous snapshot stays.
        // Reading through inner_ keeps these bytes out of bytesRead().
        fs_.durableContent_[id_] = readAll(*inner_);
    }

    std::uint64_t size() override
    {
        fs_.checkPower(path_);
        return inner_->size();
    }

    std::optional<std::uint64_t> sizeIfNamedBy(const std::filesystem::path &path) override
    {
        fs_.checkPower(path_);
        return inner_->sizeIfNamedBy(path);
    }

private:
    FaultFileSystem &fs_;
    std::unique_ptr<File> inner_;
    std::filesystem::path path_;
    int id_;
};

FaultFileSystem::FaultFileSystem(FileSystem &base)
    : base_(base)
    , failureCode_(diskFullCode())
{
}

// nth counts from the calls already made, 1 being the next one. After 3 writes, nth 2 with times 2
// fails writes 5 and 6.
void FaultFileSystem::failNth(Op op, int nth, int times, std::size_t keepBytes)
{
    const std::lock_guard lock(mutex_);
    rules_.push_back({op, calls_[op] + nth, times, keepBytes});
}

void FaultFileSystem::clearFaults()
{
    const std::lock_guard lock(mutex_);
    rules_.clear();
    // Numbering starts again at 1; read counts and the power-cut records are kept.
    calls_.clear();
}

int FaultFileSystem::calls(Op op) const
{
    const std::lock_guard lock(mutex_);
    const auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
}

std::uint64_t FaultFileSystem::bytesRead(const std::filesystem::path &path) const
{
    const std::lock_guard lock(mutex_);
    const auto it = bytesRead_.find(path.lexically_normal());
    return it == bytesRead_.end() ? 0 : it->second;
}

void FaultFileSystem::countRead(const std::filesystem::path &path, std::size_t bytes)
{
    // Normalised, so "a/./b" and "a/b" share one count.
    const std::lock_guard lock(mutex_);
    bytesRead_[path.lexically_normal()] += bytes;
}

std::optional<FaultFileSystem::Rule> FaultFileSystem::nextCall(Op op)
{
    const std::lock_guard lock(mutex_);
    // Failed calls count as well. One call uses up at most one rule, the first that matches in the
    // order added; a second rule for the same call number takes effect once the first has run out.
    const int call = ++calls_[op];
    for (Rule &rule : rules_) {
        if (rule.op == op && rule.remaining > 0 && call >= rule.firstCall) {
            --rule.remaining;
            return rule;
        }
    }
    return std::nullopt;
}

void FaultFileSystem::failInjected(const std::string &operation,
                                   const std::filesystem::path &path) const
{
#ifdef _WIN32
    throw FileError(operation, path, failureCode_, "injected failure");
#else
    throw FileError(operation, path, failureCode_, std::strerror(failureCode_));
#endif
}

void FaultFileSystem::checkPower(const std::filesystem::path &path) const
{
    if (powerOff_) {
        throw FileError("Power is off", path, 0, {});
    }
}

// Locks mutex_ although trackFolder and rename call it with the lock held, so that mutex must be
// recursive.
int FaultFileSystem::idFor(const std::filesystem::path &path)
{
    const std::lock_guard lock(mutex_);
    auto it = liveNames_.find(path);
    if (it == liveNames_.end()) {
        it = liveNames_.emplace(path, nextId_++).first;
    }
    return it->second;
}

// Takes the files already in the folder, not in subfolders, as having survived: both name and
// content count as durable. Without this, a power cut would not bring them back.
void FaultFileSystem::trackFolder(const std::filesystem::path &folder)
{
    const std::lock_guard lock(mutex_);
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".lock") {
            continue;
        }
        const int id = idFor(entry.path());
        durableNames_[entry.path()] = id;
        // Opened through base_, so the read neither counts as an Open call nor triggers a rule.
        auto file = base_.open(entry.path(), OpenMode::Read);
        durableContent_[id] = readAll(*file);
    }
}

void FaultFileSystem::cutPower()
{
    powerOff_ = true;
}

void FaultFileSystem::restoreAfterPowerCut()
{
    const std::lock_guard lock(mutex_);
    // Both sets of names are cleared: live ones may never have become durable, and durable ones
    // may have been renamed or removed since.
    for (const auto &[path, id] : liveNames_) {
        base_.remove(path);
    }
    for (const auto &[path, id] : durableNames_) {
        base_.remove(path);
    }
    for (const auto &[path, id] : durableNames_) {
        auto file = base_.open(path, OpenMode::CreateTruncate);
        // A name whose directory was synced but whose content never was has no snapshot, so it
        // comes back as an empty file.
        const auto &content = durableContent_[id];
        file->writeAt(0, std::as_bytes(std::span(content)));
    }
    liveNames_ = durableNames_;
    powerOff_ = false;
}

std::unique_ptr<File> FaultFileSystem::open(const std::filesystem::path &path, OpenMode mode)
{
    checkPower(path);
    if (nextCall(Op::Open)) {
        failInjected("Cannot open file", path);
    }
    auto inner = base_.open(path, mode);
    // Reopening a known name keeps its id, even with CreateTruncate: until the next sync, a power
    // cut still brings back the old content.
    return std::make_unique<FaultFile>(*this, std::move(inner), path, idFor(path));
}

bool FaultFileSystem::exists(const std::filesystem::path &path)
{
    checkPower(path);
    return base_.exists(path);
}

void FaultFileSystem::createDirectories(const std::filesystem::path &path)
{
    checkPower(path);
    base_.createDirectories(path);
}

void FaultFileSystem::rename(const std::filesystem::path &from, const std::filesystem::path &to)
{
    checkPower(from);
    if (nextCall(Op::Rename)) {
        failInjected("Cannot rename file to '" + displayPath(to) + "'", from);
    }
    base_.rename(from, to);
    const std::lock_guard lock(mutex_);
    // The id moves with the file. If "a.tmp" with id 2 replaces "a" with id 1, durableNames_ still
    // says 1 for "a", so a cut before syncDirectory restores the old file.
    const int id = idFor(from);
    liveNames_.erase(from);
    liveNames_[to] = id;
}

void FaultFileSystem::remove(const std::filesystem::path &path)
{
    checkPower(path);
    if (nextCall(Op::Remove)) {
        failInjected("Cannot delete file", path);
    }
    base_.remove(path);
    const std::lock_guard lock(mutex_);
    // Only the live name goes; the durable one stays until syncDirectory, so a power cut before
    // that brings the file back.
    liveNames_.erase(path);
}

void FaultFileSystem::syncDirectory(const std::filesystem::path &path)
{
    checkPower(path);
    if (nextCall(Op::SyncDirectory)) {
        failInjected("Cannot flush directory", path);
    }
    base_.syncDirectory(path);
    const std::lock_guard lock(mutex_);
    // Erased before the live names are copied in, so removals and old names of renamed files
    // become durable too. Paths are compared as spelled: "data/" does not match "data", the parent
    // of "data/x".
    std::erase_if(durableNames_,
                  [&](const auto &entry) { return entry.first.parent_path() == path; });
    for (const auto &[name, id] : liveNames_) {
        if (name.parent_path() == path) {
            durableNames_[name] = id;
        }
    }
}

std::unique_ptr<FileLock> FaultFileSystem::lockExclusive(const std::filesystem::path &path)
{
    checkPower(path);
    return base_.lockExclusive(path);
}

} // namespace burrow::io
