// The real executable in a terminal with a loopback site: links pasted into the open-links
// sheet, and a search result chosen in the search pane, are downloaded.
#include <Foundation/Paths.h>
#include <Foundation/UserDefaults.h>
#include <testing/ChildProcess.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Two video files to paste, and a search page that finds a third.
class Site {
public:
    Site() {
        // The files differ in letter and length (64, 48 and 32 KiB), so a mix-up or a cut-off
        // download shows in the comparison.
        files["/a.mp4"] = std::string(64 * 1024, 'a');
        files["/b.mp4"] = std::string(48 * 1024, 'b');
        files["/found.mp4"] = std::string(32 * 1024, 'f');
        for (const auto& [path, body] : files) {
            // The pointer refers to a map element, which stays in place while the map lives. The
            // map is declared before the server and so outlives its handlers.
            const std::string* data = &body;
            server.Get(path, [data](const httplib::Request&, httplib::Response& response) {
                response.set_content(*data, "video/mp4");
            });
        }
        server.Get("/search", [this](const httplib::Request& request, httplib::Response& response) {
            // The handler runs on a thread of the server while the test may be reading the list,
            // so both sides take the lock.
            std::lock_guard lock(mutex);
            // The parameter arrives decoded. An "&" sent unescaped would have ended the value
            // early, leaving "found " of "found & more".
            _queries.push_back(request.get_param_value("q"));
            response.set_content(
                "<html><body><ul><li><a href=\"/found.mp4\">Found video</a></li></ul></body></html>",
                "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server runs, so that the address given to the application answers from
        // the start.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Site() {
        // Stopping makes listen_after_bind() return; without it the join below would never end.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Returns a copy made under the lock, so the caller can compare it while the server goes on.
    std::vector<std::string> queries() {
        std::lock_guard lock(mutex);
        return _queries;
    }

    std::map<std::string, std::string> files;
    std::mutex mutex;
    std::vector<std::string> _queries;
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

using Child = platform::testing::ChildProcess;

void type(const Child& child, const std::string& keys) {
    ASSERT_TRUE(child.type(keys));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class OpenLinksProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A user who met the introduction at an earlier launch.
        UserDefaults::standard()->set(PropertyListValue(true), "QXTavro4FirstLaunch");
        UserDefaults::standard()->synchronize();
        // The application's resources, with the loopback site as its one search engine.
        resources = fs::path(std::getenv("TAVRO_HOME")) / "resources";
        // Without an overwrite option the copy throws if a file already exists at the target, so
        // each test needs a home without earlier resources.
        fs::copy(TAVRO_SOURCE_RESOURCES_DIR, resources, fs::copy_options::recursive);
        // The copied list is replaced as a whole. The stream is a temporary and closes at the end
        // of the statement, so the file is complete before the application starts. The site
        // already listens by now, so its port can be written into the address.
        std::ofstream(resources / "SearchEngines.json", std::ios::trunc)
            << R"([{"identifier": "loop", "name": "Loop", "searchURL": ")" << site.url("/search?q=%@")
            << R"("}])";
    }

    Child start() {
        // The child learns of the prepared resources through its environment, so SetUp() must have
        // filled the folder before this call.
        return platform::testing::startInTerminal({TAVRO_EXECUTABLE}, 30, 120,
                                                  {{"TAVRO_RESOURCES", resources.string()}});
    }

    // Pops the main menu up with its key and chooses the item by its number in the list.
    static void chooseInMainMenu(Child& child, const std::string& title) {
        // The wait and the search both begin at this offset, so the prompt and the numbers of an
        // earlier menu cannot be taken for the new one's.
        auto from = child.text.size();
        type(child, "m\n");
        ASSERT_TRUE(child.waitForAfter(from, "(Return: none): ")) << child.text;
        std::smatch found;
        // The match refers to characters of this string, so it needs a variable that lives until
        // the number has been typed.
        auto menu = child.text.substr(from);
        // The dots of the title are escaped, so "Open URLs..." matches three real dots and not any
        // three characters. Other special characters are passed on as they are.
        ASSERT_TRUE(std::regex_search(
            menu, found,
            std::regex("([0-9]+)\\) +" + std::regex_replace(title, std::regex("\\."), "\\.") + "\r\n")))
            << menu;
        type(child, found[1].str() + "\n");
    }

    // A file that was never written reads as empty and fails the comparison under its name.
    void expectDownloaded(const std::vector<std::string>& names) {
        auto folder = fs::path(platform::Paths::downloadsDirectory());
        for (const auto& name : names)
            EXPECT_EQ(readFile(folder / name), site.files["/" + name]) << name;
    }

    Site site;
    fs::path resources;
};

TEST_F(OpenLinksProcess, PastedLinksWithAJunkLineAmongThemAreBothDownloaded) {
    auto child = start();
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("Type m and Return for the menu")) << child.text;
    chooseInMainMenu(child, "Open URLs...");
    ASSERT_TRUE(child.waitFor("[Open URLs] Links, one a line; an empty line ends: ")) << child.text;
    // Both finish messages are later looked for from this same offset, so it does not matter which
    // download ends first.
    auto from = child.text.size();
    // The first of the two closing newlines ends the last link, and the second is the empty line
    // that ends the input.
    type(child, site.url("/a.mp4") + "\nnot a link\n" + site.url("/b.mp4") + "\n\n");
    ASSERT_TRUE(child.waitForAfter(from, "3) Open  (Return)")) << child.text;
    // A bare Return takes the choice marked "(Return)", here number 3, Open.
    type(child, "\n");
    ASSERT_TRUE(child.waitForAfter(from, "Download \"a\" finished")) << child.text;
    ASSERT_TRUE(child.waitForAfter(from, "Download \"b\" finished")) << child.text;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    expectDownloaded({"a.mp4", "b.mp4"});
}

TEST_F(OpenLinksProcess, ASearchResultChosenByItsNumberIsDownloaded) {
    auto child = start();
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("Type m and Return for the menu")) << child.text;
    chooseInMainMenu(child, "Search...");
    ASSERT_TRUE(child.waitFor("[Search] Words to search")) << child.text;
    auto from = child.text.size();
    // The "&" is there to test the escaping, since it has a meaning of its own in a query string.
    type(child, "found & more\n");
    ASSERT_TRUE(child.waitForAfter(from, "1) Found video (Loop)")) << child.text;
    // The whole list is compared, so a second request for the same search would fail as well.
    EXPECT_EQ(site.queries(), std::vector<std::string>{"found & more"});
    type(child, "1\n");
    ASSERT_TRUE(child.waitForAfter(from, "Download \"found\" finished")) << child.text;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exitCode(), 0) << child.text;
    expectDownloaded({"found.mp4"});
}

} // namespace
