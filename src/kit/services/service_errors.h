// The error a service throws for the user to read, and the one text form of
// any error that views and services show.
#pragma once

#include "ledger/util/errors.h"

#include <QString>
#include <exception>

namespace app {

// An error made with a message; its text form is "Exception: " + message.
class Exception : public ledger::Error
{
public:
    using ledger::Error::Error;
};

// How an error reads when shown: "Exception: <message>" for errors made with
// a message, "[service/code] message" for Firebase errors,
// "PlatformException(code, message)" for platform errors, what() otherwise.
[[nodiscard]] QString errorTextForm(const std::exception &error);
[[nodiscard]] QString errorTextForm(const std::exception_ptr &error);

} // namespace app
