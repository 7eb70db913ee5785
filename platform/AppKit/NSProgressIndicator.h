#pragma once

#include <AppKit/NSView.h>

// A bar that fills with a value, or a spinner; indeterminate while the amount is unknown.
// Its animation is recorded state: started, stopped.
class NSProgressIndicator : public NSView {
public:
    enum class Style : int { bar = 0, spinning = 1 };
    enum class ControlSize : int { regular = 0, small = 1, mini = 2, large = 3 };

    using NSView::NSView;

    Style style() const { return _style; }
    void setStyle(Style style) { _style = style; }
    bool isIndeterminate() const { return _indeterminate; }
    void setIndeterminate(bool indeterminate) { _indeterminate = indeterminate; }
    double doubleValue() const { return _value; }
    void setDoubleValue(double value);
    double minValue() const { return _minValue; }
    void setMinValue(double value) { _minValue = value; }
    double maxValue() const { return _maxValue; }
    void setMaxValue(double value) { _maxValue = value; }
    ControlSize controlSize() const { return _controlSize; }
    void setControlSize(ControlSize size) { _controlSize = size; }
    // Whether a stopped spinner stays visible.
    bool isDisplayedWhenStopped() const { return _displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed) { _displayedWhenStopped = displayed; }

    void startAnimation(const std::shared_ptr<void>& sender = nullptr);
    void stopAnimation(const std::shared_ptr<void>& sender = nullptr);
    bool isAnimating() const { return _animating; }

    // A bar answers the progress-indicator role with its value (none while indeterminate),
    // a spinner the busy-indicator role.
    bool isAccessibilityElement() const override { return true; }
    std::string accessibilityRole() const override;
    std::any accessibilityValue() const override;
    std::any accessibilityMinValue() const override;
    std::any accessibilityMaxValue() const override;

    // A progress indicator lets vibrancy through when its appearance is a vibrant one.
    bool allowsVibrancy() const override;
    void draw(NSRect dirtyRect) override;

private:
    Style _style = Style::bar;
    bool _indeterminate = true;
    double _value = 0;
    double _minValue = 0;
    double _maxValue = 100;
    ControlSize _controlSize = ControlSize::regular;
    bool _displayedWhenStopped = true;
    bool _animating = false;
};
