#pragma once

#include <AppKit/NSCell.h>

#include <memory>
#include <string>

class NSMenu;
class NSPopUpButton;

// The cell of a pop-up button: a subclass gives a button its own menu and behaviour. The
// button keeps the menu and the cell; the cell reaches both through its control view.
class NSPopUpButtonCell : public NSCell {
public:
    NSPopUpButtonCell() = default;
    NSPopUpButtonCell(std::string textCell, bool pullsDown)
        : NSCell(std::move(textCell)), _pullsDown(pullsDown) {}

    bool pullsDown() const { return _pullsDown; }
    // The button that shows the cell; none before it is set into one or after it is gone.
    std::shared_ptr<NSPopUpButton> controlView() const { return _controlView.lock(); }
    // The button's menu; none without a button.
    std::shared_ptr<NSMenu> menu() const;

    // Called once the interface that holds the button is built.
    virtual void awakeFromNib() {}

private:
    friend class NSPopUpButton;
    bool _pullsDown = false;
    std::weak_ptr<NSPopUpButton> _controlView;
};
