/*
 * Stores the appearance settings of a blurring view and gives them back unchanged; a setter only
 * assigns its field and asks for no redraw.
 */
#pragma once

#include <AppKit/NSView.h>

// A view that blurs what lies behind it. Headless: it keeps its settings and draws only
// its subviews.
class NSVisualEffectView : public NSView {
public:
    // The numbers are AppKit's own raw values for these materials, so they have gaps. Keep them
    // explicit: without them, an entry put in the middle would shift those after it.
    enum class Material : int {
        titlebar = 3,
        selection = 4,
        menu = 5,
        popover = 6,
        sidebar = 7,
        headerView = 10,
        sheet = 11,
        windowBackground = 12,
        hudWindow = 13,
        fullScreenUI = 15,
        toolTip = 17,
        contentBackground = 18,
        underWindowBackground = 21,
        underPageBackground = 22
    };
    // Numbered as in AppKit, like the materials.
    enum class BlendingMode : int { behindWindow = 0, withinWindow = 1 };
    enum class State : int { followsWindowActiveState = 0, active = 1, inactive = 2 };

    using NSView::NSView;

    Material material() const { return _material; }
    void setMaterial(Material material) { _material = material; }
    BlendingMode blendingMode() const { return _blendingMode; }
    void setBlendingMode(BlendingMode mode) { _blendingMode = mode; }
    State state() const { return _state; }
    void setState(State state) { _state = state; }
    bool isEmphasized() const { return _emphasized; }
    void setEmphasized(bool emphasized) { _emphasized = emphasized; }
    // Holds for every material, state and emphasis; none of the settings is consulted.
    bool allowsVibrancy() const override { return true; }

private:
    Material _material = Material::windowBackground;
    BlendingMode _blendingMode = BlendingMode::behindWindow;
    State _state = State::followsWindowActiveState;
    bool _emphasized = false;
};
