/*
 * Answers open and save panels from one shared queue of scripted choices, calling the completion
 * before the panel call returns. Both panel methods record the request and then take the front
 * choice through next(), so choices must be scripted in the order the panels appear, whichever
 * kind they are. Each panel gets exactly one completion call, with nothing for a cancel or a
 * reported failure.
 */
#include <testing/ScriptedFileChooser.h>

#include <gtest/gtest.h>

namespace platform::testing {

std::shared_ptr<ScriptedFileChooser> ScriptedFileChooser::install() {
    auto chooser = std::make_shared<ScriptedFileChooser>();
    setFileChooser(chooser);
    return chooser;
}

std::optional<ScriptedFileChooser::Choice> ScriptedFileChooser::next(const char* panel) {
    if (_choices.empty()) {
        ADD_FAILURE() << "Unexpected " << panel;
        return std::nullopt;
    }
    auto choice = _choices.front();
    _choices.pop_front();
    return choice;
}

void ScriptedFileChooser::chooseFiles(const OpenPanelRequest& request,
                                      std::function<void(std::optional<std::vector<URL>>)> choose) {
    _requests.push_back(request);
    auto choice = next("open panel");
    if (!choice || choice->kind == Choice::Kind::cancel)
        return choose(std::nullopt);
    // The choice has already left the queue, so a mismatch uses it up and the next panel takes the
    // one after it.
    if (choice->kind != Choice::Kind::open) {
        ADD_FAILURE() << "A save panel's choice was scripted for an open panel";
        return choose(std::nullopt);
    }
    for (const auto& file : choice->files) {
        // One disabled file rejects the whole selection.
        if (!request.shouldEnableURL(file)) {
            ADD_FAILURE() << "Disabled item chosen in an open panel: " << file.absoluteString();
            return choose(std::nullopt);
        }
    }
    choose(choice->files);
}

void ScriptedFileChooser::chooseSaveLocation(const SavePanelRequest& request,
                                             std::function<void(std::optional<URL>)> choose) {
    _saveRequests.push_back(request);
    auto choice = next("save panel");
    if (!choice || choice->kind == Choice::Kind::cancel)
        return choose(std::nullopt);
    switch (choice->kind) {
    case Choice::Kind::save:
        // saveNext() stores exactly one location, so front() has an element here.
        return choose(choice->files.front());
    case Choice::Kind::acceptProposal:
        if (auto proposed = request.proposedURL())
            return choose(proposed);
        ADD_FAILURE() << "A save panel without a proposed name was accepted";
        return choose(std::nullopt);
    default:
        ADD_FAILURE() << "An open panel's choice was scripted for a save panel";
        return choose(std::nullopt);
    }
}

} // namespace platform::testing
