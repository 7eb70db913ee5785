/*
 * Checks the typed preferences store: fallbacks, type checks, JSON encoding, change notices and
 * persistence. Most tests use the shared store, each with its own keys, so stored values do not
 * disturb one another. What reached the disk is read through a second store opened on the same
 * domain.
 */
#include <QXCore/QXPreferences.h>

#include <Foundation/NSError.h>
#include <Foundation/UserDefaults.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
void to_json(JSON& j, const Point& p) { j = JSON{{"x", p.x}, {"y", p.y}}; }
void from_json(const JSON& j, Point& p) {
    // at() throws when a member is missing, so {"x": 1} cannot become a Point with y left at 0.
    p.x = j.at("x").get<int>();
    p.y = j.at("y").get<int>();
}

// A fresh store over the same file, as the next launch of the program would read it.
std::shared_ptr<QXPreferences> reopenedStore() {
    return std::make_shared<QXPreferences>(std::make_shared<UserDefaults>(UserDefaults::standard()->domain()));
}

} // namespace

TEST(QXPreferences, ReadsFallBackToTheCallersDefaultUntilSomethingIsStored) {
    auto store = QXPreferences::shared();
    EXPECT_TRUE(store->boolean("QXSomeFlag", true));
    EXPECT_FALSE(store->boolean("QXSomeFlag", false));
    EXPECT_EQ(store->integer("QXSomeNumber", 42), 42);
    EXPECT_FALSE(store->value<std::string>("QXSomeText"));

    store->setBoolean(false, "QXSomeFlag");
    store->setInteger(-7, "QXSomeNumber");
    // The fallback is the opposite of the stored value, so a stored false is told apart from a
    // missing one.
    EXPECT_FALSE(store->boolean("QXSomeFlag", true));
    EXPECT_EQ(store->integer("QXSomeNumber", 42), -7);
}

TEST(QXPreferences, ValueIsTypedAndAbsentForOtherTypes) {
    auto store = QXPreferences::shared();
    store->setValue(PropertyListValue("text"), "QXText");
    store->setValue(PropertyListValue(Date{1234.5}), "QXDate");

    EXPECT_EQ(store->value<std::string>("QXText"), "text");
    EXPECT_FALSE(store->value<Date>("QXText"));
    EXPECT_EQ(store->value<Date>("QXDate"), Date{1234.5});
    EXPECT_FALSE(store->value<std::string>("QXDate"));
    // A text is no Boolean: the caller's default holds.
    EXPECT_TRUE(store->boolean("QXText", true));

    // Storing nullopt removes the key.
    store->setValue(std::nullopt, "QXText");
    EXPECT_FALSE(store->value<std::string>("QXText"));
}

TEST(QXPreferences, EncodedValuesRoundTripAndUndecodableOnesReadAsNothing) {
    auto store = QXPreferences::shared();
    EXPECT_FALSE(store->decode<Point>("QXPoint"));

    store->encode(Point{3, -4}, "QXPoint");
    EXPECT_EQ(store->decode<Point>("QXPoint"), (Point{3, -4}));

    // Three ways to fail: JSON without y, data that is not JSON, and a number where data is
    // expected. Each reads as nothing and does not throw.
    store->setValue(PropertyListValue(dataFromString("{\"x\": 1}")), "QXPoint");
    EXPECT_FALSE(store->decode<Point>("QXPoint"));
    store->setValue(PropertyListValue(dataFromString("not json")), "QXPoint");
    EXPECT_FALSE(store->decode<Point>("QXPoint"));
    store->setValue(PropertyListValue(17), "QXPoint");
    EXPECT_FALSE(store->decode<Point>("QXPoint"));
}

TEST(QXPreferences, EncodingAValueThatHasNoJSONFormThrows) {
    auto store = QXPreferences::shared();
    // JSON text has to be valid UTF-8, which these bytes are not. The error comes before anything
    // is stored, as the next line checks.
    EXPECT_THROW(store->encode(std::string("\xff\xfe broken UTF-8"), "QXBroken"), NSError);
    EXPECT_FALSE(store->value<Data>("QXBroken"));
}

TEST(QXPreferences, PerformRunsAtOnceAndLeavesTheValuesOnDisk) {
    bool ran = false;
    QXPreferences::shared()->perform([&](QXPreferences& store) {
        store.setBoolean(true, "QXInside");
        store.encode(Point{1, 2}, "QXInsidePoint");
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXInside", false));

    // Read through a new store, so the values must have been written out by the time perform()
    // returned.
    auto reopened = reopenedStore();
    EXPECT_TRUE(reopened->boolean("QXInside", false));
    EXPECT_EQ(reopened->decode<Point>("QXInsidePoint"), (Point{1, 2}));
}

TEST(QXPreferences, AStoredValueSurvivesARestartOfTheProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QXPreferences::shared()->setInteger(99, "QXWrittenByAnotherLaunch");
        // _exit() skips exit handlers and destructors, so the value has to be on disk without any
        // cleanup at the end of the process. The status tells the parent whether the child could
        // read its own value back.
        _exit(QXPreferences::shared()->integer("QXWrittenByAnotherLaunch", 0) == 99 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // A new store is opened because the child's write happened in another process, outside this
    // one's memory.
    EXPECT_EQ(reopenedStore()->integer("QXWrittenByAnotherLaunch", 0), 99);
}

TEST(QXPreferences, ChangeObservationFiresOnRealChangesWhileSubscribed) {
    auto store = QXPreferences::shared();
    std::vector<std::string> changed;
    // The subscription lasts as long as the token is held.
    auto token = store->changeObservation().subscribe([&](const QXPreferences::Key& key) { changed.push_back(key.rawValue); });

    store->setBoolean(true, "QXA");
    store->setBoolean(true, "QXA"); // same value: no change
    store->setInteger(2, "QXB");
    store->setValue(std::nullopt, "QXA");
    // Removing a key that was never set changes nothing, so the list holds just the first QXA, QXB
    // and the removal of QXA.
    store->setValue(std::nullopt, "QXNeverSet");
    EXPECT_EQ(changed, (std::vector<std::string>{"QXA", "QXB", "QXA"}));

    // After the token is given up, the change of QXB from 2 to 3 is no longer reported.
    token.reset();
    store->setInteger(3, "QXB");
    EXPECT_EQ(changed.size(), 3u);
}
