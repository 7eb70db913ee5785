/*
 * Registers a new source with the shared message centre and returns it for the test to adjust.
 */
#include <testing/TestMessageSource.h>

namespace frameworks::testing {

std::shared_ptr<TestMessageSource> TestMessageSource::install() {
    auto source = std::make_shared<TestMessageSource>();
    QXMessageCenter::shared()->setSource(source);
    return source;
}

} // namespace frameworks::testing
