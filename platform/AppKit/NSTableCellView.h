#pragma once

#include <AppKit/NSView.h>

#include <memory>

class NSImageView;
class NSTextField;

// The view of one cell of a view-based table: it shows its object value (the data
// source's value for its column and row) through its outlets.
class NSTableCellView : public NSView {
public:
    using NSView::NSView;

    const std::shared_ptr<void>& objectValue() const { return _objectValue; }
    virtual void setObjectValue(std::shared_ptr<void> value) { _objectValue = std::move(value); }
    std::shared_ptr<NSTextField> textField() const { return _textField.lock(); }
    void setTextField(const std::shared_ptr<NSTextField>& field) { _textField = field; }
    std::shared_ptr<NSImageView> imageView() const { return _imageView.lock(); }
    void setImageView(const std::shared_ptr<NSImageView>& view) { _imageView = view; }

private:
    std::shared_ptr<void> _objectValue;
    std::weak_ptr<NSTextField> _textField;
    std::weak_ptr<NSImageView> _imageView;
};

// The view of one row: its cell views side by side, its selection drawn behind them.
class NSTableRowView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }

    bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected);
    // The cell view of the column (by the table's column order), if the row shows one.
    std::shared_ptr<NSView> viewAtColumn(long column) const;
    void draw(NSRect dirtyRect) override;

private:
    friend class NSTableView;
    bool _selected = false;
    std::vector<std::shared_ptr<NSView>> _cells; // by column; none for a hidden column
};
