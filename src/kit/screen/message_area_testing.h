// The message area's hook for tests; included only by message_area.cpp and
// the tests.
#pragma once

#include "kit/screen/message_area.h"

namespace app {

// How long each message shows from now on, in milliseconds.
void setDisplayMsForTesting(MessageArea &area, int ms);

} // namespace app
