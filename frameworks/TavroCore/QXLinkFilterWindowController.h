#pragma once

#include <Foundation/URL.h>

#include <memory>

class QXLinkFilterWindowController;

// Opens a link of the link-filter window in the application's User-Guided Extraction.
class QXLinkFilterWindowControllerUGEDelegate {
public:
    virtual ~QXLinkFilterWindowControllerUGEDelegate() = default;
    virtual void
    linkFilterWindowControllerOpenLinkInUserGuidedExtraction(QXLinkFilterWindowController& controller,
                                                             const URL& link) = 0;
};

// The engine's window that lets the user pick among the links of a page.
class QXLinkFilterWindowController : public std::enable_shared_from_this<QXLinkFilterWindowController> {
public:
    // Held weakly; none until the application installs itself.
    static std::shared_ptr<QXLinkFilterWindowControllerUGEDelegate> userGuidedExtractionDelegate();
    static void
    setUserGuidedExtractionDelegate(const std::shared_ptr<QXLinkFilterWindowControllerUGEDelegate>& delegate);

    // The user asks to open a link of the window in the User-Guided Extraction; false when
    // no delegate takes it.
    bool openLinkInUserGuidedExtraction(const URL& link);
};
