#pragma once

#include <AppKit/NSView.h>

#include <memory>
#include <optional>
#include <string>

// The one tooltip of the application: a small label shown next to a view until hidden
// or until another one is shown. Main thread.
class SRTooltipManager {
public:
    static const std::shared_ptr<SRTooltipManager>& shared();

    void show(const std::string& text, const std::shared_ptr<NSView>& view);
    void hide();

    // The text shown now and the view it stands by; none while hidden.
    const std::optional<std::string>& shownText() const { return _text; }
    std::shared_ptr<NSView> shownFromView() const { return _view.lock(); }

private:
    std::optional<std::string> _text;
    std::weak_ptr<NSView> _view;
};
