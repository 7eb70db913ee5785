/*
 * Computes the MD5 of the running executable for support reports and keeps the item for later
 * calls.
 */
#include <QXCore/QXApplicationStateItems.h>

#include <QXCore/String+MD5.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

QXApplicationStateItem makeBinaryMD5sItem() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string value;
    // If the link cannot be read, the item keeps its title with an empty value.
    if (!error) {
        std::ifstream file(executable, std::ios::binary | std::ios::ate);
        // The file is opened at its end, so tellg gives its size; a failed open gives -1, which is
        // clamped to 0 before becoming an unsigned length.
        std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
        file.seekg(0);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        value = executable.filename().string() + ": " + md5Digest(bytes);
    }
    return QXApplicationStateItem{"Binary MD5s", value, false};
}

} // namespace

QXApplicationStateItem QXBasicApplicationStateProviderItems::createBinaryMD5sApplicationStateItem() {
    // The binaries do not change while they run: read them once.
    static const QXApplicationStateItem item = makeBinaryMD5sItem();
    return item;
}
