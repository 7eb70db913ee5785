/*
 * Checks text lookup by English key and the Cocoa-style formatting behind it. A key without a
 * translation is used as the text itself, and arguments are filled in after the lookup.
 */
#include <QXCore/QXLocalizationCenter.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Localized, ATextWithoutTranslationIsItsEnglishKey) {
    EXPECT_EQ(Localized("Default"), "Default");
    EXPECT_EQ(Localized("Finished %li downloads", 3), "Finished 3 downloads");
}

TEST(Localized, UsesTheTableOfTheCurrentLanguage) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Numbered specifiers let a translation swap its arguments: "a", "b" gives "b von a".
    QXLocalizationCenter::shared()->addTable("de", {{"Open", "Öffnen"}, {"%@ of %@", "%2$@ von %1$@"}});
    EXPECT_EQ(Localized("Open"), "Öffnen");
    EXPECT_EQ(Localized("%@ of %@", "a", "b"), "b von a");
    EXPECT_EQ(Localized("Retry"), "Retry");
    unsetenv("LC_ALL");
}

TEST(QXFormat, CocoaSpecifiers) {
    struct Case {
        std::string format;
        std::vector<QXFormatArgument> arguments;
        std::string expected;
    };
    // Specifiers without an argument and unknown ones stay as written. 1.25 is an exact tie and
    // rounds to the even digit, 1.2.
    std::vector<Case> cases = {
        {"%@ and %@", {std::string("x"), std::string("y")}, "x and y"},
        {"%li of %lu (%d%%)", {std::int64_t{2}, std::int64_t{5}, std::int64_t{40}}, "2 of 5 (40%)"},
        {"%.1f MB", {1.25}, "1.2 MB"},
        {"%2$@-%1$@", {std::string("a"), std::string("b")}, "b-a"},
        {"missing %@", {}, "missing %@"},
        {"trailing %", {}, "trailing %"},
        {"%x stays", {std::int64_t{1}}, "%x stays"},
        {"%@", {std::int64_t{12}}, "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QXFormat(c.format, c.arguments), c.expected) << c.format;
}
