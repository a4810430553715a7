#include "backends/linux/accessibility/process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovik {
namespace {

TEST(ProcessInfo, ARunningProcessIsRunningAndAZombieIsNot) {
    EXPECT_TRUE(processRunning(getpid()));
    EXPECT_EQ(processExecutableName(getpid()), "unit_linux_accessibility");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Not reaped yet: a zombie until waitpid.
    for (int i = 0; i < 200 && processRunning(child); ++i) usleep(5000);
    EXPECT_FALSE(processRunning(child));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(processRunning(child));
    EXPECT_FALSE(processRunning(0));
    EXPECT_EQ(processExecutableName(-1), "");
}

}  // namespace
}  // namespace tovik
