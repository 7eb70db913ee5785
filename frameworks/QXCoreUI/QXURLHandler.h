#pragma once

#include <Foundation/URL.h>

// Something that takes URLs opened with the application: true when it handled the URL.
class QXURLHandler {
public:
    virtual ~QXURLHandler() = default;
    virtual bool handlerShouldProcessURL(const URL& url) = 0;
};
