#pragma once

#include <Foundation/HTTPURLResponse.h>
#include <Foundation/URLRequest.h>
#include <TavroCore/UGEResourceProcessor.h>

#include <memory>
#include <vector>

// Told what a resource processor finds. The first three on the main thread; the last on
// the processor's own thread, just before it classifies a response.
class UGEResourceProcessorDelegate {
public:
    virtual ~UGEResourceProcessorDelegate() = default;
    virtual void
    resourceProcessorDidAddItem(UGEResourceProcessor& processor,
                                const std::shared_ptr<UGEResourceProcessor::ExtractedItem>& item) = 0;
    // The item is no longer listed on its own: it was collapsed into another one.
    virtual void
    resourceProcessorDidCollapseItem(UGEResourceProcessor& processor,
                                     const std::shared_ptr<UGEResourceProcessor::DownloaderItem>& item) = 0;
    virtual void resourceProcessorDidRemoveItems(
        UGEResourceProcessor& processor,
        const std::vector<std::shared_ptr<UGEResourceProcessor::ExtractedItem>>& items) = 0;
    virtual void resourceProcessorWillBeProcessing(UGEResourceProcessor& processor, const URLRequest& request,
                                                   const HTTPURLResponse& response) = 0;
};
