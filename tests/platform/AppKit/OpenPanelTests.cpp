/*
 * Runs open panels against a scripted chooser that answers in the user's place. The answer is
 * queued before runModal, and the request the chooser received is examined afterwards. A delegate
 * that enables only some files shows how its choice reaches the chooser and what happens when a
 * disabled file is picked.
 */
#include <AppKit/NSOpenPanel.h>

#include <testing/ScriptedFileChooser.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

using platform::testing::ScriptedFileChooser;

namespace {

class OnlyLists final : public NSOpenSavePanelDelegate {
public:
    // Compares the extension exactly: "links.csv" is enabled, "notes.txt" is not.
    bool panelShouldEnable(NSOpenPanel&, const URL& url) override { return url.pathExtension() == "csv"; }
};

} // namespace

TEST(OpenPanelTest, TheChooserGetsTheFolderTheMessageAndTheDelegatesChoiceOfItems) {
    auto chooser = ScriptedFileChooser::install();
    auto delegate = std::make_shared<OnlyLists>();
    auto panel = NSOpenPanel::openPanel();
    auto folder = URL::fileURL("/srv/lists", true);
    panel->setDirectoryURL(folder);
    panel->setMessage("Pick a list:");
    panel->setDelegate(delegate);
    chooser->chooseNext({URL::fileURL("/srv/lists/links.csv")});

    EXPECT_EQ(panel->runModal(), NSModalResponseOK);
    EXPECT_EQ(panel->url(), URL::fileURL("/srv/lists/links.csv"));
    ASSERT_EQ(chooser->requests().size(), 1u);
    const auto& request = chooser->requests()[0];
    EXPECT_EQ(request.directoryURL, folder);
    EXPECT_EQ(request.message, "Pick a list:");
    // The request asks the delegate at the time of the call, so it still answers after the panel
    // has closed and notices below that the delegate is gone.
    EXPECT_FALSE(request.shouldEnableURL(URL::fileURL("/srv/lists/notes.txt")));

    // The panel holds its delegate weakly; without one every item can be chosen.
    delegate.reset();
    EXPECT_TRUE(request.shouldEnableURL(URL::fileURL("/srv/lists/notes.txt")));
}

TEST(OpenPanelTest, PickingADisabledItemFailsTheTestAndCancels) {
    auto chooser = ScriptedFileChooser::install();
    auto delegate = std::make_shared<OnlyLists>();
    auto panel = NSOpenPanel::openPanel();
    panel->setDelegate(delegate);
    // One allowed and one disabled file: the disabled one spoils the whole choice, and not even
    // links.csv remains in URLs().
    chooser->chooseNext({URL::fileURL("/srv/lists/links.csv"), URL::fileURL("/srv/lists/notes.txt")});

    // Starts as OK so that the Cancel checked below can only come from runModal.
    NSModalResponse response = NSModalResponseOK;
    EXPECT_NONFATAL_FAILURE(response = panel->runModal(), "Disabled item chosen in an open panel");
    EXPECT_EQ(response, NSModalResponseCancel);
    EXPECT_TRUE(panel->URLs().empty());
}
