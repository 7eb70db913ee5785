// Typing in the code editor of custom integrations at 10 KB and at 1 MB of JavaScript.
// A line of code is typed key by key and then deleted key by key, in the editor as the
// settings pane shows it: every keystroke reaches the three registrations of its text view
// (the code is written into the integration, the ruler is marked, the whole text is
// coloured anew) and the rebuild that the changed integration asks for. Typing all of a
// megabyte key by key would take hours, since each keystroke colours the whole text; so
// the line is typed where the text already has its size: at its end, and at its start,
// where everything behind the keystroke moves.
// Printed: milliseconds per keystroke at each size over both places, each place alone,
// and "ratio", the large over the small (the text is 100 times larger: at most 120). A
// keystroke at 1 MB should stay within 50 ms.
#include "ui/preferences/custom_integrations/CodeEditorView.h"

#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <SwiftUI/NSHostingView.h>
#include <TavroCore/CustomIntegrationRegistry.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <time.h>

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// JavaScript of about `bytes` bytes, as integrations are written: functions, strings,
// comments, keywords; it ends with a line feed.
std::string javaScript(std::size_t bytes) {
    std::string code;
    for (int i = 0; code.size() < bytes; ++i) {
        auto n = std::to_string(i);
        code += "// Finds the media of part " + n + " of the page.\n";
        code += "function find" + n + "(page) {\n";
        code += "    var links = document.querySelectorAll(\"a[href$='.mp4']\");\n";
        code += "    /* the first that matches */\n";
        code += "    for (var k = 0; k < links.length; k++) {\n";
        code += "        if (links[k].textContent.indexOf(\"part " + n + "\") >= 0)\n";
        code += "            return { url: links[k].getAttribute(\"href\"), title: page.title };\n";
        code += "    }\n    return null;\n}\n";
    }
    return code;
}

struct Editor {
    explicit Editor(std::size_t bytes) {
        integration = std::make_shared<CustomIntegration>("A", "Typed", "", JSON::object());
        integration->setCode(javaScript(bytes));
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 900, 800));
        host = std::make_shared<NSHostingView>(CodeEditorView(integration));
        host->setFrame(NSMakeRect(0, 0, 900, 800));
        window->setContentView(host);
        host->tree();
        auto scroll = std::dynamic_pointer_cast<NSScrollView>(host->subviews().at(0));
        textView = std::dynamic_pointer_cast<NSTextView>(scroll->documentView());
    }
    std::shared_ptr<CustomIntegration> integration;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
    std::shared_ptr<NSTextView> textView;
};

const std::string typedLine = "    log(\"typed\"); // key by key\n";

// Milliseconds per keystroke with the line typed at `at`, then deleted: best of `rounds`.
double perKeystroke(Editor& editor, std::size_t at, int rounds) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        editor.textView->setSelectedRange({at, 0});
        double start = threadMilliseconds();
        for (char key : typedLine) {
            editor.textView->insertText(std::string(1, key));
            editor.host->updateIfNeeded();
        }
        for (std::size_t i = 0; i < typedLine.size(); ++i) {
            editor.textView->deleteBackward();
            editor.host->updateIfNeeded();
        }
        best = std::min(best, (threadMilliseconds() - start) / static_cast<double>(2 * typedLine.size()));
    }
    return best;
}

struct Keystrokes {
    double atEnd = 0;
    double atStart = 0;
    double mean() const { return (atEnd + atStart) / 2; }
};

Keystrokes keystrokes(Editor& editor, int rounds) {
    return {perKeystroke(editor, editor.textView->textStorage()->length(), rounds),
            perKeystroke(editor, 0, rounds)};
}

void BM_CodeEditorTyping(benchmark::State& state) {
    Editor small(10 * 1000);
    Editor large(1000 * 1000);
    Keystrokes smallMs;
    Keystrokes largeMs;
    for (auto _ : state) {
        smallMs = keystrokes(small, 5);
        largeMs = keystrokes(large, 3);
    }
    if (large.integration->code() != javaScript(1000 * 1000))
        state.SkipWithError("the typing did not come back to the code it started from");
    state.counters["ms_per_key_10KB"] = smallMs.mean();
    state.counters["ms_per_key_1MB"] = largeMs.mean();
    state.counters["ms_per_key_1MB_end"] = largeMs.atEnd;
    state.counters["ms_per_key_1MB_start"] = largeMs.atStart;
    state.counters["ratio"] = largeMs.mean() / smallMs.mean();
    if (std::max(largeMs.atEnd, largeMs.atStart) > 50)
        state.SkipWithError("a keystroke at 1 MB takes more than 50 ms");
}
BENCHMARK(BM_CodeEditorTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
