#include <AVKit/AVPlayerView.h>
