// Boxes shared between processes: a box held by one process cannot be opened or deleted by
// another, and a writer killed at any moment loses no acknowledged write.

#include <gtest/gtest.h>

#ifndef _WIN32

#include "burrow/file_error.h"
#include "burrow_impl.h"
#include "store_test_support.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace burrow {
namespace {

// A forked child; its end of a pipe reports progress line by line.
class Child
{
public:
    template<class F> explicit Child(F &&body)
    {
        int toParent[2];
        int toChild[2];
        EXPECT_EQ(::pipe(toParent), 0);
        EXPECT_EQ(::pipe(toChild), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            int status = 0;
            try {
                body(toParent[1], toChild[0]);
            } catch (...) {
                status = 3;
            }
            ::_exit(status);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        in_ = toParent[0];
        out_ = toChild[1];
    }
    ~Child()
    {
        kill();
        ::close(in_);
        ::close(out_);
    }

    // The next line from the child, or "" at its end.
    std::string readLine()
    {
        std::string line;
        char c;
        while (::read(in_, &c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }
    void tell(const std::string &line)
    {
        (void)!::write(out_, (line + "\n").data(), line.size() + 1);
    }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

void say(int fd, const std::string &line)
{
    (void)!::write(fd, (line + "\n").data(), line.size() + 1);
}

std::string hear(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

class BoxProcessTest : public testing::StoreFolder
{
};

TEST_F(BoxProcessTest, BoxHeldByAnotherProcessCannotBeOpenedOrDeleted)
{
    Child holder([&](int out, int in) {
        BurrowImpl store;
        store.init(home);
        store.openBox("appBox")->put("owner", "child");
        say(out, "holding");
        hear(in); // until told to let go
        store.close();
        say(out, "released");
    });
    ASSERT_EQ(holder.readLine(), "holding");

    BurrowImpl store;
    store.init(home);
    try {
        store.openBox("appBox");
        FAIL() << "opened a box held by another process";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.isLockHeld()) << e.what();
    }
    EXPECT_FALSE(store.isBoxOpen("appBox"));
    EXPECT_THROW(store.deleteBoxFromDisk("appBox"), FileError);
    EXPECT_TRUE(std::filesystem::exists(file("appbox.burrow")));
    EXPECT_TRUE(std::filesystem::exists(file("appbox.lock")));

    holder.tell("go");
    ASSERT_EQ(holder.readLine(), "released");
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(store.openBox("appBox")->get("owner"), BoxValue("child"));
}

TEST_F(BoxProcessTest, LockFileOfAKilledProcessDoesNotBlock)
{
    Child holder([&](int out, int) {
        BurrowImpl store;
        store.init(home);
        store.openBox("b")->put("a", 1);
        say(out, "holding");
        ::pause();
    });
    ASSERT_EQ(holder.readLine(), "holding");
    holder.kill();
    EXPECT_TRUE(std::filesystem::exists(file("b.lock")));

    BurrowImpl store;
    store.init(home);
    EXPECT_EQ(store.openBox("b")->get("a"), BoxValue(1));
}

// A writer killed at random moments: every number it reported as stored is there after the
// next open, with no holes, and at most the one write in flight beyond them.
TEST_F(BoxProcessTest, KilledWriterLosesNoAcknowledgedWrite)
{
    std::mt19937 random(20241217);
    std::int64_t acknowledged = -1;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child writer([&](int out, int) {
            BurrowImpl store;
            store.init(home);
            auto box = store.openBox("stress");
            const BoxValue counter = box->get("n");
            std::int64_t next = counter.isNull() ? 0 : counter.asInt() + 1;
            for (;;) {
                box->put(static_cast<std::uint32_t>(next), next);
                // One key rewritten every time: garbage builds up and compactions run too.
                box->put("n", next);
                say(out, std::to_string(next));
                ++next;
            }
        });
        const int reads = 1 + static_cast<int>(random() % 400);
        for (int i = 0; i < reads; ++i) {
            const std::string line = writer.readLine();
            ASSERT_FALSE(line.empty());
            acknowledged = std::stoll(line);
        }
        writer.kill();
        // What the child reported before it died, also the lines not read yet.
        for (std::string line = writer.readLine(); !line.empty(); line = writer.readLine()) {
            acknowledged = std::stoll(line);
        }

        BurrowImpl store;
        store.init(home);
        ::testing::internal::CaptureStdout();
        auto box = store.openBox("stress");
        ::testing::internal::GetCapturedStdout();
        std::int64_t expected = 0;
        for (const Key &key : box->keys()) {
            if (const auto *number = std::get_if<std::uint32_t>(&key)) {
                ASSERT_EQ(*number, expected) << "hole before " << *number;
                ASSERT_EQ(box->get(key), BoxValue(expected));
                ++expected;
            }
        }
        const std::int64_t highest = expected - 1;
        EXPECT_GE(highest, acknowledged);
        EXPECT_LE(highest, acknowledged + 1);
        box->close();
    }
}

} // namespace
} // namespace burrow

#endif // !_WIN32
