#pragma once

#include <AppKit/NSViewController.h>

#include <memory>
#include <string>

class NSCollectionView;
class NSImageView;
class NSTextField;

// One item of a collection view: a view controller whose view the collection view places
// in its grid. The collection view reuses items for other places; an item that left the
// sight keeps what it showed until it is bound again.
class NSCollectionViewItem : public NSViewController {
public:
    enum class HighlightState : int { none = 0, forSelection = 1, forDeselection = 2, asDropTarget = 3 };

    using NSViewController::NSViewController;

    std::shared_ptr<NSCollectionView> collectionView() const { return _collectionView.lock(); }
    const std::string& identifier() const { return _identifier; }

    bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected) { _selected = selected; }
    HighlightState highlightState() const { return _highlightState; }
    virtual void setHighlightState(HighlightState state) { _highlightState = state; }

    const std::shared_ptr<void>& representedObject() const { return _representedObject; }
    void setRepresentedObject(std::shared_ptr<void> object) { _representedObject = std::move(object); }

    std::shared_ptr<NSImageView> imageView() const { return _imageView.lock(); }
    void setImageView(const std::shared_ptr<NSImageView>& view) { _imageView = view; }
    std::shared_ptr<NSTextField> textField() const { return _textField.lock(); }
    void setTextField(const std::shared_ptr<NSTextField>& field) { _textField = field; }

    // Called when the collection view takes the item from its reuse queue for a new place.
    virtual void prepareForReuse() {}

private:
    friend class NSCollectionView;
    std::weak_ptr<NSCollectionView> _collectionView;
    std::string _identifier;
    bool _selected = false;
    HighlightState _highlightState = HighlightState::none;
    std::shared_ptr<void> _representedObject;
    std::weak_ptr<NSImageView> _imageView;
    std::weak_ptr<NSTextField> _textField;
};
