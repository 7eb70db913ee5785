#include "QXCommandLineRequest.h"

#include <AppKit/NSApplication.h>

int main(int argc, char** argv) {
    // `Tavro --intent …` and `Tavro --script …` only talk to the running instance.
    if (auto exitCode = QXCommandLineRequest::run(argc, argv))
        return *exitCode;
    NSApplicationMain(argc, argv);
    return 0;
}
