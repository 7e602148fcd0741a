// The Firebase app's hooks for tests: local clients in place of the channel
// ones. Included only by firebase_app.cpp and the tests.
#pragma once

#include "kit/services/firebase_app.h"

namespace app {

// What FirebaseApp::core() and FirebaseApp::functions() answer from now on;
// null: the channel clients again.
void setFirebaseCoreForTesting(std::shared_ptr<plugins::FirebaseCore> core);
void setFirebaseFunctionsForTesting(std::shared_ptr<plugins::CloudFunctions> functions);

} // namespace app
