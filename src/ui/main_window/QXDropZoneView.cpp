#include "ui/main_window/QXDropZoneView.h"

#include <QXCore/QXLocalizationCenter.h>

std::optional<std::string> QXDropZoneView::accessibilityTitle() const {
    return Localized("Drop zone. There are currently no downloads in the queue.");
}
