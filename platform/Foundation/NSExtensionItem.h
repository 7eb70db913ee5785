#pragma once

#include <Foundation/NSItemProvider.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <vector>

// One item that an app extension is given or returns: its attachments.
class NSExtensionItem : public NSObject {
public:
    const std::vector<std::shared_ptr<NSItemProvider>>& attachments() const { return _attachments; }
    void setAttachments(std::vector<std::shared_ptr<NSItemProvider>> attachments) {
        _attachments = std::move(attachments);
    }

private:
    std::vector<std::shared_ptr<NSItemProvider>> _attachments;
};
