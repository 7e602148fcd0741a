// The program's test seams as the app receives them: the program reads its
// test variables and passes them on as entry arguments (host/common/
// test_seams.h); the app's libraries never read their environment for a test.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct TestSeams
{
    // Where the start-up holds for a signal test (ledger/store/
    // holds_for_testing.h): "open" (right after "appBox" opens) or "load"
    // (in the store's read of the stored list); empty: nowhere.
    QString holdPoint;
    // Over 0: every save of the store waits this long first, and the store
    // is made at the start rather than when a page first asks for it.
    int saveDelayMs = 0;

    // From "--hold-for-testing=<point>" and "--save-delay-ms-for-testing=<ms>";
    // every other argument is left alone.
    [[nodiscard]] static TestSeams fromEntryArguments(const QStringList &arguments);
};

} // namespace app
