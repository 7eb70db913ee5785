/*
 * Checks a crawler that walks a view tree and a bar that folds away. The crawler leaves out the
 * root, finishes one branch before the next and returns null at the end. The bar hides itself at
 * height 0 and has to remember the height it had.
 */
#include <QXCoreUI/QXAutocollapsingView.h>
#include <QXCoreUI/QXViewCrawlerGenerator.h>

#include <gtest/gtest.h>

namespace {

TEST(ViewCrawlerTest, YieldsEveryViewBelowDepthFirst) {
    auto root = std::make_shared<NSView>();
    auto a = std::make_shared<NSView>(), a1 = std::make_shared<NSView>(), b = std::make_shared<NSView>();
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    QXViewCrawlerGenerator crawler(root);
    EXPECT_EQ(crawler.next(), a);
    EXPECT_EQ(crawler.next(), a1);
    EXPECT_EQ(crawler.next(), b);
    EXPECT_EQ(crawler.next(), nullptr);
}

TEST(AutocollapsingViewTest, FoldsToNoHeightAndBackToItsOwn) {
    auto bar = std::make_shared<QXAutocollapsingView>();
    bar->setFrame(NSMakeRect(0, 0, 300, 40));
    bar->collapse(false);
    // The second collapse meets a height that is already 0. Storing that as the height to return
    // to would make expand give 0 instead of 40.
    bar->collapse(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->frame().height(), 0);
    bar->expand(false);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->frame().height(), 40);
}

} // namespace
