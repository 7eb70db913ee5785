/*
 * Splits a query at each "&" and each piece at its first "=", and collects the decoded pairs in a
 * map ordered by name.
 */
#include <QXCore/String+QXURLQuery.h>

#include <Foundation/URL.h>

std::map<std::string, std::string> urlQueryDictionary(std::string_view query) {
    std::map<std::string, std::string> items;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        if (!piece.empty()) {
            auto equals = piece.find('=');
            // Decoding comes after splitting, so an escaped "%26" or "%3D" stays inside its name
            // or value.
            auto name = URL::percentDecode(piece.substr(0, equals));
            auto value = equals == std::string_view::npos ? std::string()
                                                          : URL::percentDecode(piece.substr(equals + 1));
            // try_emplace leaves an existing entry alone: "a=1&a=2" keeps 1.
            items.try_emplace(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return items;
}
