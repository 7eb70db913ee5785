/*
 * Builds the log text of a link by copying it piece by piece and replacing only the values of
 * matching query items. The text before the query and from the fragment on is copied as it stands.
 * The list version joins the single results.
 */
#include <QXCore/URL+QXRedaction.h>

std::string redactedDescription(const URL& url) {
    const auto& text = url.absoluteString();
    auto question = text.find('?');
    if (question == std::string::npos)
        return text;
    auto queryEnd = text.find('#', question);
    if (queryEnd == std::string::npos)
        queryEnd = text.size();
    std::string result = text.substr(0, question + 1);
    std::string_view query(text.data() + question + 1, queryEnd - question - 1);
    // The separator is written before each item except the first, so empty items survive: "a&&b"
    // comes out unchanged.
    bool first = true;
    while (true) {
        auto amp = query.find('&');
        auto item = query.substr(0, amp);
        if (!first)
            result += '&';
        first = false;
        auto equals = item.find('=');
        // The name is decoded for the comparison only: "%63ookies=x" matches too, and keeps its
        // escaped spelling in the result.
        if (equals != std::string_view::npos && URL::percentDecode(item.substr(0, equals)) == "cookies")
            result += std::string(item.substr(0, equals + 1)) + "<redacted>";
        else
            result += item;
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    // Without a fragment, queryEnd is the text's size, for which substr gives an empty string.
    result += text.substr(queryEnd);
    return result;
}

std::string redactedDescription(const std::vector<URL>& urls) {
    std::string result = "[";
    for (std::size_t i = 0; i < urls.size(); ++i)
        result += (i ? ", " : "") + redactedDescription(urls[i]);
    return result + "]";
}
