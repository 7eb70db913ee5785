#include "WebViewTestSupport.h"

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <Foundation/URLError.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <thread>

using platform::testing::LoopbackSite;
using platform::testing::runMainLoopUntil;

namespace {

bool hasEvent(const Recorder& recorder, const std::string& event) {
    return std::find(recorder.events.begin(), recorder.events.end(), event) != recorder.events.end();
}

TEST(WKWebView, AMetaRefreshNavigatesOnThePlatformClock) {
    platform::testing::ManualClock::install();
    LoopbackSite site;
    site.serve("/first", "text/html",
               R"(<meta http-equiv="refresh" content="5; url=/second"><title>First</title>)");
    site.serve("/second", "text/html", R"(<meta http-equiv="refresh" content="0"><title>Second</title>)");
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/first")));
    ASSERT_TRUE(recorder->waitForEnd(1));

    platform::testing::advance(4.9);
    EXPECT_FALSE(hasEvent(*recorder, "action /second"));
    platform::testing::advance(0.2);
    EXPECT_TRUE(hasEvent(*recorder, "action /second"));
    ASSERT_TRUE(recorder->waitForEnd(2));
    EXPECT_EQ(view->title(), "Second");
    EXPECT_TRUE(view->canGoBack());

    // At once, in place of itself, until the view loads something else.
    platform::testing::advance(0.1);
    ASSERT_TRUE(recorder->waitForEnd(3));
    EXPECT_EQ(site.requests("/second").size(), 2u);
    EXPECT_EQ(view->backForwardList().backList().size(), 1u);
    view->stopLoading();
    platform::testing::advance(5);
    runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(site.requests("/second").size(), 2u);
}

TEST(WKWebView, ALinkToANewWindowAsksTheUIDelegateForAWebView) {
    LoopbackSite site;
    site.serve("/opener", "text/html",
               R"(<a href="/popup" target="_blank">pop</a><a href="/refused" target="named">no</a>)");
    site.serve("/popup", "text/html", "<title>Popup</title>");
    site.serve("/refused", "text/html", "<title>Refused</title>");
    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(site.url("/opener")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    ASSERT_EQ(view->links().size(), 2u);

    recorder->events.clear();
    EXPECT_FALSE(view->followLink(view->links()[0])); // no navigation of this view
    ASSERT_TRUE(
        runMainLoopUntil([&] { return !recorder->windows.empty() && recorder->windows[0]->title(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"action /popup", "window /popup"}));
    EXPECT_FALSE(recorder->actions.back().targetFrame);
    EXPECT_EQ(recorder->windows[0]->title(), "Popup");
    EXPECT_EQ(recorder->windows[0]->configuration(), view->configuration());
    EXPECT_EQ(pathOf(*view->url()), "/opener");

    recorder->makesWindows = false;
    view->followLink(view->links()[1]);
    ASSERT_TRUE(runMainLoopUntil([&] { return hasEvent(*recorder, "window /refused"); }));
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_TRUE(site.requests("/refused").empty());
    // Only links of the page can be followed.
    EXPECT_FALSE(view->followLink({site.url("/popup"), ""}));
}

TEST(WKWebView, NoJavaScriptRunsAndUserScriptsAreOnlyKept) {
    LoopbackSite site;
    site.serve("/page", "text/html", R"(<title>Kept</title><script>document.title = "Changed";</script>)");
    auto configuration = std::make_shared<WKWebViewConfiguration>();
    configuration->userContentController()->addUserScript(
        {"document.title = 'Injected';", WKUserScript::InjectionTime::atDocumentStart, true});
    auto recorder = std::make_shared<Recorder>();
    auto view = std::make_shared<WKWebView>(NSRect{}, configuration);
    view->setNavigationDelegate(recorder);
    view->load(URLRequest(site.url("/page")));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(view->title(), "Kept");
    EXPECT_EQ(configuration->userContentController()->userScripts().size(), 1u);

    bool answered = false;
    view->evaluateJavaScript("document.title",
                             [&](std::optional<std::string> result, std::optional<NSError> error) {
                                 answered = true;
                                 EXPECT_FALSE(result);
                                 ASSERT_TRUE(error);
                                 EXPECT_EQ(error->domain(), WKError::errorDomain);
                             });
    EXPECT_FALSE(answered); // on the main queue, later
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }));
}

// A certificate for 127.0.0.1 that nobody vouches for.
void writeSelfSignedCertificate(const std::string& certificatePath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    FILE* out = std::fopen(certificatePath.c_str(), "w");
    PEM_write_X509(out, certificate);
    std::fclose(out);
    out = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST(WKWebView, AServerWhoseCertificateIsNotTrustedIsRefused) {
    auto home = std::string(std::getenv("TAVRO_HOME"));
    writeSelfSignedCertificate(home + "/cert.pem", home + "/key.pem");
    httplib::SSLServer server((home + "/cert.pem").c_str(), (home + "/key.pem").c_str());
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<title>Secret</title>", "text/html");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();

    auto recorder = std::make_shared<Recorder>();
    auto view = makeWebView(recorder);
    view->load(URLRequest(*URL::fromString(fmt::format("https://127.0.0.1:{}/", port))));
    ASSERT_TRUE(recorder->waitForEnd(1));
    EXPECT_EQ(recorder->events.back(),
              fmt::format("fail provisional {}", URLError::serverCertificateUntrusted));
    EXPECT_FALSE(view->title());
    server.stop();
    thread.join();
}

} // namespace
