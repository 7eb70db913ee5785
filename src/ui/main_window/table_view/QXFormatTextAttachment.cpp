/*
 * Hands the base class nothing and keeps only the badge's text.
 */
#include "ui/main_window/table_view/QXFormatTextAttachment.h"

QXFormatTextAttachment::QXFormatTextAttachment(std::string string)
    : NSTextAttachment(std::nullopt, std::nullopt), _string(std::move(string)) {}
