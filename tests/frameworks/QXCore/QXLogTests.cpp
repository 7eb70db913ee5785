/*
 * Checks what QXLog passes to the log sink and when it builds the message. The fixture puts a
 * recording sink in place of the current one, and each test reads back the lines it collected.
 */
#include <QXCore/QXLog.h>

#include <Foundation/Log.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

struct Line {
    std::string function, file, message;
    int line;
};

class Recorder : public platform::LogSink {
public:
    void write(std::string_view function, std::string_view file, int line, std::string_view message) override {
        // The views are copied into strings, because they need not outlive the call.
        lines.push_back({std::string(function), std::string(file), std::string(message), line});
    }
    std::vector<Line> lines;
};

struct QXLogTest : ::testing::Test {
    void SetUp() override {
        previous = platform::currentLogSink();
        platform::setLogSink(recorder);
    }
    // The sink and the enabled flag are shared by the whole process, so both are restored even if
    // a test stops halfway.
    void TearDown() override {
        platform::setLogSink(previous);
        QXLogger::setEnabled(true);
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<platform::LogSink> previous;
};

} // namespace

TEST_F(QXLogTest, ALineCarriesItsFunctionFileAndLine) {
    // Has to stay directly above the QXLog call, whose line it predicts.
    int expectedLine = __LINE__ + 1;
    QXLog("Received {} links from {}", 3, "the dock");
    ASSERT_EQ(recorder->lines.size(), 1u);
    EXPECT_EQ(recorder->lines[0].message, "Received 3 links from the dock");
    // TestBody is the method that GoogleTest generates around a test.
    EXPECT_EQ(recorder->lines[0].function, "TestBody");
    EXPECT_NE(recorder->lines[0].file.find("QXLogTests.cpp"), std::string::npos);
    EXPECT_EQ(recorder->lines[0].line, expectedLine);
}

TEST_F(QXLogTest, TheMessageIsBuiltOnlyWhenTheLineIsWritten) {
    int built = 0;
    auto describe = [&] {
        ++built;
        return std::string("costly description");
    };
    QXLogger::setEnabled(false);
    // The callable itself is passed, not its result, so a disabled logger never runs it.
    QXLog(describe);
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(recorder->lines.empty());

    QXLogger::setEnabled(true);
    QXLog(describe);
    EXPECT_EQ(built, 1);
    ASSERT_EQ(recorder->lines.size(), 1u);
    EXPECT_EQ(recorder->lines[0].message, "costly description");
}

TEST_F(QXLogTest, PlainTextWithBracesIsWrittenAsItStands) {
    QXLog("a {literal} text");
    ASSERT_EQ(recorder->lines.size(), 1u);
    EXPECT_EQ(recorder->lines[0].message, "a {literal} text");
}

TEST_F(QXLogTest, WrappingBreaksAtWordsAndIndents) {
    // With a width of 9, "one two" fits, but adding "three" makes 13 characters, and "three four"
    // makes 10.
    QXLogger::write("f", "file.cpp", 1, "one two three four", 9, 1);
    ASSERT_EQ(recorder->lines.size(), 1u);
    EXPECT_EQ(recorder->lines[0].message, "\tone two\n\tthree\n\tfour");
}
