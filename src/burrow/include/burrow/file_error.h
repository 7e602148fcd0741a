#pragma once

#include "burrow/burrow_error.h"

#include <filesystem>
#include <string>

namespace burrow {

// An operating-system file error: what failed, on which path, and the OS's own code (errno on
// POSIX, GetLastError() on Windows). Printed as "FileSystemException: " followed by the message.
class FileError : public BurrowException
{
public:
    FileError(const std::string &operation, const std::filesystem::path &path, int osCode,
              const std::string &osMessage);

    const std::filesystem::path &path() const { return path_; }
    int osCode() const { return osCode_; }
    // True when the OS said the file system is full.
    bool isDiskFull() const;
    // True when the box's lock is held by another process (or another open in this one).
    bool isLockHeld() const { return lockHeld_; }

    static FileError lockHeld(const std::filesystem::path &path);

private:
    std::filesystem::path path_;
    int osCode_ = 0;
    bool lockHeld_ = false;
};

} // namespace burrow
