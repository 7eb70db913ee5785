#pragma once

#include <AppKit/NSSavePanel.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace platform::testing {

// The person choosing files in a test: each open or save panel takes the next scripted
// choice. A panel that nobody scripted, a choice of the wrong kind, or a choice of an item
// the panel shows disabled fails the test and is cancelled. Every request is kept.
class ScriptedFileChooser final : public FileChooser {
public:
    static std::shared_ptr<ScriptedFileChooser> install();

    // The next open panel chooses these files.
    void chooseNext(std::vector<URL> files) { _choices.push_back({Choice::Kind::open, std::move(files)}); }
    // The next save panel saves to this location.
    void saveNext(URL location) { _choices.push_back({Choice::Kind::save, {std::move(location)}}); }
    // The next save panel accepts its proposed name in its folder.
    void acceptProposalNext() { _choices.push_back({Choice::Kind::acceptProposal, {}}); }
    // The next panel of either kind is cancelled.
    void cancelNext() { _choices.push_back({Choice::Kind::cancel, {}}); }

    void chooseFiles(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<URL>>)> choose) override;
    void chooseSaveLocation(const SavePanelRequest& request,
                            std::function<void(std::optional<URL>)> choose) override;

    const std::vector<OpenPanelRequest>& requests() const { return _requests; }
    const std::vector<SavePanelRequest>& saveRequests() const { return _saveRequests; }
    std::size_t unusedChoices() const { return _choices.size(); }

private:
    struct Choice {
        enum class Kind { open, save, acceptProposal, cancel } kind;
        std::vector<URL> files;
    };
    std::optional<Choice> next(const char* panel);

    std::deque<Choice> _choices;
    std::vector<OpenPanelRequest> _requests;
    std::vector<SavePanelRequest> _saveRequests;
};

} // namespace platform::testing
