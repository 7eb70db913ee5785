#include <XPC/NSXPCConnection.h>
#include <XPC/NSXPCInterface.h>
#include <XPC/XPCMessage.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using platform::xpc::decodePayload;
using platform::xpc::encodePayload;
using platform::xpc::XPCMessage;

namespace {

TEST(XPCMessageTest, RequestsAndRepliesSurviveTheWire) {
    XPCMessage request;
    request.identifier = 0xA1B2C3D4;
    request.selector = "setArtist:coverImageFromFileAtURL:toFileAtURL:withReply:";
    request.values = {std::string("Zoë \0 Null", 10), std::monostate{},
                      URL::fileURL("/tmp/a folder/Lied über #1.mp3")};
    XPCMessage reply;
    reply.kind = XPCMessage::Kind::reply;
    reply.identifier = 7;
    reply.values = {false};

    for (const auto& message : {request, reply}) {
        auto decoded = decodePayload(encodePayload(message));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->kind, message.kind);
        EXPECT_EQ(decoded->identifier, message.identifier);
        EXPECT_EQ(decoded->selector, message.kind == XPCMessage::Kind::request ? message.selector : "");
        EXPECT_EQ(decoded->values, message.values);
    }
    auto url = std::get<URL>(decodePayload(encodePayload(request))->values[2]);
    EXPECT_EQ(url.path(), "/tmp/a folder/Lied über #1.mp3");
}

TEST(XPCMessageTest, MalformedPayloadsAreRefused) {
    XPCMessage request;
    request.selector = "go:";
    request.values = {true};
    std::string valid = encodePayload(request);
    ASSERT_TRUE(decodePayload(valid));
    struct Case {
        const char* name;
        std::string payload;
    } cases[] = {
        {"empty", ""},
        {"unknown kind", "\x03" + valid.substr(1)},
        {"cut inside the identifier", valid.substr(0, 3)},
        {"empty selector", std::string("\x01\0\0\0\0\0\0\0", 8)},
        {"selector longer than the payload", valid.substr(0, 5) + std::string("\x00\x40go:", 5)},
        {"Boolean other than 0 or 1", valid.substr(0, valid.size() - 1) + "\x02"},
        {"unknown value tag", valid.substr(0, valid.size() - 2) + "\x09\x01"},
        {"missing value", valid.substr(0, valid.size() - 2)},
        {"trailing byte", valid + std::string(1, '\0')},
        {"URL without a scheme", valid.substr(0, valid.size() - 2) + std::string("\x02\0\0\0\x04/tmp", 9)},
        {"oversized", valid + std::string(platform::xpc::maximumPayloadSize, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodePayload(c.payload)) << c.name;
}

TEST(XPCInterfaceTest, ArgumentsMayBeNilButRepliesMayNot) {
    std::vector<NSXPCValueType> types = {NSXPCValueType::string, NSXPCValueType::url};
    auto url = URL::fileURL("/tmp/x");
    EXPECT_TRUE(NSXPCInterface::valuesMatch({std::string("a"), url}, types, true));
    EXPECT_TRUE(NSXPCInterface::valuesMatch({std::monostate{}, std::monostate{}}, types, true));
    EXPECT_FALSE(NSXPCInterface::valuesMatch({std::monostate{}, url}, types, false));
    EXPECT_FALSE(NSXPCInterface::valuesMatch({url, std::string("a")}, types, true));
    EXPECT_FALSE(NSXPCInterface::valuesMatch({std::string("a")}, types, true));
}

TEST(NSXPCConnectionTest, ConnectionToAnAbsentServiceEndsOnce) {
    auto connection = std::make_shared<NSXPCConnection>("com.quarnby.Nobody");
    std::mutex mutex;
    std::condition_variable changed;
    int invalidations = 0;
    connection->setInvalidationHandler([&] {
        std::lock_guard lock(mutex);
        ++invalidations;
        changed.notify_all();
    });
    connection->resume();
    connection->invalidate();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return invalidations > 0; }));
    EXPECT_EQ(invalidations, 1);
}

} // namespace
