// burrow-tool's store commands run as separate processes: a compaction that dies at each of its
// steps, and a box held by another process.

#include <gtest/gtest.h>

#ifndef _WIN32

#include "backend/stop_points.h"
#include "store_test_support.h"
#include "tool_runner.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace burrow {
namespace {

testing::ToolResult tool(const std::string &args)
{
    return testing::runTool(args);
}

// Each test parameter is the name of one compaction step at which the tool can be told to stop.
class StoreToolTest : public testing::StoreFolder,
                      public ::testing::WithParamInterface<std::string_view>
{
protected:
    // Quoted because runTool() hands its arguments to a shell, which would split a path at a
    // space.
    std::string dir() const { return "'" + home.string() + "'"; }
};

TEST_P(StoreToolTest, CompactionDyingAtAnyStepLosesNothing)
{
    const std::string point(GetParam());
    // Each of the ten keys is written three times, k3 as v3, v13 and v23, so compaction has twenty
    // outdated entries to drop and v23 must survive.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(
            tool("put " + dir() + " box k" + std::to_string(i % 10) + " v" + std::to_string(i))
                .code,
            0);
    }
    // Exit code 3 tells the requested stop from an ordinary failure, which gives 1.
    const auto stopped = tool("compact " + dir() + " box --stop-at " + point);
    EXPECT_EQ(stopped.code, 3) << stopped.out;
    EXPECT_EQ(stopped.out, "stopped at " + point + "\n");

    // A fresh process opens whatever the stopped one left. After these reads the box.burrowc file
    // must be gone as well.
    const auto keys = tool("keys " + dir() + " box");
    EXPECT_EQ(keys.code, 0);
    EXPECT_EQ(keys.out, "k0\nk1\nk2\nk3\nk4\nk5\nk6\nk7\nk8\nk9\n");
    EXPECT_EQ(tool("get " + dir() + " box k3").out, "v23\n");
    EXPECT_FALSE(std::filesystem::exists(file("box.burrowc")));
}

// The cases come from the list of stop points itself, so a step added there is tested without a
// change here.
INSTANTIATE_TEST_SUITE_P(EveryStep, StoreToolTest,
                         ::testing::ValuesIn(internal::kCompactionStopPoints),
                         [](const auto &info) {
                             std::string name(info.param);
                             for (char &c : name) {
                                 // GoogleTest does not accept hyphens in test names.
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

class HeldBoxToolTest : public testing::StoreFolder
{
};

TEST_F(HeldBoxToolTest, PutAndDeleteFromAnotherProcessFail)
{
    const std::string dir = "'" + home.string() + "'";
    // Has to finish before the holder starts, since a put fails while another process holds the
    // box.
    ASSERT_EQ(tool("put " + dir + " appBox a 1").code, 0);

    // burrow-tool hold in a child whose id we keep, its output on a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Built before the fork, so the child only makes plain system calls until it becomes the tool.
    const std::string program = testing::toolPath();
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(program.c_str(), program.c_str(), "hold", home.c_str(), "appBox", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    // Waiting for the holder's line ensures it has the box before the next commands run. The
    // parent closed its own write end, so if the child dies early, read() returns 0 and the loop
    // ends.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    EXPECT_EQ(line, "holding appbox");

    EXPECT_EQ(tool("put " + dir + " appBox b 2").code, 1);
    EXPECT_EQ(tool("delete " + dir + " appBox").code, 1);
    // The refused delete must leave both files in place. Their names are in lower case although
    // the box was given as appBox.
    EXPECT_TRUE(std::filesystem::exists(file("appbox.burrow")));
    EXPECT_TRUE(std::filesystem::exists(file("appbox.lock")));

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(fds[0]);
    // The holder was killed with no chance to clean up, yet its hold must end with it and the
    // stored value must remain.
    EXPECT_EQ(tool("get " + dir + " appBox a").out, "1\n");
    EXPECT_EQ(tool("delete " + dir + " appBox").code, 0);
    EXPECT_FALSE(std::filesystem::exists(file("appbox.burrow")));
}

} // namespace
} // namespace burrow

#endif // !_WIN32
