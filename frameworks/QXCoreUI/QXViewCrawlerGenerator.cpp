/*
 * Walks with an explicit stack instead of recursion. Children are pushed in reverse, so the first
 * subview is on top and comes next.
 */
#include <QXCoreUI/QXViewCrawlerGenerator.h>

QXViewCrawlerGenerator::QXViewCrawlerGenerator(const std::shared_ptr<NSView>& view) {
    if (view)
        _pending.assign(view->subviews().rbegin(), view->subviews().rend());
}

std::shared_ptr<NSView> QXViewCrawlerGenerator::next() {
    if (_pending.empty())
        return nullptr;
    auto view = _pending.back();
    _pending.pop_back();
    _pending.insert(_pending.end(), view->subviews().rbegin(), view->subviews().rend());
    return view;
}
