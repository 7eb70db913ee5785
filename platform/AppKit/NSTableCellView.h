#pragma once

#include <AppKit/NSView.h>

#include <cstddef>
#include <memory>
#include <typeinfo>

class NSImageView;
class NSTextField;

// What a cell shows: an object of any type that remembers its type, so that a cell can
// tell its own kind of value from any other.
class NSObjectValue {
public:
    NSObjectValue() = default;
    NSObjectValue(std::nullptr_t) {}
    template <class T> NSObjectValue(std::shared_ptr<T> object) : _object(std::move(object)) {
        if (_object)
            _type = &typeid(T);
    }

    // The object when it is a T (exactly), else none.
    template <class T> std::shared_ptr<T> as() const {
        return _type && *_type == typeid(T) ? std::static_pointer_cast<T>(_object) : nullptr;
    }
    const void* get() const { return _object.get(); }
    explicit operator bool() const { return _object != nullptr; }

private:
    std::shared_ptr<void> _object;
    const std::type_info* _type = nullptr;
};

// The view of one cell of a view-based table: it shows its object value (the data
// source's value for its column and row) through its outlets.
class NSTableCellView : public NSView {
public:
    using NSView::NSView;

    const NSObjectValue& objectValue() const { return _objectValue; }
    virtual void setObjectValue(NSObjectValue value) { _objectValue = std::move(value); }
    std::shared_ptr<NSTextField> textField() const { return _textField.lock(); }
    void setTextField(const std::shared_ptr<NSTextField>& field) { _textField = field; }
    std::shared_ptr<NSImageView> imageView() const { return _imageView.lock(); }
    void setImageView(const std::shared_ptr<NSImageView>& view) { _imageView = view; }

private:
    NSObjectValue _objectValue;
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
