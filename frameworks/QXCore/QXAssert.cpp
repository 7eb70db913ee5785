/*
 * Logs a failed condition, prints it to stderr and aborts; the check does not depend on NDEBUG.
 */
#include <QXCore/QXAssert.h>

#include <QXCore/QXLog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void QXAssertCondition(bool condition, std::string_view message, std::string_view file, int line,
                       std::string_view method) {
    if (condition)
        return;
    QXLogger::write(method, file, line, std::string("Assertion failed: ") + std::string(message));
    // The views need not end in a null character, so each is printed with its explicit length.
    std::fprintf(stderr, "%.*s:%d: %.*s: Assertion failed: %.*s\n", static_cast<int>(file.size()),
                 file.data(), line, static_cast<int>(method.size()), method.data(),
                 static_cast<int>(message.size()), message.data());
    std::abort();
}
