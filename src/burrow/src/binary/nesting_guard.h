#pragma once

#include "burrow/binary_writer.h"
#include "burrow/burrow_error.h"

#include <string>

namespace burrow {

// Counts how deep values are nested while they are written or read, and
// refuses to go past kMaxNestingDepth. Writer and reader share the limit, so
// everything written can be read back.
class NestingGuard
{
public:
    enum class Direction
    {
        Write,
        Read
    };

    NestingGuard(int &depth, Direction direction)
        : m_depth(depth)
    {
        if (m_depth >= kMaxNestingDepth) {
            const std::string limit = std::to_string(kMaxNestingDepth);
            if (direction == Direction::Write) {
                throw BurrowError("Cannot write, value is nested more than " + limit +
                                  " levels deep.");
            }
            throw BurrowError("Cannot read, value is nested more than " + limit +
                              " levels deep. Frame might be corrupted.");
        }
        ++m_depth;
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;

private:
    int &m_depth;
};

} // namespace burrow
