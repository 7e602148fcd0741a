#pragma once

#include "io/file_system.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace burrow {

// Reads a file front to back through one buffer, for compaction.
class BufferedFileReader
{
public:
    static constexpr std::size_t kDefaultBufferSize = 64000;

    explicit BufferedFileReader(io::File &file, std::size_t bufferSize = kDefaultBufferSize);

    // Makes at least `count` unread bytes available when the file has them; returns how many
    // unread bytes are available now.
    std::size_t loadBytes(std::size_t count);
    std::size_t remainingInBuffer() const { return valid_ - position_; }
    // Consumes `count` buffered bytes.
    void skip(std::size_t count);
    // Moves `count` bytes ahead, reading nothing for the part beyond the buffer (garbage between
    // live frames can be far larger than the buffer).
    void skipAhead(std::uint64_t count);
    // Returns a view of `count` buffered bytes and consumes them. The view lives until the
    // next loadBytes().
    std::span<const std::uint8_t> viewBytes(std::size_t count);
    // The file position of the next unread byte.
    std::uint64_t offset() const { return fileRead_ - (valid_ - position_); }

private:
    io::File &file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t valid_ = 0;
    std::size_t position_ = 0;
    std::uint64_t fileRead_ = 0;
};

// Collects bytes and writes them to a file in chunks of at least `maxBufferSize`.
class BufferedFileWriter
{
public:
    static constexpr std::size_t kDefaultMaxBufferSize = 64000;

    explicit BufferedFileWriter(io::File &file, std::size_t maxBufferSize = kDefaultMaxBufferSize);

    void write(std::span<const std::uint8_t> bytes);
    // Writes what is collected, then bytes straight behind it.
    void writeThrough(std::span<const std::uint8_t> bytes);
    void flush();
    std::uint64_t written() const { return fileOffset_ + pending_.size(); }

private:
    io::File &file_;
    std::size_t maxBufferSize_;
    std::vector<std::uint8_t> pending_;
    std::uint64_t fileOffset_ = 0;
};

} // namespace burrow
