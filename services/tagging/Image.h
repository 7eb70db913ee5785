#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

// A cover image on its way from one file to another: its MIME type and its bytes.
struct Image {
    TagLib::String mimeType;
    TagLib::ByteVector data;
};
