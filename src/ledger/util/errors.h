#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace ledger {

// Errors raised by the ledger core. Each kind says what went wrong; the message
// is the text a view may show.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

// Text that does not have the expected shape (JSON, base64, UTF-8, time text).
class FormatError : public Error
{
public:
    using Error::Error;
};

// A value of the wrong kind where a record field is read.
class TypeError : public Error
{
public:
    using Error::Error;
};

// A number outside the range a field allows.
class RangeError : public Error
{
public:
    using Error::Error;
};

// An argument the operation cannot work with (a key of the wrong length, ...).
class ArgumentError : public Error
{
public:
    using Error::Error;
};

// An operation called while something it needs is missing.
class StateError : public Error
{
public:
    using Error::Error;
};

// Sealed data that does not open: wrong key or passphrase, or changed bytes.
class InvalidCipherTextError : public Error
{
public:
    using Error::Error;
};

// The text of any error, for diagnostic lines.
[[nodiscard]] inline QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace ledger
