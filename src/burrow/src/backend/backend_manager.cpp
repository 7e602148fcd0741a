#include "backend/backend_manager.h"

#include "burrow/burrow_error.h"
#include "burrow/diagnostics.h"

#include <stdexcept>

namespace burrow {

namespace {

std::filesystem::path fileOf(const std::filesystem::path &folder, const std::string &name,
                             const char *extension)
{
    return folder / std::filesystem::u8path(name + extension);
}

} // namespace

BackendManager::BackendManager(io::FileSystem &fs)
    : fs_(fs)
{
}

std::unique_ptr<BackendManager> BackendManager::select(io::FileSystem &fs)
{
    return std::make_unique<BackendManager>(fs);
}

std::filesystem::path BackendManager::normalizeFolder(const std::filesystem::path &folder)
{
    std::filesystem::path result = folder;
    if (!result.has_filename() && result.has_relative_path()) {
        result = result.parent_path();
    }
    return result;
}

void BackendManager::checkBoxName(const std::string &name)
{
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of("/\\:*?\"<>|", 0) == std::string::npos &&
                       name.find('\0') == std::string::npos;
    if (!plain) {
        throw BurrowError("Invalid box name \"" + name + "\".");
    }
}

std::unique_ptr<StorageBackendVm>
BackendManager::open(const std::string &name, const std::optional<std::filesystem::path> &home,
                     BackendOptions options)
{
    if (!home || home->empty()) {
        throw BurrowError("You need to initialize Burrow or provide a path to store the box.");
    }
    checkBoxName(name);
    const std::filesystem::path folder = normalizeFolder(*home);
    if (!fs_.exists(folder)) {
        fs_.createDirectories(folder);
    }
    // The lock comes first: nothing of the box's files is touched before this process owns
    // the box.
    auto lock = fs_.lockExclusive(fileOf(folder, name, ".lock"));
    const auto data = findBurrowFileAndCleanUp(name, folder);
    return std::make_unique<StorageBackendVm>(fs_, folder, data, fileOf(folder, name, ".burrowc"),
                                              std::move(lock), options);
}

std::filesystem::path BackendManager::findBurrowFileAndCleanUp(const std::string &name,
                                                               const std::filesystem::path &folder)
{
    const auto data = fileOf(folder, name, ".burrow");
    const auto compaction = fileOf(folder, name, ".burrowc");
    if (fs_.exists(data)) {
        // A compaction that did not reach its rename; the data file is the valid one.
        if (fs_.exists(compaction)) {
            fs_.remove(compaction);
        }
    } else if (fs_.exists(compaction)) {
        // Only a compaction output is left; it is complete (it is synced before it replaces
        // the data file), so it becomes the data file.
        diagnose("Restoring compacted file.");
        fs_.rename(compaction, data);
        fs_.syncDirectory(folder);
    } else {
        fs_.open(data, io::OpenMode::CreateOrOpen);
        fs_.syncDirectory(folder);
    }
    return data;
}

void BackendManager::deleteBox(const std::string &name,
                               const std::optional<std::filesystem::path> &home)
{
    if (!home || home->empty()) {
        throw std::invalid_argument("Invalid argument(s) (path): Must not be null");
    }
    checkBoxName(name);
    const std::filesystem::path folder = normalizeFolder(*home);
    if (!fs_.exists(folder)) {
        return;
    }
    auto lock = fs_.lockExclusive(fileOf(folder, name, ".lock"));
    // The compaction file first: left alone, it would be restored as the data file.
    fs_.remove(fileOf(folder, name, ".burrowc"));
    fs_.remove(fileOf(folder, name, ".burrow"));
    fs_.syncDirectory(folder);
    lock->releaseAndDelete();
}

} // namespace burrow
