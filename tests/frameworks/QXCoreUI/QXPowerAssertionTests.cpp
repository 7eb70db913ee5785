/*
 * Checks how long a power assertion lasts: from make until stop is called or its last owner lets
 * go. The list of active names is shared by the process and is the means of observing this, so
 * assertions left over from elsewhere would disturb the comparisons.
 */
#include <QXCoreUI/QXPowerAssertion.h>

#include <gtest/gtest.h>

namespace {

TEST(QXPowerAssertion, IsHeldFromItsCreationUntilStoppedOrReleased) {
    using Names = std::vector<std::string>;
    auto first = QXPowerAssertion::make("QXDownloadInProgress: one", 0);
    ASSERT_TRUE(first);
    auto download = std::make_shared<int>(1);
    first->setWeakAssociatedObject(download);
    {
        // The block is the sole owner of the second assertion, so leaving it ends the assertion
        // without a call to stop.
        auto second = QXPowerAssertion::make("QXDownloadInProgress: two", 0);
        EXPECT_EQ(QXPowerAssertion::activeAssertionNames(),
                  (Names{"QXDownloadInProgress: one", "QXDownloadInProgress: two"}));
    }
    EXPECT_EQ(QXPowerAssertion::activeAssertionNames(), (Names{"QXDownloadInProgress: one"}));
    EXPECT_EQ(first->weakAssociatedObject(), download);
    download.reset();
    EXPECT_FALSE(first->weakAssociatedObject()); // held weakly
    first->stop();
    // A repeated stop changes nothing.
    first->stop();
    EXPECT_FALSE(first->isActive());
    // The first object still exists here, so the empty list is the result of stop and not of its
    // release.
    EXPECT_TRUE(QXPowerAssertion::activeAssertionNames().empty());
}

} // namespace
