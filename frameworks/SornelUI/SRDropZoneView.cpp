#include <SornelUI/SRDropZoneView.h>

void SRDropZoneView::setMode(Mode mode) {
    _mode = mode;
    setHidden(mode == Mode::behindContent);
}
