/*
 * Requests compact control metrics when the nib wakes the button, after the base class's own
 * setup.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItemPopUpButton.h"

#include <Foundation/ProcessInfo.h>

void QXDownloadCollectionViewItemPopUpButton::awakeFromNib() {
    NSPopUpButton::awakeFromNib();
    if (ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0}))
        setPrefersCompactControlSizeMetrics(true);
}
