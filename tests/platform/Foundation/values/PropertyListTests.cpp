#include <Foundation/JSON.h>
#include <Foundation/NSError.h>
#include <Foundation/PropertyList.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show the tree as XML, with dates to the microsecond.
void PrintTo(const PropertyListValue& value, std::ostream* os) {
    if (auto date = value.dateValue()) {
        *os << "Date(" << std::to_string(date->timeIntervalSinceReferenceDate) << ")";
    } else if (auto array = value.arrayValue()) {
        *os << "[";
        for (const auto& item : *array) {
            PrintTo(item, os);
            *os << ", ";
        }
        *os << "]";
    } else {
        *os << stringFromData(PropertyListSerialization::data(value));
    }
}

namespace {

using Format = PropertyListSerialization::PropertyListFormat;

PropertyListValue sampleTree() {
    return PropertyListValue::Dictionary{
        {"flag", true},
        {"off", false},
        {"count", 42},
        {"negative", -7},
        {"big", 9007199254740993LL},
        {"min", static_cast<long long>(INT64_MIN)},
        {"ratio", 0.1},
        {"name", "Tavro — загрузки 動画 🎬"},
        {"empty", ""},
        {"when", Date{800000000.0}},
        {"before2001", Date{-86400.0}},
        {"bytes", Data{0x00, 0xff, 0x10, 0x00}},
        {"list",
         PropertyListValue::Array{1, "two", PropertyListValue::Array{}, PropertyListValue::Dictionary{}}},
        {"nested", PropertyListValue::Dictionary{{"inner", PropertyListValue::Dictionary{{"deep", 3.5}}}}},
    };
}

TEST(PropertyListSerialization, RoundTripsEveryTypeInBothFormats) {
    for (auto format : {Format::xml, Format::binary}) {
        auto data = PropertyListSerialization::data(sampleTree(), format);
        Format read = format == Format::xml ? Format::binary : Format::xml;
        EXPECT_EQ(PropertyListSerialization::propertyList(data, &read), sampleTree());
        EXPECT_EQ(read, format);
    }
}

TEST(PropertyListSerialization, KeepsFractionalSecondsInBinary) {
    PropertyListValue value = PropertyListValue::Array{Date{800000000.25}, Date{-1.5}, Date{0.5}};
    auto data = PropertyListSerialization::data(value, Format::binary);
    EXPECT_EQ(PropertyListSerialization::propertyList(data), value);
}

TEST(PropertyListSerialization, ReadsHandWrittenXML) {
    auto data = dataFromString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Date</key><date>2026-12-21T09:05:29Z</date>
  <key>Int</key><integer>-12</integer>
  <key>Real</key><real>2.5</real>
  <key>Yes</key><true/>
  <key>Data</key><data>AAEC</data>
</dict></plist>)");
    auto value = PropertyListSerialization::propertyList(data);
    const auto& d = *value.dictionaryValue();
    EXPECT_EQ(d.at("Date").dateValue()->iso8601String(), "2026-12-21T09:05:29.000Z");
    EXPECT_EQ(d.at("Int").integerValue(), -12);
    EXPECT_EQ(d.at("Real").doubleValue(), 2.5);
    EXPECT_EQ(d.at("Yes").boolValue(), true);
    EXPECT_EQ(*d.at("Data").dataValue(), (Data{0, 1, 2}));
}

TEST(PropertyListSerialization, RejectsDataThatIsNoPropertyList) {
    auto xml = PropertyListSerialization::data(sampleTree(), Format::xml);
    auto binary = PropertyListSerialization::data(sampleTree(), Format::binary);
    std::vector<std::pair<const char*, Data>> cases = {
        {"empty", Data{}},
        {"whitespace", dataFromString("  \n ")},
        {"text", dataFromString("hello, world")},
        {"json", dataFromString(R"({"a": 1})")},
        {"truncated xml", Data(xml.begin(), xml.begin() + static_cast<long>(xml.size() / 2))},
        {"truncated binary", Data(binary.begin(), binary.begin() + static_cast<long>(binary.size() / 2))},
        {"binary header only", dataFromString("bplist00")},
        {"unclosed tag", dataFromString("<plist><dict><key>a</key><string>b</dict></plist>")},
        {"garbage bytes", Data{0xff, 0xfe, 0x00, 0x01, 0x80, 0x7f, 0x3c, 0x00, 0x12}},
        {"NUL inside xml text", dataFromString(std::string_view("<plist><string>a\0b</string></plist>", 35))},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        try {
            PropertyListSerialization::propertyList(data);
            ADD_FAILURE() << "no error";
        } catch (const NSError& error) {
            EXPECT_EQ(error.domain(), NSError::CocoaErrorDomain);
            EXPECT_EQ(error.code(), 3840);
            EXPECT_NE(error.localizedDescription().find("isn’t in the correct format"), std::string::npos);
        }
    }
}

// Every cut and every flipped byte of a valid file either reads or throws NSError.
TEST(PropertyListSerialization, SurvivesEveryTruncationAndFlippedByte) {
    for (auto format : {Format::xml, Format::binary}) {
        auto valid = PropertyListSerialization::data(sampleTree(), format);
        std::size_t end = valid.size(); // a cut into the trailing newline leaves the file whole
        while (valid[end - 1] == '\n')
            --end;
        for (std::size_t i = 0; i < valid.size(); ++i) {
            Data cut(valid.begin(), valid.begin() + static_cast<long>(i));
            if (i < end) {
                EXPECT_THROW(PropertyListSerialization::propertyList(cut), NSError) << i;
            }
            Data flipped = valid;
            flipped[i] ^= 0xff;
            try {
                PropertyListSerialization::propertyList(flipped);
            } catch (const NSError&) {
            }
        }
    }
}

// A date that is no number (its seconds and fraction come out of range) still reads.
TEST(PropertyListSerialization, ReadsADateThatIsNoNumber) {
    Data data = dataFromString("bplist00");
    data.insert(data.end(), {0x33, 0x7f, 0xf8, 0, 0, 0, 0, 0, 0, 0x08}); // the date, then the offset table
    const Data trailer{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
    data.insert(data.end(), trailer.begin(), trailer.end());
    EXPECT_TRUE(PropertyListSerialization::propertyList(data).dateValue());
}

TEST(PropertyListValue, BridgesTypedReads) {
    struct Case {
        PropertyListValue value;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
    };
    std::vector<Case> cases = {
        {true, true, 1, 1.0},
        {0, false, 0, 0.0},
        {5, true, 5, 5.0},
        {-2.9, true, -2, -2.9},
        {"YES", true, std::nullopt, std::nullopt},
        {"true", true, std::nullopt, std::nullopt},
        {"no", false, std::nullopt, std::nullopt},
        {" 12 ", true, 12, 12.0},
        {"3.75", true, 3, 3.75},
        {"0", false, 0, 0.0},
        {"12abc", std::nullopt, std::nullopt, std::nullopt},
        {Data{1}, std::nullopt, std::nullopt, std::nullopt},
        {Date{1}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].value.boolValue(), cases[i].boolean);
        EXPECT_EQ(cases[i].value.integerValue(), cases[i].integer);
        EXPECT_EQ(cases[i].value.doubleValue(), cases[i].real);
    }
}

TEST(JSON, ConvertsToAndFromPropertyLists) {
    PropertyListValue tree = PropertyListValue::Dictionary{{"a", PropertyListValue::Array{1, 2.5, true, "x"}},
                                                           {"b", PropertyListValue::Dictionary{{"c", "d"}}}};
    EXPECT_EQ(propertyListFromJSON(jsonFromPropertyList(tree)), tree);

    auto json =
        jsonFromPropertyList(PropertyListValue::Dictionary{{"data", Data{'h', 'i', '!'}}, {"date", Date{0}}});
    EXPECT_EQ(json["data"], "aGkh");
    EXPECT_EQ(json["date"], "2001-01-01T00:00:00.000Z");

    auto parsed = JSONSerialization::jsonObject(dataFromString(R"({"k": null, "l": [1, null, 2]})"));
    EXPECT_EQ(propertyListFromJSON(parsed),
              PropertyListValue(PropertyListValue::Dictionary{{"l", PropertyListValue::Array{1, 2}}}));
    EXPECT_THROW(JSONSerialization::jsonObject(dataFromString("{\"a\": ")), NSError);
}

} // namespace
