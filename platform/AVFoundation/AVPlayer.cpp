#include <AVFoundation/AVPlayer.h>
