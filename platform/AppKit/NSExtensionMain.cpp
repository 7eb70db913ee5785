/*
 * Runs one share request from start to exit status. Each argument becomes an item provider, the
 * providers go into one extension item, and the context built around it reaches the principal
 * controller. Loading the view comes next, and the result is read after the wait for outstanding
 * work.
 */
#include <AppKit/NSExtensionMain.h>

#include <Foundation/Log.h>
#include <Foundation/NSExtensionContext.h>
#include <Foundation/SystemLog.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

std::shared_ptr<NSItemProvider> attachment(const std::string& argument) {
    // A path first: a file name may look like a link with a scheme ("notes:today").
    struct stat info {};
    // stat() follows symbolic links, so a link to a directory yields a directory URL, while a
    // dangling link falls through to the URL and text cases.
    if (!argument.empty() && ::stat(argument.c_str(), &info) == 0) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(argument, ec).lexically_normal();
        return std::make_shared<NSItemProvider>(
            URL::fileURL(ec ? argument : absolute.string(), S_ISDIR(info.st_mode)));
    }
    if (auto url = URL::fromString(argument))
        return std::make_shared<NSItemProvider>(*url);
    return std::make_shared<NSItemProvider>(argument);
}

} // namespace

int NSExtensionMain(int argc, char** argv,
                    std::function<std::shared_ptr<NSViewController>()> principalClass) {
    std::string name = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "extension";
    platform::setLogSink(std::make_shared<platform::SystemLogSink>(name));
    auto item = std::make_shared<NSExtensionItem>();
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            attachments.push_back(attachment(argv[i]));
    item->setAttachments(std::move(attachments));
    auto context = std::make_shared<NSExtensionContext>(std::vector<std::shared_ptr<NSObject>>{item});

    auto controller = principalClass();
    // The context must be in place before view(), because code that runs while the view loads may
    // ask for it.
    controller->setExtensionContext(context);
    controller->view();
    platform::ExtensionWork::waitUntilDone();

    // Read after the wait, since work finishing there may be what ends the request.
    auto ending = context->ending();
    if (!ending) {
        std::fprintf(stderr, "%s: the request was not ended.\n", name.c_str());
        return 1;
    }
    if (ending->cancelled) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(),
                     ending->error ? ending->error->localizedDescription().c_str() : "cancelled");
        return 1;
    }
    return 0;
}
