#pragma once

#include <Foundation/NotificationCenter.h>

// Posted on the main thread, with no object and no user information, when a setting that
// decides postprocessing changes (the postprocessing preference, the audio format, the
// converter preset).
inline const NSNotificationName PostprocessingOptionsDidChange{"PostprocessingOptionsDidChange"};

// Posted on the main thread with the QXSearchResult as its object once the result's
// preview image has loaded.
inline const NSNotificationName QXSearchResultDidLoadPreviewImage{"QXSearchResultDidLoadPreviewImage"};
