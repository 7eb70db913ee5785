#pragma once

#include <Scripting/NSScriptCommand.h>

// "open all URLs in text": hands every link of the text to the engine's link processing.
// Its result: 1 when links were handed on, 0 when there was no text or no link in it.
class QXOpenAllURLsInTextCommand : public NSScriptCommand {
public:
    explicit QXOpenAllURLsInTextCommand(NSScriptCommandDescription commandDescription);

    std::optional<PropertyListValue> performDefaultImplementation() override;
};
