#pragma once

#include <QXCoreUI/QXMessageCenter.h>

#include <atomic>
#include <memory>

namespace frameworks::testing {

// The maker's messages in a test: the test says whether this build is several updates behind.
class TestMessageSource final : public QXMessageSource {
public:
    // Creates the source (not behind) and makes it the message centre's.
    static std::shared_ptr<TestMessageSource> install();

    void setSeveralUpdatesBehind(bool behind) { _behind = behind; }
    bool isSeveralUpdatesBehind() const override { return _behind; }

private:
    std::atomic<bool> _behind{false};
};

} // namespace frameworks::testing
