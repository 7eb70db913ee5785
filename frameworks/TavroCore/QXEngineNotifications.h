#pragma once

#include <Foundation/NotificationCenter.h>

// Posted on the main thread, with no object and no user information, when a setting that
// decides postprocessing changes (the postprocessing preference, the audio format, the
// converter preset).
inline const NSNotificationName PostprocessingOptionsDidChange{"PostprocessingOptionsDidChange"};
