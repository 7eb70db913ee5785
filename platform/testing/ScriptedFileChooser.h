#pragma once

#include <AppKit/NSOpenPanel.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace platform::testing {

// The person choosing files in a test: each open panel takes the next scripted choice.
// A panel that nobody scripted, or a choice of an item the panel shows disabled, fails
// the test and is cancelled. Every request is kept.
class ScriptedFileChooser final : public FileChooser {
public:
    static std::shared_ptr<ScriptedFileChooser> install();

    void chooseNext(std::vector<URL> files) { _choices.push_back(std::move(files)); }
    void cancelNext() { _choices.push_back(std::nullopt); }

    void chooseFiles(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<URL>>)> choose) override;

    const std::vector<OpenPanelRequest>& requests() const { return _requests; }
    std::size_t unusedChoices() const { return _choices.size(); }

private:
    std::deque<std::optional<std::vector<URL>>> _choices;
    std::vector<OpenPanelRequest> _requests;
};

} // namespace platform::testing
