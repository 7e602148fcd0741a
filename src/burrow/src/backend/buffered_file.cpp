/*
 * Buffers sequential file access in both directions. The reader keeps its unread bytes between
 * position_ and valid_, while fileRead_ marks where the next file read starts; the writer holds
 * bytes back until its threshold is reached.
 */
#include "backend/buffered_file.h"

#include <cassert>
#include <cstring>

namespace burrow {

BufferedFileReader::BufferedFileReader(io::File &file, std::size_t bufferSize)
    : file_(file)
    , buffer_(bufferSize)
{
}

std::size_t BufferedFileReader::loadBytes(std::size_t count)
{
    const std::size_t unread = valid_ - position_;
    if (unread >= count) {
        return unread;
    }
    // The buffer grows to exactly count when a request exceeds it, and keeps that size.
    if (buffer_.size() < count) {
        std::vector<std::uint8_t> bigger(count);
        std::memcpy(bigger.data(), buffer_.data() + position_, unread);
        buffer_.swap(bigger);
    } else if (position_ > 0) {
        // Unread bytes move to the front to make room. With 4000 of 64000 bytes unread and 5000
        // requested, up to 60000 more can be read behind them. The ranges may overlap, hence
        // memmove.
        std::memmove(buffer_.data(), buffer_.data() + position_, unread);
    }
    const std::size_t read =
        file_.readAt(fileRead_, std::as_writable_bytes(std::span(buffer_).subspan(unread)));
    // At the end of the file this can be less than count, so callers must check the result.
    valid_ = unread + read;
    position_ = 0;
    fileRead_ += read;
    return valid_;
}

void BufferedFileReader::skip(std::size_t count)
{
    assert(count <= valid_ - position_);
    position_ += count;
}

void BufferedFileReader::skipAhead(std::uint64_t count)
{
    const std::size_t unread = valid_ - position_;
    if (count <= unread) {
        position_ += static_cast<std::size_t>(count);
        return;
    }
    // The buffered part is already counted in fileRead_. Skipping 1000 bytes with 100 unread moves
    // it by 900, and offset() advances by 1000.
    fileRead_ += count - unread;
    valid_ = 0;
    position_ = 0;
}

std::span<const std::uint8_t> BufferedFileReader::viewBytes(std::size_t count)
{
    assert(count <= valid_ - position_);
    const auto view = std::span<const std::uint8_t>(buffer_).subspan(position_, count);
    position_ += count;
    return view;
}

BufferedFileWriter::BufferedFileWriter(io::File &file, std::size_t maxBufferSize)
    : file_(file)
    , maxBufferSize_(maxBufferSize)
{
    pending_.reserve(maxBufferSize_);
}

void BufferedFileWriter::write(std::span<const std::uint8_t> bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= maxBufferSize_) {
        flush();
    }
}

void BufferedFileWriter::writeThrough(std::span<const std::uint8_t> bytes)
{
    // Pending bytes belong at fileOffset_, so they must go out first to keep the order.
    flush();
    file_.writeAt(fileOffset_, std::as_bytes(bytes));
    fileOffset_ += bytes.size();
}

void BufferedFileWriter::flush()
{
    if (pending_.empty()) {
        return;
    }
    file_.writeAt(fileOffset_, std::as_bytes(std::span(pending_)));
    fileOffset_ += pending_.size();
    pending_.clear();
}

} // namespace burrow
