/*
 * Supplies the keyword list and the shared instance; the scanning and colouring are inherited from
 * the base classes.
 */
#include "ui/preferences/custom_integrations/JavaScriptLanguage.h"

const std::shared_ptr<JavaScriptLanguage>& JavaScriptLanguage::shared() {
    // The instance is never destroyed, so the reference stays valid until the process ends.
    static const std::shared_ptr<JavaScriptLanguage>& language =
        *new std::shared_ptr<JavaScriptLanguage>(std::make_shared<JavaScriptLanguage>());
    return language;
}

std::vector<std::string> JavaScriptLanguage::createKeywords() const {
    // The order is free, because ProgrammingLanguage::keywords() sorts its own copy before
    // searching it. Matching is exact and heeds case: "return" is coloured, "Return" is not.
    // Literals such as "true" and "null" are coloured by being listed here.
    return {"abstract",   "async",    "boolean",   "break",      "byte",     "case",         "catch",
            "char",       "class",    "const",     "continue",   "debugger", "default",      "delete",
            "do",         "double",   "else",      "enum",       "export",   "extends",      "false",
            "final",      "finally",  "float",     "for",        "function", "goto",         "if",
            "implements", "import",   "in",        "instanceof", "int",      "interface",    "long",
            "native",     "new",      "null",      "package",    "private",  "protected",    "public",
            "return",     "short",    "static",    "super",      "switch",   "synchronized", "this",
            "throw",      "throws",   "transient", "true",       "try",      "typeof",       "var",
            "void",       "volatile", "while",     "with"};
}
