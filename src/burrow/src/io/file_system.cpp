/*
 * Builds the errors that file operations throw and supplies the portable defaults that a platform
 * layer inherits or overrides. Paths in messages go through displayPath, so they read as UTF-8 on
 * each system. The piecewise write and the whole-file reader rest on File's virtual calls alone,
 * so they work with whatever implementation they are given.
 */
#include "io/file_system.h"

#include <cerrno>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace burrow {

namespace {

std::string describe(const std::string &operation, const std::filesystem::path &path, int osCode,
                     const std::string &osMessage)
{
    std::string text = operation + ", path = '" + io::displayPath(path) + "'";
    if (osCode != 0 || !osMessage.empty()) {
        text += " (OS Error: " + osMessage + ", errno = " + std::to_string(osCode) + ")";
    }
    return text;
}

} // namespace

FileError::FileError(const std::string &operation, const std::filesystem::path &path, int osCode,
                     const std::string &osMessage)
    : BurrowException("FileSystemException: ", describe(operation, path, osCode, osMessage))
    , path_(path)
    , osCode_(osCode)
{
}

bool FileError::isDiskFull() const
{
#ifdef _WIN32
    return osCode_ == ERROR_DISK_FULL || osCode_ == ERROR_HANDLE_DISK_FULL;
#else
    return osCode_ == ENOSPC;
#endif
}

FileError FileError::lockHeld(const std::filesystem::path &path)
{
    // With code 0 and no OS text, describe() leaves out the OS part; the flag, not the code, marks
    // this case.
    FileError error("Cannot lock file, the box is open in another process", path, 0, {});
    error.lockHeld_ = true;
    return error;
}

} // namespace burrow

namespace burrow::io {

std::string displayPath(const std::filesystem::path &path)
{
    // u8string() gives char8_t units, which have to be copied one by one into a std::string.
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

void File::writeAtV(std::uint64_t offset, std::span<const std::span<const std::byte>> pieces)
{
    // Pieces of 3, 0 and 5 bytes from offset 10 land at 10 and 13. If a later piece throws, the
    // earlier ones are already written.
    for (const auto &piece : pieces) {
        if (!piece.empty()) {
            writeAt(offset, piece);
            offset += piece.size();
        }
    }
}

void FileSystem::createDirectories(const std::filesystem::path &path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        throw FileError("Creation failed", path, ec.value(), ec.message());
    }
}

void FileSystem::pauseBeforeRetry(int attempt)
{
    // Attempts count from 0, so the waits are 25, 50, 75 ms and so on.
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * (attempt + 1)));
}

void readWholeFile(File &file, std::vector<std::uint8_t> &buffer)
{
    const std::uint64_t size = file.size();
    buffer.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t n = file.readAt(
            done, std::as_writable_bytes(std::span(buffer.data() + done, buffer.size() - done)));
        if (n == 0) {
            break; // the file shrank under us; parse what is there
        }
        done += n;
    }
    buffer.resize(done);
}

} // namespace burrow::io
