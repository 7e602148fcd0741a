#pragma once

#include "backend/storage_backend.h"
#include "io/file_system.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace burrow {

// Makes storage backends and deletes the files of boxes that are not open. A box named N
// (lower case) in folder H has H/N.burrow (data), H/N.burrowc (compaction output) and H/N.lock.
class BackendManager
{
public:
    explicit BackendManager(io::FileSystem &fs = io::osFileSystem());

    static std::unique_ptr<BackendManager> select(io::FileSystem &fs = io::osFileSystem());

    // Locks the box, restores or cleans up its files and opens the data file.
    std::unique_ptr<StorageBackendVm> open(const std::string &name,
                                           const std::optional<std::filesystem::path> &home,
                                           BackendOptions options = {});
    // Deletes the files of a box that is not open here. Takes the box's lock first and deletes
    // nothing when another process holds it.
    void deleteBox(const std::string &name, const std::optional<std::filesystem::path> &home);

    // The data file, restored from the compaction file when only that one is left. Must be
    // called with the box's lock held.
    std::filesystem::path findBurrowFileAndCleanUp(const std::string &name,
                                                   const std::filesystem::path &folder);

    io::FileSystem &fileSystem() { return fs_; }

    // The folder without a trailing separator.
    static std::filesystem::path normalizeFolder(const std::filesystem::path &folder);
    // Throws BurrowError for a name that would not stay a plain file name in the folder.
    static void checkBoxName(const std::string &name);

private:
    io::FileSystem &fs_;
};

} // namespace burrow
