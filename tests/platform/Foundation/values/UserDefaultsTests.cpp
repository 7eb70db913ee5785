#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <Foundation/PropertyList.h>
#include <Foundation/UserDefaults.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

const char* parentHomeVariable = "TAVRO_TEST_PARENT_HOME";

std::string home() {
    return std::getenv("TAVRO_HOME");
}

std::vector<std::string> preferenceFiles() {
    return FileManager::defaultManager()->contentsOfDirectory(platform::Paths::preferencesDirectory());
}

// Runs one test of this executable in a child process; true when it passed.
bool runInChildProcess(const std::string& testName) {
    std::string filter = "--gtest_filter=" + testName;
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    setenv(parentHomeVariable, home().c_str(), 1);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
    unsetenv(parentHomeVariable);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UserDefaults, StoredValueSurvivesANewProcess) {
    UserDefaults::standard()->set(PropertyListValue::Dictionary{{"url", "https://example.com/ü"}}, "Nested");
    UserDefaults::standard()->set(12, "QXCount");
    ASSERT_TRUE(runInChildProcess("UserDefaultsChild.ReadsWhatTheParentStored"));
    // The child answers through the same file, read here by a fresh domain object.
    EXPECT_TRUE(UserDefaults(UserDefaults::standard()->domain()).boolForKey("ChildSawValues"));
}

// Runs only as the child of the test above.
TEST(UserDefaultsChild, ReadsWhatTheParentStored) {
    const char* parentHome = std::getenv(parentHomeVariable);
    if (!parentHome)
        GTEST_SKIP() << "run by StoredValueSurvivesANewProcess";
    setenv("TAVRO_HOME", parentHome, 1);
    auto defaults = UserDefaults::standard();
    EXPECT_EQ(defaults->domain(), "com.quarnby.Tavro-4");
    EXPECT_EQ(defaults->integerForKey("QXCount"), 12);
    EXPECT_EQ(defaults->object("Nested"),
              PropertyListValue(PropertyListValue::Dictionary{{"url", "https://example.com/ü"}}));
    if (!HasFailure())
        defaults->set(true, "ChildSawValues");
}

TEST(UserDefaults, WritesOneXMLFilePerDomainAndNoTemporaryFiles) {
    auto standard = UserDefaults::standard();
    auto suite = UserDefaults::suite("group.com.quarnby.Tavro.shared");
    ASSERT_TRUE(suite);
    EXPECT_EQ(UserDefaults::suite("group.com.quarnby.Tavro.shared"), suite);
    standard->set("a", "Key");
    suite->set("b", "Key");
    standard->removeObject("Missing");
    EXPECT_EQ(preferenceFiles(),
              (std::vector<std::string>{"com.quarnby.Tavro-4.plist", "group.com.quarnby.Tavro.shared.plist"}));

    auto data = FileManager::defaultManager()->contents(suite->filePath());
    ASSERT_TRUE(data);
    EXPECT_EQ(stringFromData(*data).rfind("<?xml", 0), 0u);
    PropertyListSerialization::PropertyListFormat format{};
    EXPECT_EQ(PropertyListSerialization::propertyList(*data, &format),
              PropertyListValue(PropertyListValue::Dictionary{{"Key", "b"}}));
    EXPECT_EQ(format, PropertyListSerialization::PropertyListFormat::xml);

    standard->removeObject("Key");
    EXPECT_EQ(UserDefaults(standard->domain()).dictionaryRepresentation(), PropertyListValue::Dictionary{});
}

TEST(UserDefaults, RejectsReservedSuiteNames) {
    for (const char* name : {"", "NSGlobalDomain", "..", "a/b"})
        EXPECT_FALSE(UserDefaults::suite(name)) << name;
}

TEST(UserDefaults, AChangedHomeGivesFreshDomains) {
    auto first = UserDefaults::standard();
    first->set(true, "Flag");
    std::string other = home() + "/other";
    setenv("TAVRO_HOME", other.c_str(), 1);
    auto second = UserDefaults::standard();
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->object("Flag"));
    EXPECT_EQ(second->filePath(), other + "/config/Preferences/com.quarnby.Tavro-4.plist");
}

TEST(UserDefaults, MovesACorruptFileAsideAndNeverOverwritesIt) {
    auto log = platform::testing::RecordingLogSink::install();
    std::vector<std::pair<const char*, std::string>> cases = {
        {"garbage", "this is not a property list"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key><str"},
        {"array root", "<plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        std::string domain = std::string("test.corrupt.") + name;
        std::replace(domain.begin(), domain.end(), ' ', '-');
        std::string path = platform::Paths::preferencesDirectory() + "/" + domain + ".plist";
        ASSERT_TRUE(FileManager::defaultManager()->createFile(path, dataFromString(content)));

        auto defaults = UserDefaults::suite(domain);
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        defaults->set("fresh", "Key");

        std::string aside;
        for (const auto& file : preferenceFiles())
            if (file.starts_with(domain + ".plist.corrupt-"))
                aside = platform::Paths::preferencesDirectory() + "/" + file;
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(stringFromData(*FileManager::defaultManager()->contents(aside)), content);
        EXPECT_TRUE(log->contains({path, aside}));
        EXPECT_EQ(UserDefaults(domain).stringForKey("Key"), "fresh");
    }
}

TEST(UserDefaults, TypedReadsBridgeLikeFoundation) {
    auto d = UserDefaults::standard();
    d->set("YES", "StringYes");
    d->set(3.9, "Real");
    d->set("42", "NumericString");
    d->set(Data{1, 2}, "Bytes");
    EXPECT_TRUE(d->boolForKey("StringYes"));
    EXPECT_FALSE(d->boolForKey("Missing"));
    EXPECT_EQ(d->integerForKey("Real"), 3);
    EXPECT_EQ(d->integerForKey("NumericString"), 42);
    EXPECT_EQ(d->integerForKey("Bytes"), 0);
    EXPECT_EQ(d->stringForKey("NumericString"), "42");
    EXPECT_EQ(d->stringForKey("Real"), "3.9");
    EXPECT_EQ(d->stringForKey("Bytes"), std::nullopt);
    EXPECT_EQ(d->dataForKey("Bytes"), (Data{1, 2}));
    EXPECT_TRUE(d->synchronize());
}

TEST(UserDefaults, ConcurrentWritersKeepEveryKey) {
    auto d = UserDefaults::suite("test.concurrent");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([d, t] {
            for (int i = 0; i < 10; ++i)
                d->set(i, "k" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(UserDefaults("test.concurrent").dictionaryRepresentation().size(), 40u);
    EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"test.concurrent.plist"});
}

} // namespace
