#pragma once

#include <Foundation/Data.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>

class NSImage;

// The preview images of downloads: fetched once into the engine's temporary folder and
// decoded on demand, the last few decoded ones kept in memory. A queue of thousands of
// page downloads holds links, not pictures.
struct QXPreviewImages {
    // Calls the completion once, on the main thread, with the image or with none.
    static void load(const URL& url, std::function<void(std::shared_ptr<NSImage>)> completion);
    // The image file's bytes as fetched, when they are in the cache (any thread; blocks).
    static std::optional<Data> data(const URL& url);
    // Fetches the bytes into the cache when they are not there yet (blocks).
    static std::optional<Data> fetch(const URL& url);
};
