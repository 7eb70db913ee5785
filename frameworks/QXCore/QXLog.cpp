/*
 * Keeps the application's log switch, on from the start, and passes messages to the platform's
 * log. write sends a message unchanged unless a width or an indentation is given, in which case
 * wrap breaks it at spaces first.
 */
#include <QXCore/QXLog.h>

#include <Foundation/Log.h>

std::atomic<bool>& QXLogger::enabled() {
    static std::atomic<bool> on{true};
    return on;
}

namespace {

std::string wrap(std::string_view message, int width, int indentation) {
    std::string indent(static_cast<std::size_t>(std::max(indentation, 0)), '\t');
    std::string out;
    std::size_t column = 0;
    auto startLine = [&] {
        if (!out.empty())
            out += '\n';
        out += indent;
        column = 0;
    };
    startLine();
    std::size_t i = 0;
    while (i < message.size()) {
        if (message[i] == '\n') {
            startLine();
            ++i;
            continue;
        }
        std::size_t end = message.find_first_of(" \n", i);
        if (end == std::string_view::npos)
            end = message.size();
        std::string_view word = message.substr(i, end - i);
        // The 1 is the joining space: at width 10, "hello world" needs 5 + 1 + 5 = 11 and splits.
        // A word wider than the limit stays whole on its own line.
        if (width > 0 && column > 0 && column + 1 + word.size() > static_cast<std::size_t>(width))
            startLine();
        else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // One space is consumed per word; a further one yields an empty word.
        i = end;
        if (i < message.size() && message[i] == ' ')
            ++i;
    }
    return out;
}

} // namespace

void QXLogger::write(std::string_view function, std::string_view file, int line, std::string_view message,
                     int wrappedToWidth, int indentationLevel) {
    if (wrappedToWidth <= 0 && indentationLevel <= 0) {
        platform::log(function, file, line, message);
        return;
    }
    platform::log(function, file, line, wrap(message, wrappedToWidth, indentationLevel));
}
