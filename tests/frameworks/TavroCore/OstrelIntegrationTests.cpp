/*
 * Checks the way from a finished file to the converter: whether it is available, the menu of its
 * presets and the hand-off at postprocessing. A recording converter takes the place of the real
 * one; it supplies the presets, notes the hand-offs and can be told to refuse. The first test runs
 * with none installed and expects errors instead. The presets, the menu row and the sample file
 * are shared by the tests.
 */
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPostprocessor.h>
#include <testing/RecordingOstrelConverter.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using frameworks::testing::RecordingOstrelConverter;
using Availability = QXOstrelIntegration::Availability;

namespace {

const QXOstrelPreset video{"v1", "Apple TV", QXOstrelPreset::videoKind};
const QXOstrelPreset audio{"a1", "Podcast", QXOstrelPreset::audioKind};
// Its kind is neither the video nor the audio one. The menu test expects such a preset to be
// listed and handed back unchanged.
const QXOstrelPreset later{"x1", "Stems", 7};

// Stands for a row of the queue: the target of a preset menu.
struct Row : NSObject {
    std::vector<QXOstrelPreset> chosen;
    // The sender arrives without a type, and the static casts check nothing. The selector may
    // therefore only be sent by a menu item whose represented object is a preset.
    void changePreset(const std::shared_ptr<void>& sender) {
        auto item = std::static_pointer_cast<NSMenuItem>(sender);
        chosen.push_back(*std::static_pointer_cast<QXOstrelPreset>(item->representedObject()));
    }
};
const Selector changePreset("changePreset:", &Row::changePreset);

// The reference points into an object that the item owns, so it is good only while the item keeps
// it.
const QXOstrelPreset& presetOf(const NSMenuItem& item) {
    return *std::static_pointer_cast<QXOstrelPreset>(item.representedObject());
}

// Writes the same path at each call, so a test that needs two different files cannot use it twice.
// TAVRO_HOME must be set, as a string cannot be built from a null pointer.
URL downloadedFile() {
    auto path = std::string(std::getenv("TAVRO_HOME")) + "/clip.mkv";
    std::ofstream(path) << "media";
    return URL::fileURL(path);
}

TEST(QXOstrelIntegration, WithoutTheConverterNothingIsOfferedAndAHandOffFails) {
    auto bridge = QXOstrelIntegration::shared();
    // Compared as a number, which pins the raw value as well as the case.
    EXPECT_EQ(static_cast<int>(bridge->availability()), 0);
    EXPECT_TRUE(bridge->availablePresets().empty());
    auto error = bridge->convertFile(downloadedFile(), video);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->type, QXError::ErrorType::postprocessingFailed);

    auto row = std::make_shared<Row>();
    EXPECT_TRUE(bridge->presetMenu(row, changePreset, video, std::nullopt)->items().empty());

    // The same failure seen from postprocessing: it comes back in the result, with a text that
    // names the step and then the cause.
    auto result = QXPostprocessor({downloadedFile(), QXPostprocessor::Option::ostrel, video}).run();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, QXError::ErrorType::postprocessingFailed);
    EXPECT_EQ(result.error->localizedDescription, "Sending to Ostrel failed: Ostrel is not installed.");
}

TEST(QXOstrelIntegration, ThePresetMenuSendsItsActionWithThePresetWhileItsTargetLives) {
    auto converter = RecordingOstrelConverter::install();
    converter->setPresets({video, audio, later});
    auto bridge = QXOstrelIntegration::shared();
    EXPECT_EQ(static_cast<int>(bridge->availability()), 1);

    auto row = std::make_shared<Row>();
    // Presets are recognised by name: a stored copy with another identifier selects it.
    auto menu =
        bridge->presetMenu(row, changePreset, QXOstrelPreset{"old", "Podcast", 1}, NSFont::systemFont(11));
    ASSERT_EQ(menu->items().size(), 3u);
    std::vector<std::string> titles;
    for (const auto& item : menu->items())
        titles.push_back(item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Apple TV", "Podcast", "Stems"}));
    EXPECT_EQ(menu->font(), NSFont::systemFont(11));
    const auto& items = menu->items();
    EXPECT_EQ(items[0]->state(), NSMenuItem::StateValue::off);
    // The stored preset has the identifier old, while the offered Podcast has a1. Only the name
    // agrees, and that is enough to switch the item on.
    EXPECT_EQ(items[1]->state(), NSMenuItem::StateValue::on);
    EXPECT_EQ(items[2]->state(), NSMenuItem::StateValue::off);
    EXPECT_EQ(presetOf(*items[2]), later);

    EXPECT_TRUE(items[0]->performAction());
    EXPECT_EQ(row->chosen, std::vector<QXOstrelPreset>{video});
    // Drops the last strong reference to the row. The menu must not keep its target alive, and the
    // action then reports false.
    row.reset();
    EXPECT_FALSE(items[1]->performAction()); // the row is gone: nothing takes it
    EXPECT_EQ(bridge->presetMenu(std::make_shared<Row>(), changePreset, std::nullopt, std::nullopt)
                  ->items()[1]
                  ->state(),
              NSMenuItem::StateValue::off);
}

TEST(QXOstrelIntegration, PostprocessingHandsTheFileOverWithTheDownloadsPresetOrTheSettings) {
    auto converter = RecordingOstrelConverter::install();
    converter->setPresets({video, audio});
    auto file = downloadedFile();
    using Option = QXPostprocessor::Option;

    // The job names its own preset, so the setting is not needed for this hand-off.
    auto result = QXPostprocessor({file, Option::ostrel, audio}).run();
    ASSERT_FALSE(result.error) << result.error->localizedDescription;
    // A hand-off does not replace the file: the result still names the original, which stays on
    // disk.
    EXPECT_EQ(result.fileURL, file);
    EXPECT_TRUE(fs::exists(file.path()));

    // Option 0 under the converter setting, with the setting's preset.
    QXPreferencesTavroCore::setPostprocessingPreference(QXPostprocessingPreference::ostrel);
    QXPreferencesTavroCore::setOstrelPreset(video);
    // No preset is given here, so both the option and the preset come from the settings.
    EXPECT_FALSE(QXPostprocessor({file, Option::followPreference}).run().error);
    ASSERT_EQ(converter->handOffs().size(), 2u);
    EXPECT_EQ(converter->handOffs()[0].preset, audio);
    EXPECT_EQ(converter->handOffs()[1].preset, video);
    EXPECT_EQ(converter->handOffs()[1].fileURL, file);

    // With a preset neither in the job nor in the settings there is nothing to convert with, and
    // the hand-off fails.
    QXPreferencesTavroCore::setOstrelPreset(std::nullopt);
    result = QXPostprocessor({file, Option::ostrel}).run();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->localizedDescription, "Sending to Ostrel failed: No Ostrel preset is set.");

    converter->setRefusal(QXError{QXError::ErrorType::postprocessingFailed, "Ostrel is busy."});
    result = QXPostprocessor({file, Option::ostrel, audio}).run();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, QXError::ErrorType::postprocessingFailed);
    EXPECT_EQ(result.error->localizedDescription, "Sending to Ostrel failed: Ostrel is busy.");
    // Still the two from before: neither the missing preset nor the refusal was recorded as a
    // hand-off.
    EXPECT_EQ(converter->handOffs().size(), 2u);
}

} // namespace
