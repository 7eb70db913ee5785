/*
 * Checks that the power-management calls suspend the machine by running the `systemctl` found on
 * PATH, and that they refuse without one. A small shell script takes that name and logs its
 * arguments for the test to read. PATH belongs to the whole process, so the fixture saves it
 * before each test and puts it back afterwards.
 */
#include <IOKit/IOPMLib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class PowerManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::getenv("TAVRO_HOME");
        if (const char* path = std::getenv("PATH"))
            savedPath = path;
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    // A `systemctl` that writes its arguments to a file, first on PATH.
    std::string installRecordingServiceManager() {
        auto bin = home + "/bin";
        ::mkdir(bin.c_str(), 0700);
        auto script = bin + "/systemctl";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << home << "/systemctl.log'\n";
        ::chmod(script.c_str(), 0700);
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
        return home + "/systemctl.log";
    }

    std::string home;
    std::string savedPath;
};

std::string waitForFile(const std::string& path) {
    // Polls up to 500 times, 10 ms apart, so for about five seconds: the script may write after
    // the call has returned. An empty file counts as not written yet.
    for (int i = 0; i < 500; ++i) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        if (!text.str().empty())
            return text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST_F(PowerManagementTest, SleepRunsTheServiceManagerOnPathWithFixedArguments) {
    auto log = installRecordingServiceManager();
    auto connection = IOPMFindPowerManagement(kIOMainPortDefault);
    ASSERT_NE(connection, 0u);
    EXPECT_EQ(IOPMSleepSystem(connection), kIOReturnSuccess);
    EXPECT_EQ(IOServiceClose(connection), kIOReturnSuccess);
    EXPECT_EQ(waitForFile(log), "suspend\n");
    // A closed connection takes no more requests.
    EXPECT_EQ(IOPMSleepSystem(connection), kIOReturnNotOpen);
    EXPECT_EQ(IOServiceClose(connection), kIOReturnNotOpen);
}

TEST_F(PowerManagementTest, WithoutAServiceManagerThereIsNoConnection) {
    setenv("PATH", (home + "/nothing-here").c_str(), 1);
    EXPECT_EQ(IOPMFindPowerManagement(kIOMainPortDefault), 0u);
    EXPECT_EQ(IOPMSleepSystem(0), kIOReturnNotOpen);
}

} // namespace
