#pragma once

#include <AppKit/NSTouchBar.h>
#include <Foundation/NSObject.h>

#include <memory>

// The main window's Touch Bar: start, pause or stop the queue and remove finished
// downloads. Built once; the main window's queue controller keeps its controls' states.
class QXTouchBarController : public NSObject,
                             public NSTouchBarDelegate,
                             public std::enable_shared_from_this<QXTouchBarController> {
public:
    static inline const NSTouchBarItem::Identifier startPauseStop{"StartPauseStop"};
    static inline const NSTouchBarItem::Identifier postprocessing{"Postprocessing"};
    static inline const NSTouchBarItem::Identifier clear{"Clear"};
    static inline const NSTouchBarItem::Identifier history{"History"};

    static const std::shared_ptr<QXTouchBarController>& shared();

    // Made on first use, then kept.
    const std::shared_ptr<NSTouchBar>& touchBar();

    std::shared_ptr<NSTouchBarItem>
    touchBarMakeItemForIdentifier(NSTouchBar& touchBar,
                                  const NSTouchBarItem::Identifier& identifier) override;

private:
    std::shared_ptr<NSTouchBar> _touchBar;
};
