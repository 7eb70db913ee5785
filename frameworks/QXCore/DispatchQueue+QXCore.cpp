/*
 * Off the main thread the call does not wait for the block.
 */
#include <QXCore/DispatchQueue+QXCore.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

void onMain(std::function<void()> block) {
    if (platform::isMainThread())
        block();
    else
        DispatchQueue::main().async(std::move(block));
}
