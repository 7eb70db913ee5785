#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// A desktop of its own: XDG_DATA_HOME, XDG_DATA_DIRS and XDG_CONFIG_HOME under `root`,
// with the system's MIME database and no application but those written here. Made
// before anything of GIO runs in the process.
struct OpenWithFixture {
    explicit OpenWithFixture(const std::string& root) : root(root) {
        std::filesystem::create_directories(root + "/data/applications");
        std::filesystem::create_directories(root + "/system");
        std::filesystem::create_directories(root + "/config");
        std::filesystem::create_symlink("/usr/share/mime", root + "/system/mime");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
    }
    // A desktop entry, listed in the folder's mimeinfo.cache as update-desktop-database
    // would list it.
    std::string application(const std::string& id, const std::string& name, const std::string& mimeTypes,
                            const std::string& extra = "") {
        auto path = root + "/data/applications/" + id + ".desktop";
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true " << id
                            << " %F\nMimeType=" << mimeTypes << "\n"
                            << extra;
        std::size_t begin = 0;
        for (auto end = mimeTypes.find(';'); end != std::string::npos;
             begin = end + 1, end = mimeTypes.find(';', begin))
            cache[mimeTypes.substr(begin, end - begin)] += id + ".desktop;";
        std::ofstream list(root + "/data/applications/mimeinfo.cache");
        list << "[MIME Cache]\n";
        for (const auto& [type, ids] : cache)
            list << type << "=" << ids << "\n";
        return path;
    }
    void defaultApplication(const std::string& mimeType, const std::string& id) const {
        std::ofstream(root + "/config/mimeapps.list") << "[Default Applications]\n"
                                                      << mimeType << "=" << id << ".desktop\n";
    }

    std::string root;
    std::map<std::string, std::string> cache;
};
