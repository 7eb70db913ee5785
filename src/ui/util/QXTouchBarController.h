#pragma once

#include <AppKit/NSTouchBar.h>
#include <Foundation/NSObject.h>

#include <memory>

class NSSegmentedControl;

// The main window's Touch Bar: start, pause or stop the queue, choose the postprocessing,
// remove finished downloads and open the history. Built once; the main window's queue
// controller keeps the controls' enabled states and the quick settings its selection.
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

    // A new item for each of the four identifiers, none for any other.
    std::shared_ptr<NSTouchBarItem>
    touchBarMakeItemForIdentifier(NSTouchBar& touchBar,
                                  const NSTouchBarItem::Identifier& identifier) override;

    // Segment 0 pauses what runs, or else starts the first download waiting to start;
    // segment 1 stops what runs.
    void _startPauseOrStop(const std::shared_ptr<void>& sender);
    // The chosen segment's postprocessing becomes the setting, through the quick settings.
    void _changePostprocessing(const std::shared_ptr<void>& sender);
    void _clear();
    void _showHistory();

    // Selects the segment of the postprocessing setting, or none when the control has no
    // segment for it.
    static void selectPostprocessingSegment(NSSegmentedControl& control);

private:
    std::shared_ptr<NSTouchBar> _touchBar;
};
