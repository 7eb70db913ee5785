/*
 * Checks that the shared provider takes its answer from the installed update channel. The first
 * check must run before install, since it covers the provider without a test channel.
 */
#include <Renovo/ZRUpdateProvider.h>

#include <testing/TestUpdateChannel.h>

#include <gtest/gtest.h>

TEST(ZRUpdateProviderTest, NoUpdateIsInProgressUnlessTheChannelSaysSo) {
    EXPECT_FALSE(ZRUpdateProvider::shared()->isCurrentlyDownloadingOrInstallingUpdate());
    auto channel = frameworks::testing::TestUpdateChannel::install();
    channel->setDownloadingOrInstallingUpdate(true);
    EXPECT_TRUE(ZRUpdateProvider::shared()->isCurrentlyDownloadingOrInstallingUpdate());
}
