#include <QXCore/QXApplicationStateItems.h>

#include <QXCore/String+MD5.h>

#include <filesystem>
#include <fstream>
#include <iterator>

QXApplicationStateItem QXBasicApplicationStateProviderItems::createBinaryMD5sApplicationStateItem() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string value;
    if (!error) {
        std::ifstream file(executable, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        value = executable.filename().string() + ": " + md5Digest(bytes);
    }
    return QXApplicationStateItem{"Binary MD5s", value, false};
}
