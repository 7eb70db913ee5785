#pragma once

#include <AppKit/NSView.h>

#include <memory>
#include <vector>

// Walks every view below a view, depth first in subview order, one at a time; the view
// itself is not among them.
class QXViewCrawlerGenerator {
public:
    explicit QXViewCrawlerGenerator(const std::shared_ptr<NSView>& view);
    // None once every view was handed out.
    std::shared_ptr<NSView> next();

private:
    std::vector<std::shared_ptr<NSView>> _pending;
};
