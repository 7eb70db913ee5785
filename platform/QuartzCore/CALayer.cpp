/*
 * Derives a layer's frame from its position and bounds, and keeps the tree consistent: a parent
 * owns its sublayers, which point back weakly.
 */
#include <QuartzCore/CALayer.h>

#include <algorithm>

// The bounds' origin plays no part: position (50, 40) and size 20 × 10 give the origin (40, 35).
CGRect CALayer::frame() const {
    return {{_position.x - _bounds.width() / 2, _position.y - _bounds.height() / 2}, _bounds.size};
}

void CALayer::setFrame(CGRect frame) {
    _bounds.size = frame.size;
    _position = {frame.midX(), frame.midY()};
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    if (!layer || layer.get() == this)
        return;
    // Leaving the old parent first keeps a layer in one list; adding it again moves it to the end.
    layer->removeFromSuperlayer();
    _sublayers.push_back(layer);
    layer->_superlayer = weak_from_this();
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer();
    if (!parent)
        return;
    std::erase_if(parent->_sublayers, [this](const auto& layer) { return layer.get() == this; });
    _superlayer.reset();
}

std::vector<std::shared_ptr<CALayer>> CALayer::sublayersInDrawingOrder() const {
    auto ordered = _sublayers;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    return ordered;
}
