/*
 * Answers questions about this version by asking a replaceable source, which is never null.
 */
#include <QXCoreUI/QXMessageCenter.h>

QXMessageCenter::QXMessageCenter() : _source(std::make_shared<QXNoMessageSource>()) {}

const std::shared_ptr<QXMessageCenter>& QXMessageCenter::shared() {
    // Allocated and never freed, so it stays usable during static destruction.
    static const std::shared_ptr<QXMessageCenter>& center =
        *new std::shared_ptr<QXMessageCenter>(std::make_shared<QXMessageCenter>());
    return center;
}

bool QXMessageCenter::isSeveralUpdatesBehind() const {
    // source() returns a copy and releases the lock, so the source's own code runs outside the
    // mutex.
    return source()->isSeveralUpdatesBehind();
}

std::shared_ptr<QXMessageSource> QXMessageCenter::source() const {
    std::lock_guard lock(_mutex);
    return _source;
}

void QXMessageCenter::setSource(std::shared_ptr<QXMessageSource> source) {
    std::lock_guard lock(_mutex);
    _source = source ? std::move(source) : std::make_shared<QXNoMessageSource>();
}
