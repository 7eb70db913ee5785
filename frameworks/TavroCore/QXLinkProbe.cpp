/*
 * Classifies links by fetching them and remembers the answers in one process-wide list. A probe
 * fetches the link, sorts the response by content type, parses it if it is a page, and stores the
 * outcome. The batch form runs that same probe on several threads. The list is touched only under
 * its mutex, which is never held during a request, so looking up a kept answer does not wait for
 * the network.
 */
#include <TavroCore/QXLinkProbe.h>

#include <Foundation/Date.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/QXCookies.h>
#include <TavroCore/QXHTTPFetch.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Answers kept, newest first; a page's answer is worth a few minutes.
constexpr std::size_t keptAnswers = 256;
constexpr double answerLifetime = 600;

struct Kept {
    std::string url;
    double time = 0;
    QXLinkProbe::Result result;
};

std::mutex& keptMutex() {
    // Allocated once and never destroyed, like the list below, so a thread still probing while the
    // program exits does not meet a dead object.
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::list<Kept>& kept() {
    static auto* answers = new std::list<Kept>;
    return *answers;
}

double now() {
    return Date::now().timeIntervalSinceReferenceDate;
}

void keep(const URL& url, const QXLinkProbe::Result& result) {
    std::lock_guard lock(keptMutex());
    auto& answers = kept();
    // Dropping the older answer first leaves at most one entry for a URL. With new entries put in
    // front, the back is the oldest, so the 257th distinct link pushes out the one probed longest
    // ago.
    answers.remove_if([&](const Kept& k) { return k.url == url.absoluteString(); });
    answers.push_front({url.absoluteString(), now(), result});
    while (answers.size() > keptAnswers)
        answers.pop_back();
}

bool isPageType(const std::string& type) {
    // A missing content type counts as a page, both when the body is offered and when the finished
    // response is sorted.
    return type.empty() || type == "text/html" || type == "application/xhtml+xml" || type == "text/plain";
}

bool isMediaType(const std::string& type) {
    return type.starts_with("video/") || type.starts_with("audio/");
}

} // namespace

QXLinkProbe::Result QXLinkProbe::probe(const URL& url, const std::optional<std::string>& cookies) {
    Result result;
    QXHTTPFetch::Options options;
    if (cookies)
        options.cookies = QXCookies::hostOnlyCookieLines(url, *cookies);
    options.maximumBytes = HTML5MediaPage::maximumPageSize;
    options.timeout = 10;
    // Only a page's body is read; a media file is known by its headers.
    options.wantsBody = [](const std::string& type) { return isPageType(type); };
    auto response = QXHTTPFetch::get(url, options);
    result.contentType = response.contentType;
    if (response.error) {
        QXLog([&] {
            return "Could not look into " + redactedDescription(url) + ": " +
                   response.error->localizedDescription;
        });
        result.error = response.error;
    } else {
        auto type = response.contentType.value_or("");
        if (isMediaType(type)) {
            result.kind = Kind::media;
        } else if (isPageType(type)) {
            // Parsed against the address after redirects. A page without sources keeps its parsed
            // form, but its kind stays none.
            result.page =
                HTML5MediaPage::parse(response.body, response.charset, response.effectiveURL.value_or(url));
            if (!result.page.sources.empty())
                result.kind = Kind::page;
        }
    }
    // Failures are kept too, so a later lookup returns them with their error.
    keep(url, result);
    return result;
}

std::vector<QXLinkProbe::Result> QXLinkProbe::probe(const std::vector<URL>& urls,
                                                    const std::vector<std::optional<std::string>>& cookies) {
    std::vector<Result> results(urls.size());
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        // Each index is handed out once, so the threads write to different elements and need no
        // lock, and the results keep the order of the links.
        for (std::size_t i = next++; i < urls.size(); i = next++)
            results[i] = probe(urls[i], i < cookies.size() ? cookies[i] : std::nullopt);
    };
    std::vector<std::thread> workers;
    std::size_t count = std::min(maximumParallelProbes, urls.size());
    // Starts at 1 because the calling thread works as well: three links make two extra threads,
    // and an empty list makes none.
    for (std::size_t i = 1; i < count; ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    return results;
}

std::optional<QXLinkProbe::Result> QXLinkProbe::cachedResult(const URL& url) {
    std::lock_guard lock(keptMutex());
    // An answer kept at time 1000 is returned until just before 1600; after that it is passed over
    // but stays in the list.
    for (const auto& k : kept())
        if (k.url == url.absoluteString() && now() - k.time < answerLifetime)
            return k.result;
    return std::nullopt;
}

void QXLinkProbe::forget(const URL& url) {
    std::lock_guard lock(keptMutex());
    kept().remove_if([&](const Kept& k) { return k.url == url.absoluteString(); });
}
