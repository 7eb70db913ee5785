// The main function of every test executable: each test gets a fresh TAVRO_HOME, so
// settings, queues and sockets of one test never leak into another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        char pattern[] = "/tmp/tavro-test-XXXXXX";
        char* dir = mkdtemp(pattern);
        if (!dir)
            std::abort();
        _home = dir;
        setenv("TAVRO_HOME", dir, 1);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (_home.empty())
            return;
        bool keep = std::getenv("TAVRO_KEEP_TEST_HOME") != nullptr;
        if (keep || info.result()->Failed())
            std::fprintf(stderr, "TAVRO_HOME of this test: %s\n", _home.c_str());
        if (!keep) {
            std::error_code ignored;
            std::filesystem::remove_all(_home, ignored);
        }
        _home.clear();
    }
    std::string _home;
};

} // namespace

int main(int argc, char** argv) {
    // Tests reach only servers they start on this machine: any other host goes to a proxy
    // that is not there, and fails at once (libcurl honours these; child processes inherit them).
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
    return RUN_ALL_TESTS();
}
