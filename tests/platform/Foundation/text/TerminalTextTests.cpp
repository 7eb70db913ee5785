// Text from outside (page titles, links) on its way to a terminal: nothing in it may move
// the cursor, retitle the terminal or forge what follows.
#include <Foundation/Log.h>
#include <Foundation/TerminalText.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

TEST(TerminalText, ControlCharactersAndBrokenUTF8AreReplaced) {
    struct Case {
        std::string text;
        bool keepLineBreaks;
        std::string printable;
    };
    for (const auto& c : std::vector<Case>{
             {"Clip \x1b]0;owned\x07 end", false, "Clip \uFFFD]0;owned\uFFFD end"},
             {"a\x7f"
              "b\xc2\x9b"
              "2J",
              false, "a\uFFFDb\uFFFD2J"}, // DEL and C1 CSI
             {"line\r\nnext\tcol", false, "line  next col"},
             {"line\r\nnext\tcol", true, "line \nnext\tcol"},
             {"caf\xc3\xa9 \xe6\x97\xa5 \xff", false,
              "caf\xc3\xa9 \xe6\x97\xa5 \uFFFD"}, // é, 日, a stray byte
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::terminalPrintable(c.text, c.keepLineBreaks), c.printable);
    }
}

TEST(TerminalText, TheStandardLogWritesNoEscapeSequence) {
    std::string path = std::string(std::getenv("TAVRO_HOME")) + "/stderr.txt";
    int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    platform::setLogSink(nullptr); // the standard sink
    platform::log("f", "file.cpp", 1, "Downloading \x1b]0;owned\x07 \x1b[2J");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(in);
    char buffer[512] = {};
    std::string written(buffer, std::fread(buffer, 1, sizeof buffer - 1, in));
    std::fclose(in);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    EXPECT_EQ(written.find('\x07'), std::string::npos) << written;
    EXPECT_NE(written.find("Downloading \uFFFD]0;owned\uFFFD \uFFFD[2J\n"), std::string::npos) << written;
}

} // namespace
