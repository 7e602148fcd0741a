#pragma once

#include <exception>
#include <string>

namespace burrow {

// Every error the box store throws. what() gives the printed form, a kind
// prefix followed by the message; message() gives the message alone.
class BurrowException : public std::exception
{
public:
    const std::string &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_printed.c_str(); }

protected:
    BurrowException(const char *prefix, std::string message)
        : m_message(std::move(message))
        , m_printed(std::string(prefix) + m_message)
    {
    }

private:
    std::string m_message;
    std::string m_printed;
};

// The store's own error: printed as "BurrowError: " followed by the message.
class BurrowError : public BurrowException
{
public:
    explicit BurrowError(std::string message)
        : BurrowException("BurrowError: ", std::move(message))
    {
    }
};

// Reading past the end of the input or the current limit, and numbers out of
// range (a date-time too far from the epoch).
class RangeError : public BurrowException
{
public:
    explicit RangeError(std::string message)
        : BurrowException("RangeError: ", std::move(message))
    {
    }
    static RangeError notEnoughBytes() { return RangeError("Not enough bytes available."); }
};

// Malformed UTF-8, an unparsable big integer, a number that is not finite.
class FormatError : public BurrowException
{
public:
    explicit FormatError(std::string message)
        : BurrowException("FormatException: ", std::move(message))
    {
    }
};

// A value of another kind than the one asked for (BoxValue::as and friends).
class TypeError : public BurrowException
{
public:
    explicit TypeError(std::string message)
        : BurrowException("TypeError: ", std::move(message))
    {
    }
};

} // namespace burrow
