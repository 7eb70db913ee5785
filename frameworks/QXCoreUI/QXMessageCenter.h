#pragma once

#include <memory>
#include <mutex>

// Where the message centre learns about this build's standing: the maker's messages
// to its users, which say when a version is too old to keep using.
class QXMessageSource {
public:
    virtual ~QXMessageSource() = default;
    virtual bool isSeveralUpdatesBehind() const = 0;
};

// The production source: this build is updated by the system's package manager, which
// keeps it current, so it is never told it fell behind.
class QXNoMessageSource final : public QXMessageSource {
public:
    bool isSeveralUpdatesBehind() const override { return false; }
};

// Messages from the maker to the application's users.
class QXMessageCenter {
public:
    static const std::shared_ptr<QXMessageCenter>& shared();

    // True when this version is so old that it should be updated before anything else.
    bool isSeveralUpdatesBehind() const;

    std::shared_ptr<QXMessageSource> source() const;
    void setSource(std::shared_ptr<QXMessageSource> source);

    QXMessageCenter();

private:
    mutable std::mutex _mutex;
    std::shared_ptr<QXMessageSource> _source;
};
