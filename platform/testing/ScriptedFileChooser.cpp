#include <testing/ScriptedFileChooser.h>

#include <gtest/gtest.h>

namespace platform::testing {

std::shared_ptr<ScriptedFileChooser> ScriptedFileChooser::install() {
    auto chooser = std::make_shared<ScriptedFileChooser>();
    setFileChooser(chooser);
    return chooser;
}

void ScriptedFileChooser::chooseFiles(const OpenPanelRequest& request,
                                      std::function<void(std::optional<std::vector<URL>>)> choose) {
    _requests.push_back(request);
    if (_choices.empty()) {
        ADD_FAILURE() << "Unexpected open panel";
        choose(std::nullopt);
        return;
    }
    auto choice = _choices.front();
    _choices.pop_front();
    if (choice) {
        for (const auto& file : *choice) {
            if (!request.shouldEnableURL(file)) {
                ADD_FAILURE() << "Disabled item chosen in an open panel: " << file.absoluteString();
                choose(std::nullopt);
                return;
            }
        }
    }
    choose(choice);
}

} // namespace platform::testing
