// Runs one custom integration's code against one page, confined, and tells the engine the
// result over its pipe. The engine starts it as: TavroIntegrationRunner HEAP_BYTES
// SCRIPT_MILLISECONDS LOG_LINE_BYTES, with the pipes on descriptors 3 (in) and 4 (out).
#include "RunnerConfinement.h"
#include "RunnerDocument.h"
#include "RunnerMemory.h"
#include "RunnerText.h"

#include <TavroCore/runner/CustomIntegrationFrames.h>

#include "duktape.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using Frame = CustomIntegrationFrame;
using Kind = Frame::Kind;

constexpr std::size_t MiB = 1024 * 1024;
// What the page's tree may take, outside the script's heap.
constexpr std::size_t pageTreeBudget = 128 * MiB;
// Room for unwinding once the heap is exhausted: the error and its message need some.
constexpr std::size_t heapReserve = 1 * MiB;
// In bytes of UTF-8, checked before a link is sent to the engine.
constexpr std::size_t longestLink = 64 * 1024;

// Shared by the interpreter's callbacks and the functions offered to the script, so there is one
// for the process. heapExhausted and timedOut are set but not cleared again: once a limit is
// passed, the run ends with it.
struct State {
    std::size_t heapLimit = 0;
    bool heapExhausted = false;
    double scriptSeconds = 0;
    // Zero until the globals are ready, and while it is zero the time check does not count.
    double scriptStart = 0;
    double waited = 0; // time spent waiting for the engine's answers
    bool timedOut = false;
    std::size_t logLineLimit = 0;
    CustomIntegrationFrameReader reader{Frame::maximumEngineFrameLength};
    std::string html;
    // Its tree points into `html`, which must not change once this is made.
    std::unique_ptr<RunnerDocument> document;
};
State state;

// Not affected by changes to the wall clock, so differences between two readings are real
// durations.
double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Loops because a pipe may take only part of the bytes at a time. An interrupted write is tried
// again; any other failure ends the process, since the pipe is the one way to report it.
void send(const Frame& frame) {
    auto bytes = frame.encoded();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(Frame::runnerOutput, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(1);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// ::_exit runs no destructors or exit handlers. The frame has been written in full by then.
[[noreturn]] void finish(const Frame& frame) {
    send(frame);
    ::_exit(0);
}

[[noreturn]] void fail(std::string_view reason, std::string message) {
    finish({Kind::failure, {std::string(reason), std::move(message)}});
}

// Blocks until the reader has a complete frame, which may take several reads. Neither a malformed
// stream nor a closed pipe returns to the caller.
Frame receive() {
    for (;;) {
        if (auto frame = state.reader.next())
            return *frame;
        if (state.reader.failed())
            fail(Frame::badFrame, "The engine sent a malformed message.");
        char buffer[64 * 1024];
        ssize_t n = ::read(Frame::runnerInput, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(1); // the engine has gone
        state.reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

// The script's heap, counted against its limit.
RunnerMemory heap;

// Testing the growth against the ceiling first keeps the subtraction from wrapping. The first
// refusal sets heapExhausted, which raises the ceiling for later requests: with a limit of 8 MiB
// fully used, a request for 100 bytes is refused, and those after it may go up to 9 MiB.
bool admits(std::size_t growth) {
    std::size_t ceiling = state.heapExhausted ? state.heapLimit + heapReserve : state.heapLimit;
    if (growth <= ceiling && heap.used <= ceiling - growth)
        return true;
    state.heapExhausted = true;
    return false;
}

void* heapAllocate(void*, duk_size_t size) {
    void* block = admits(size) ? heap.allocate(size) : nullptr;
    // Also covers a failed malloc, which admits knows nothing of.
    if (!block)
        state.heapExhausted = true;
    return block;
}

void heapFree(void*, void* pointer) {
    heap.free(pointer);
}

void* heapReallocate(void*, void* pointer, duk_size_t size) {
    // Size 0 is a request to free, so this null is no failure and must not mark the heap as
    // exhausted.
    if (pointer && size == 0) {
        heap.free(pointer);
        return nullptr;
    }
    std::size_t old = pointer ? RunnerMemory::sizeOf(pointer) : 0;
    // Only the growth is put to the limit: going from 100 to 150 bytes asks for 50, and shrinking
    // is not asked about. On refusal the old block stays valid, as the interpreter expects.
    void* block = size <= old || admits(size - old) ? heap.reallocate(pointer, size) : nullptr;
    if (!block)
        state.heapExhausted = true;
    return block;
}

// Throws without the runner's own file and line, so that the error carries the code's.
#define throwError(ctx, code, ...) (duk_error_raw((ctx), (code), nullptr, 0, __VA_ARGS__), (duk_ret_t)0)

// Duktape requires that its fatal handler does not return; fail ends the process.
void fatal(void*, const char* message) {
    fail(Frame::internalError, message ? message : "fatal error");
}

// Converts the value on the stack to a string in place. For an object this can run the script's
// own toString, so it may throw.
std::string utf8String(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_to_lstring(ctx, index, &length);
    return utf8FromCESU8(std::string_view(text, length));
}

void pushString(duk_context* ctx, std::string_view utf8) {
    auto text = cesu8FromUTF8(utf8);
    duk_push_lstring(ctx, text.data(), text.size());
}

// console.log: the formatting is done in script, this only sends the line.
duk_ret_t writeLog(duk_context* ctx) {
    auto line = utf8String(ctx, 0);
    // The engine refuses a line past its limit; what lies beyond need not travel.
    if (line.size() > state.logLineLimit)
        line.resize(state.logLineLimit + 1);
    // With a limit of 100, a line of 5000 bytes travels as 101 and so still counts as past the
    // limit.
    send({Kind::log, {std::move(line)}});
    return 0;
}

// Works synchronously: it sends the link and blocks until the engine replies, so one request at
// most is under way. A failed fetch is an error the script can catch, while an unexpected kind of
// frame ends the run.
duk_ret_t fetch(duk_context* ctx) {
    auto url = utf8String(ctx, 0);
    if (url.size() > longestLink)
        return throwError(ctx, DUK_ERR_TYPE_ERROR, "fetch: the link is too long");
    double began = monotonicNow();
    send({Kind::fetch, {std::move(url)}});
    auto frame = receive();
    // The time check subtracts this, so a slow reply does not use up the script's time.
    state.waited += monotonicNow() - began;
    if (frame.kind == Kind::fetchFailed)
        return throwError(ctx, DUK_ERR_TYPE_ERROR, "fetch: %s", frame.fields[0].c_str());
    if (frame.kind != Kind::answer)
        fail(Frame::badFrame, "The engine sent a message out of turn.");
    duk_push_object(ctx);
    // The status arrives as text and is handed to the script as a number.
    duk_push_number(ctx, std::strtod(frame.fields[0].c_str(), nullptr));
    duk_put_prop_string(ctx, -2, "status");
    pushString(ctx, frame.fields[1]);
    duk_put_prop_string(ctx, -2, "url");
    pushString(ctx, frame.fields[2]);
    duk_put_prop_string(ctx, -2, "type");
    pushString(ctx, frame.fields[3]);
    duk_put_prop_string(ctx, -2, "text");
    return 1;
}

// Serves as the document's tooLarge callback, and keeps its condition of not returning by ending
// the process.
[[noreturn]] void pageIsTooLarge() {
    fail(Frame::pageTooLarge, "The page is too large to read as a document.");
}

// The page is parsed on first use. Code that does not touch the document spends nothing on a tree,
// and a page over the budget fails only when it is asked for.
RunnerDocument& document() {
    if (!state.document)
        state.document = std::make_unique<RunnerDocument>(state.html, pageTreeBudget, &pageIsTooLarge);
    return *state.document;
}

// Script code does not see hidden symbols among an object's properties; the functions below use
// them to tie an object to its element number.
constexpr const char* elementKey = DUK_HIDDEN_SYMBOL("element");
constexpr const char* elementPrototypeKey = DUK_HIDDEN_SYMBOL("elementPrototype");

// The element `this` stands for, -1 for the document.
int thisElement(duk_context* ctx, bool documentAllowed) {
    duk_push_this(ctx);
    double value = NAN;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, elementKey);
        value = duk_get_number_default(ctx, -1, NAN);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    double lowest = documentAllowed ? -1 : 0;
    // NaN stands for a `this` that is no object or carries no number. Comparisons with NaN are
    // false, so the negated range refuses it, and the floor test refuses a number such as 2.5. The
    // document's methods index with the result unchecked, so this test must come before them.
    if (!(value >= lowest && value < static_cast<double>(document().elementCount())) ||
        value != std::floor(value))
        throwError(ctx, DUK_ERR_TYPE_ERROR, "not an element of the document");
    return static_cast<int>(value);
}

// Makes a new object each time, so an element found twice gives two objects that are not equal in
// script.
void pushElement(duk_context* ctx, int element) {
    duk_push_object(ctx);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, elementPrototypeKey);
    // The stack holds the object, the stash and the prototype here. This call takes the prototype
    // off and the pop below removes the stash.
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_int(ctx, element);
    duk_put_prop_string(ctx, -2, elementKey);
}

// With firstOnly the result is one element or null, otherwise an array that is empty when nothing
// matches. Called on the document, the scope is -1 and the whole page is searched.
duk_ret_t select(duk_context* ctx, bool firstOnly) {
    int scope = thisElement(ctx, true);
    auto text = utf8String(ctx, 0);
    auto selector = RunnerDocument::parseSelector(text);
    if (!selector)
        return throwError(ctx, DUK_ERR_SYNTAX_ERROR, "'%s' is not a selector this document supports",
                          text.c_str());
    auto found = document().select(scope, *selector, firstOnly);
    if (firstOnly) {
        if (found.empty())
            duk_push_null(ctx);
        else
            pushElement(ctx, found.front());
        return 1;
    }
    duk_idx_t array = duk_push_array(ctx);
    for (std::size_t i = 0; i < found.size(); ++i) {
        pushElement(ctx, found[i]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
    return 1;
}

duk_ret_t querySelector(duk_context* ctx) {
    return select(ctx, true);
}
duk_ret_t querySelectorAll(duk_context* ctx) {
    return select(ctx, false);
}

duk_ret_t getAttribute(duk_context* ctx) {
    int element = thisElement(ctx, false);
    auto value = document().attribute(element, utf8String(ctx, 0));
    if (value)
        pushString(ctx, *value);
    else
        duk_push_null(ctx);
    return 1;
}

duk_ret_t textContent(duk_context* ctx) {
    pushString(ctx, document().textContent(thisElement(ctx, false)));
    return 1;
}

duk_ret_t innerHTML(duk_context* ctx) {
    pushString(ctx, document().innerHTML(thisElement(ctx, false)));
    return 1;
}

// Expects the target object on top of the stack and leaves it there, as putGetter does too.
void putFunction(duk_context* ctx, const char* name, duk_c_function function, duk_idx_t arguments) {
    duk_push_c_function(ctx, function, arguments);
    duk_put_prop_string(ctx, -2, name);
}

void putGetter(duk_context* ctx, const char* name, duk_c_function getter) {
    duk_push_string(ctx, name);
    duk_push_c_function(ctx, getter, 0);
    // Key and getter lie above the object, hence -3. Found through the prototype, the getter still
    // runs with the element as `this`, from which thisElement reads the number.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE);
}

// Formats console.log's arguments as a browser's console would, roughly, in script.
constexpr const char* consoleSource = R"((function (write) {
    function show(value) {
        if (typeof value === "string")
            return value;
        if (typeof value === "object" && value !== null) {
            try {
                var json = JSON.stringify(value);
                if (typeof json === "string")
                    return json;
            } catch (e) {}
        }
        try {
            return String(value);
        } catch (e) {
            return typeof value;
        }
    }
    return {
        log: function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++)
                parts.push(show(arguments[i]));
            write(parts.join(" "));
        }
    };
}))";

// The parts of the engine's first message, apart from the page's markup, which goes to state.html.
struct Start {
    std::string code;
    std::string url;
    std::string title;
    std::string resources;
};

// Builds the code's world: the built-ins without the interpreter's own, then page,
// document, location, fetch and console.
duk_ret_t setUpGlobals(duk_context* ctx, void* udata) {
    // Runs inside duk_safe_call, so an error thrown on the way, such as a full heap, comes back to
    // main as a status.
    const auto& start = *static_cast<const Start*>(udata);
    duk_push_global_object(ctx);
    for (const char* name : {"Duktape", "CBOR", "TextEncoder", "TextDecoder", "performance", "Buffer"})
        duk_del_prop_string(ctx, -1, name);

    duk_push_object(ctx);
    pushString(ctx, start.url);
    duk_put_prop_string(ctx, -2, "url");
    pushString(ctx, start.title);
    duk_put_prop_string(ctx, -2, "title");
    pushString(ctx, state.html);
    duk_put_prop_string(ctx, -2, "html");
    pushString(ctx, start.resources);
    // Replaces the JSON text on the stack with the value it describes, and throws when the text is
    // malformed.
    duk_json_decode(ctx, -1);
    duk_put_prop_string(ctx, -2, "resources");
    duk_put_prop_string(ctx, -2, "page");

    // The prototype is kept in the stash, which script cannot reach, and pushElement fetches it
    // from there.
    duk_push_global_stash(ctx);
    duk_push_object(ctx);
    putFunction(ctx, "querySelector", querySelector, 1);
    putFunction(ctx, "querySelectorAll", querySelectorAll, 1);
    putFunction(ctx, "getAttribute", getAttribute, 1);
    putGetter(ctx, "textContent", textContent);
    putGetter(ctx, "innerHTML", innerHTML);
    // All elements share this object, so without the freeze the script could swap a method for
    // every one of them.
    duk_freeze(ctx, -1);
    duk_put_prop_string(ctx, -2, elementPrototypeKey);
    duk_pop(ctx);

    duk_push_object(ctx);
    pushString(ctx, start.url);
    duk_put_prop_string(ctx, -2, "href");
    duk_freeze(ctx, -1);
    // The duplicate makes `location` and `document.location` the same object. One reference goes
    // to the global object, three places down, and the other waits for the document.
    duk_dup(ctx, -1);
    duk_put_prop_string(ctx, -3, "location");

    duk_push_object(ctx);
    duk_push_int(ctx, -1);
    duk_put_prop_string(ctx, -2, elementKey);
    putFunction(ctx, "querySelector", querySelector, 1);
    putFunction(ctx, "querySelectorAll", querySelectorAll, 1);
    // Turns location, document into document, location, so that the location can be stored on the
    // object beneath it.
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, "location");
    duk_freeze(ctx, -1);
    duk_put_prop_string(ctx, -2, "document");

    putFunction(ctx, "fetch", fetch, 1);

    // Evaluating the source leaves a function on the stack. Calling it with writeLog as `write`
    // returns the console object, which keeps that function in its closure instead of in a global.
    duk_eval_string(ctx, consoleSource);
    duk_push_c_function(ctx, writeLog, 1);
    duk_call(ctx, 1);
    duk_put_prop_string(ctx, -2, "console");
    duk_pop(ctx);
    return 0;
}

// [error] -> [text]: the error as the code's author wants to read it, with its line.
duk_ret_t describeError(duk_context* ctx, void*) {
    int line = 0;
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        // The property can hold anything the script put there; what is not a number counts as 0,
        // meaning no line is known.
        line = duk_get_int_default(ctx, -1, 0);
        duk_pop(ctx);
    }
    duk_to_string(ctx, -1);
    // A syntax error names its line already.
    if (line > 0 && !std::strstr(duk_get_string(ctx, -1), "(line ")) {
        duk_push_sprintf(ctx, " (line %d)", line);
        duk_concat(ctx, 2);
    }
    return 1;
}

std::string errorText(duk_context* ctx) {
    // Turning an error into text can run the script's own toString and throw again, hence the
    // protected call. Its status can be ignored: one value is left either way, the text or the new
    // error, and duk_safe_to_lstring reads both without throwing.
    duk_safe_call(ctx, describeError, nullptr, 1, 1);
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, -1, &length);
    return utf8FromCESU8(std::string_view(text, length));
}

// A passed limit takes precedence over the given reason, because the error at hand may be no more
// than its consequence. Time is looked at before memory.
[[noreturn]] void failWithLimitOr(std::string_view reason, std::string message) {
    if (state.timedOut)
        fail(Frame::timeExhausted, "The code ran out of time.");
    if (state.heapExhausted)
        fail(Frame::heapExhausted, "The code ran out of memory.");
    fail(reason, std::move(message));
}

// [result] -> []: what the code returned, as the frame to send.
duk_ret_t readResult(duk_context* ctx, void* udata) {
    auto& frame = *static_cast<Frame*>(udata);
    // Duktape represents symbols as strings internally, so duk_is_string alone would accept them.
    auto isText = [&](duk_idx_t i) { return duk_is_string(ctx, i) && !duk_is_symbol(ctx, i); };
    // Set first, so that each plain return below means that the code found nothing.
    frame = Frame{Kind::nothing, {}};
    if (duk_is_null_or_undefined(ctx, -1))
        return 0;
    if (isText(-1)) {
        auto url = utf8String(ctx, -1);
        if (!url.empty())
            frame = Frame{Kind::link, {std::move(url)}};
        return 0;
    }
    if (!duk_is_object(ctx, -1)) {
        frame = Frame{Kind::failure,
                      {std::string(Frame::badResult), "The code returned neither a link nor {url, title}."}};
        return 0;
    }
    // Reading a property can run a getter of the script's and throw, which is why main calls this
    // function protected.
    duk_get_prop_string(ctx, -1, "url");
    if (duk_is_null_or_undefined(ctx, -1))
        return 0;
    if (!isText(-1)) {
        frame =
            Frame{Kind::failure, {std::string(Frame::badResult), "The url the code returned is not text."}};
        return 0;
    }
    auto url = utf8String(ctx, -1);
    if (url.empty())
        return 0;
    // The url now lies on top, so the returned object is at -2. A title that is not text is
    // dropped: {url: "a", title: 5} is sent as a plain link.
    duk_get_prop_string(ctx, -2, "title");
    if (isText(-1))
        frame = Frame{Kind::titledLink, {std::move(url), utf8String(ctx, -1)}};
    else
        frame = Frame{Kind::link, {std::move(url)}};
    return 0;
}

// Accepts a decimal number with nothing after it. For "12x" the end stops at the x, and the
// process exits with 2, as it does for a wrong number of arguments; empty and overflowing text end
// the same way.
std::size_t number(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        ::_exit(2);
    return static_cast<std::size_t>(value);
}

} // namespace

// Asked by the interpreter between instructions: true unwinds the code past every catch.
extern "C" int tavroRunnerExecTimeoutCheck(void*) {
    // Keeps answering true once a limit is passed, so the script cannot resume while it is being
    // unwound.
    if (state.heapExhausted || state.timedOut)
        return 1;
    // With a start at 10, 3 seconds waited and 5 allowed, the code goes on at 17, having used 4,
    // and is stopped at 18.5, having used 5.5.
    if (state.scriptStart > 0 && monotonicNow() - state.scriptStart - state.waited > state.scriptSeconds)
        state.timedOut = true;
    return state.timedOut ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    state.heapLimit = number(argv[1]);
    state.scriptSeconds = static_cast<double>(number(argv[2])) / 1000.0;
    state.logLineLimit = number(argv[3]);

    // Adds up the parts that have limits of their own and some slack. For a heap of 64 MiB that is
    // 128 + 1 + 128 + 64 = 321 MiB, plus four engine frames of the greatest length.
    std::size_t addressSpace =
        2 * state.heapLimit + heapReserve + pageTreeBudget + 4 * Frame::maximumEngineFrameLength + 64 * MiB;
    // Rounded up to whole seconds with one more on top, so 2500 milliseconds give 4. The kernel's
    // limit ends the process without a message, so it is set above the script's own.
    auto cpuSeconds = static_cast<unsigned>(std::ceil(state.scriptSeconds)) + 1;
    if (auto error = confineRunner(addressSpace, cpuSeconds))
        fail(Frame::internalError, "The runner could not be confined (" + *error + ").");

    auto frame = receive();
    if (frame.kind != Kind::start)
        fail(Frame::badFrame, "The engine did not start with the code.");
    // Field 3 is the markup. It goes to state.html, which outlives this function's locals and is
    // what the document is later parsed from.
    Start start{std::move(frame.fields[0]), std::move(frame.fields[1]), std::move(frame.fields[2]),
                std::move(frame.fields[4])};
    state.html = std::move(frame.fields[3]);

    // The user data is null because the allocator callbacks work on the globals above.
    duk_context* ctx = duk_create_heap(heapAllocate, heapReallocate, heapFree, nullptr, fatal);
    if (!ctx)
        fail(Frame::heapExhausted, "The code's heap could not be made.");
    if (duk_safe_call(ctx, setUpGlobals, &start, 0, 1) != DUK_EXEC_SUCCESS)
        failWithLimitOr(Frame::internalError, errorText(ctx));
    duk_pop(ctx);

    // Setting the start switches the time check on. Building the globals is not counted, but
    // compiling the code and reading its result are.
    state.scriptStart = monotonicNow();
    // On the code's first line, so that the lines of its errors are the author's.
    auto source = "function () {" + cesu8FromUTF8(start.code) + "\n}";
    // The closing brace stands on a line of its own, since a // comment at the end of the code
    // would otherwise swallow it.
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_string(ctx, "integration");
    if (duk_pcompile(ctx, DUK_COMPILE_FUNCTION) != 0)
        failWithLimitOr(Frame::codeFailed, errorText(ctx));
    // On success the returned value stays on the stack, where readResult picks it up.
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS)
        failWithLimitOr(Frame::codeFailed, errorText(ctx));
    Frame result;
    if (duk_safe_call(ctx, readResult, &result, 1, 1) != DUK_EXEC_SUCCESS)
        failWithLimitOr(Frame::codeFailed, errorText(ctx));
    // Code that caught the error of a limit still went past it.
    if (state.heapExhausted || state.timedOut)
        failWithLimitOr(Frame::internalError, {});
    std::size_t size = 0;
    for (const auto& field : result.fields)
        size += field.size();
    // The fields alone must stay 64 bytes under the longest frame the runner may send. A longer
    // result is reported as a bad one instead of being sent.
    if (size > Frame::maximumRunnerFrameLength - 64)
        fail(Frame::badResult, "The link the code returned is too long.");
    finish(result);
}
