/*
 * Starts the tagging service, whose listener gets a ServiceDelegate before it resumes.
 */
#include <tagging/ServiceDelegate.h>

#include <XPC/NSXPCListener.h>

int main() {
    auto delegate = std::make_shared<ServiceDelegate>();
    auto listener = NSXPCListener::serviceListener();
    listener->setDelegate(delegate);
    listener->resume();
    return 0;
}
