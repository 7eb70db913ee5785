/*
 * Rewrites a page into smaller markup of limited depth. The walk goes from front to back: readTag
 * fills the shared _tag, handleTag writes what was found and passes the tag to startTag or endTag,
 * and these push and pop entries of _stack while appending to _out. An entry with isWritten set
 * has its start tag in _out and gets its end tag when it leaves the stack. Pushes and pops must be
 * matched by calls of count, because the lookups rely on its counters to skip searching the stack.
 */
#include <WebKit/PageResources.h>

#include <Foundation/ASCII.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

// gumbo spends time in proportion to the depth of its stack of open elements on many
// tokens, compares each attribute with all earlier ones of its tag, re-opens formatting
// elements after every block, and frees its tree recursively: a page nested 100,000 deep
// takes many seconds and overflows the stack. So the page is first tokenized here, its
// nesting followed the way a browser builds it, and gumbo is handed only what a reader
// uses: the media, picture, <meta>, <base> and <title> elements, those its profile adds
// and the SVG and MathML ones that decide namespaces, with the few attributes it reads
// (and the text, if it reads that), each closed explicitly where the page closes it.
// Nothing opens beyond `maximumNesting`, so gumbo's work and depth stay bounded however
// the page is built. For the walk, images, links, frames and the files that other
// attributes and inline scripts name go to gumbo as empty <x-found> elements, each once,
// up to the caller's caps, so that gumbo decodes their attributes.

namespace {

// An element beyond the nesting limit isn't opened, an attribute value beyond its limit is dropped
// whole rather than shortened, and a tag name beyond its limit makes handleTag ignore the tag.
constexpr std::size_t maximumNesting = 256;
constexpr std::size_t maximumAttributeLength = 64 * 1024;
constexpr std::size_t maximumNameLength = 64;

// The highest bit is 12, so the flags fit the 16 bits of Traits::flags; a flag beyond bit 15 would
// need a wider type there and in the cast in setName.
enum Flag : std::uint16_t {
    Void = 1 << 0,
    Special = 1 << 1,
    Boundary = 1 << 2, // ends the default scope
    ClosesP = 1 << 3,
    Heading = 1 << 4,
    Ignored = 1 << 5,       // the tag is left out; its content is kept
    RawText = 1 << 6,       // the tag and its text are left out
    TableInternal = 1 << 7, // meaningful only inside a table or a template
    Breakout = 1 << 8,      // ends SVG or MathML content
    Written = 1 << 9,       // handed to gumbo
    Title = 1 << 10,
    Plaintext = 1 << 11,
    Found = 1 << 12, // handed to gumbo as an <x-found> element
};

// The elements whose rules differ by name.
enum class Element : std::uint8_t {
    other,
    address,
    button,
    caption,
    col,
    colgroup,
    dd,
    div,
    dt,
    form,
    li,
    math,
    ol,
    optgroup,
    option,
    p,
    select,
    svg,
    table,
    tbody,
    td,
    templateElement,
    tfoot,
    th,
    thead,
    tr,
    ul,
    // Not an element but the size of _counts, so it must stay last.
    count
};

// Flags hold the rules that many names share; element is set only for names that the code compares
// one by one.
struct Traits {
    std::uint16_t flags = 0;
    Element element = Element::other;
};

Traits traitsOf(std::string_view name) {
    using E = Element;
    // Formatting elements are left out: the reader needs none of them.
    static const std::unordered_map<std::string_view, Traits> table = {
        {"a", {Ignored | Found}},
        {"address", {Special | ClosesP, E::address}},
        {"applet", {Special | Boundary}},
        {"area", {Void | Special | Found}},
        {"article", {Special | ClosesP}},
        {"aside", {Special | ClosesP}},
        {"audio", {Written}},
        {"b", {Ignored}},
        {"base", {Void | Special | Written}},
        {"basefont", {Void | Special}},
        {"bgsound", {Void | Special}},
        {"big", {Ignored}},
        {"blockquote", {Special | ClosesP | Breakout}},
        {"body", {Ignored}},
        {"br", {Void | Special | Breakout}},
        {"button", {Special, E::button}},
        {"caption", {Special | Boundary | TableInternal, E::caption}},
        {"center", {Special | ClosesP | Breakout}},
        {"code", {Ignored}},
        {"col", {Void | Special | TableInternal, E::col}},
        {"colgroup", {Special | TableInternal, E::colgroup}},
        {"dd", {Special | ClosesP | Breakout, E::dd}},
        {"details", {Special | ClosesP}},
        {"dialog", {Special}},
        {"dir", {Special | ClosesP}},
        {"div", {Special | ClosesP | Breakout, E::div}},
        {"dl", {Special | ClosesP | Breakout}},
        {"dt", {Special | ClosesP | Breakout, E::dt}},
        {"em", {Ignored}},
        {"embed", {Void | Special | Breakout}},
        {"fieldset", {Special | ClosesP}},
        {"figcaption", {Special | ClosesP}},
        {"figure", {Special | ClosesP}},
        {"font", {Ignored}},
        {"footer", {Special | ClosesP}},
        {"form", {Special | ClosesP, E::form}},
        {"frame", {Ignored}},
        {"frameset", {Ignored}},
        {"h1", {Special | ClosesP | Heading | Breakout}},
        {"h2", {Special | ClosesP | Heading | Breakout}},
        {"h3", {Special | ClosesP | Heading | Breakout}},
        {"h4", {Special | ClosesP | Heading | Breakout}},
        {"h5", {Special | ClosesP | Heading | Breakout}},
        {"h6", {Special | ClosesP | Heading | Breakout}},
        {"head", {Ignored}},
        {"header", {Special | ClosesP}},
        {"hgroup", {Special | ClosesP}},
        {"hr", {Void | Special | ClosesP | Breakout}},
        {"html", {Ignored}},
        {"i", {Ignored}},
        {"iframe", {RawText | Found}},
        {"image", {Void}},
        {"img", {Void | Special | Breakout | Found}},
        {"input", {Void | Special}},
        {"isindex", {Ignored}},
        {"keygen", {Void | Special}},
        {"li", {Special | ClosesP | Breakout, E::li}},
        {"link", {Void | Special | Found}},
        {"listing", {Special | ClosesP | Breakout}},
        {"main", {Special | ClosesP}},
        {"marquee", {Special | Boundary}},
        {"math", {Written, E::math}},
        {"menu", {Special | ClosesP | Breakout}},
        {"menuitem", {Void | Special}},
        {"meta", {Void | Special | Breakout | Written}},
        {"nav", {Special | ClosesP}},
        {"nobr", {Ignored}},
        {"noembed", {RawText}},
        {"noframes", {RawText}},
        {"noscript", {Special}},
        {"object", {Special | Boundary}},
        {"ol", {Special | ClosesP | Breakout, E::ol}},
        {"optgroup", {0, E::optgroup}},
        {"option", {0, E::option}},
        {"p", {Special | ClosesP | Breakout, E::p}},
        {"param", {Void | Special}},
        {"picture", {Written}},
        {"plaintext", {Plaintext}},
        {"pre", {Special | ClosesP | Breakout}},
        {"ruby", {Breakout}},
        {"s", {Ignored}},
        {"script", {RawText}},
        {"section", {Special | ClosesP}},
        {"select", {Special, E::select}},
        {"small", {Ignored}},
        {"source", {Void | Special | Written}},
        {"span", {Breakout}},
        {"strike", {Ignored}},
        {"strong", {Ignored}},
        {"style", {RawText}},
        {"sub", {Breakout}},
        {"summary", {Special | ClosesP}},
        {"sup", {Breakout}},
        {"svg", {Written, E::svg}},
        {"table", {Special | Boundary | Breakout, E::table}},
        {"tbody", {Special | TableInternal, E::tbody}},
        {"td", {Special | Boundary | TableInternal, E::td}},
        {"template", {Special | Boundary, E::templateElement}},
        {"textarea", {RawText}},
        {"tfoot", {Special | TableInternal, E::tfoot}},
        {"th", {Special | Boundary | TableInternal, E::th}},
        {"thead", {Special | TableInternal, E::thead}},
        {"title", {Title}},
        {"tr", {Special | TableInternal, E::tr}},
        {"track", {Void | Special | Written}},
        {"tt", {Ignored}},
        {"u", {Ignored}},
        {"ul", {Special | ClosesP | Breakout, E::ul}},
        {"var", {Breakout}},
        {"video", {Written}},
        {"wbr", {Void | Special}},
        {"xmp", {RawText}},
    };
    // A name without an entry gets no flags and Element::other: it is followed on the stack, so
    // that its end tag closes the right things, but isn't written unless the profile asks for it.
    auto it = table.find(name);
    return it == table.end() ? Traits{} : it->second;
}

// What the walk keeps: the attributes it looks at, on the usual elements, without text.
const platform::PageResources::MarkupProfile& walkProfile() {
    // Names must be lower case, because readTag folds only the page's side of the comparison. The
    // 23 attributes stay below the 32 that readTag can keep. The object is static because Rewriter
    // holds a reference to it.
    static const platform::PageResources::MarkupProfile profile{
        {},
        {"src",      "poster",       "type",    "width", "height",  "label",   "res",       "size",
         "data-res", "data-bitrate", "bitrate", "kind",  "srclang", "default", "property",  "name",
         "content",  "href",         "srcset",  "rel",   "as",      "target",  "http-equiv"},
        false};
    return profile;
}

// What a profile's `attributes` may hold: one bit of a tag's mask each.
constexpr std::size_t maximumKeptAttributes = 32;

// Attributes whose links the element's own kind already covers.
bool isOwnLinkAttribute(std::string_view element, std::string_view attribute) {
    // Both names must be in lower case. For example, "src" on an img is left to the element's own
    // finding, while "src" on an embed isn't covered and may become a reference.
    if (attribute == "src" || attribute == "srcset" || attribute == "poster")
        return element == "video" || element == "audio" || element == "source" || element == "track" ||
               element == "img" || element == "iframe";
    return attribute == "href" && (element == "link" || element == "base");
}

using Kind = platform::PageResources::Kind;
// If the caller asks for none of these kinds, neither attributes nor scripts are searched for file
// names.
constexpr std::uint32_t referencedKinds = platform::PageResources::bit(Kind::media) |
                                          platform::PageResources::bit(Kind::playlist) |
                                          platform::PageResources::bit(Kind::subtitle);

// The kinds an <x-found> element of this name may give.
std::uint32_t kindsOfFoundElement(std::string_view name) {
    using P = platform::PageResources;
    if (name == "img")
        return P::bit(Kind::image);
    if (name == "iframe")
        return P::bit(Kind::frame);
    if (name == "link")
        return P::bit(Kind::stylesheet) | P::bit(Kind::icon) | P::bit(Kind::preload);
    // This includes the anchors "a" and "area", which writeFound decides by _findsLinks instead.
    return 0;
}

// SVG and MathML elements inside which HTML rules apply again.
bool isIntegrationPoint(std::string_view name) {
    // The names are compared in lower case, as setName leaves them, hence "foreignobject".
    return name == "foreignobject" || name == "desc" || name == "title" || name == "mi" || name == "mo" ||
           name == "mn" || name == "ms" || name == "mtext" || name == "annotation-xml";
}

using platform::isASCIIAlpha;

bool isWhitespace(char c) {
    return platform::isASCIIWhitespace(c);
}

char lower(char c) {
    return platform::asciiLowercase(c);
}

struct Attribute {
    // The name points into the profile and the value into the page, so a tag is usable only while
    // both exist.
    std::string_view name, value;
};

struct Tag {
    std::string name; // lower case; empty when no element can have the name written
    Traits traits;
    std::vector<Attribute> attributes;
    // Values of other attributes that may name a media, playlist or subtitle file.
    std::vector<std::string_view> references;
    bool isEndTag = false;
    bool isSelfClosing = false;
};

// What the walk finds beyond a profile's elements, as <x-found> elements; none for others.
struct Finding {
    std::uint32_t kinds = 0;
    bool findsLinks = false;
    std::size_t maximumFound = 0, maximumLinks = 0;
};

// Meant for one run, which moves the output away. It keeps a view of the input and a reference to
// the profile, not copies, so both must outlive it.
class Rewriter {
public:
    using Profile = platform::PageResources::MarkupProfile;
    Rewriter(std::string_view input, const Profile& profile, const Finding& finding)
        : _in(input), _profile(profile), _kinds(finding.kinds), _findsLinks(finding.findsLinks),
          _maximumFound(finding.maximumFound), _maximumLinks(finding.maximumLinks) {}

    std::string run() {
        std::size_t p = 0;
        while (p < _in.size()) {
            auto open = _in.find('<', p);
            if (_profile.keepsText)
                writeText(_in.substr(p, open == std::string_view::npos ? std::string_view::npos : open - p));
            // A "<" as the last character starts nothing, so the walk ends; the text before it has
            // been written by then.
            if (open == std::string_view::npos || open + 1 >= _in.size())
                break;
            p = open + 1;
            char c = _in[p];
            // A "<" that starts no tag is text and is written escaped. In "a < b" the sign is
            // replaced here, and the next round writes " b" from p on.
            if (_profile.keepsText && !(isASCIIAlpha(c) || c == '!' || c == '?' || c == '/'))
                _out += "&lt;";
            if (isASCIIAlpha(c) || (c == '/' && p + 1 < _in.size() && isASCIIAlpha(_in[p + 1]))) {
                _tag.isEndTag = c == '/';
                // The start is passed by value and p receives the place after the tag. The walk
                // stops at a tag that the page never finishes, and at a plaintext element.
                if (!readTag(_tag.isEndTag ? p + 1 : p, p) || !handleTag(p))
                    break;
            } else if (c == '!' && _in.substr(p).starts_with("!--")) {
                p = endOfComment(p + 3);
            } else if (c == '!' || c == '?' || c == '/') {
                // Doctypes, processing instructions and end tags without a letter are dropped up
                // to the next ">", or with the whole rest of the page if there is none.
                auto close = _in.find('>', p);
                p = close == std::string_view::npos ? _in.size() : close + 1;
            }
        }
        return std::move(_out);
    }

private:
    struct Entry {
        std::string name;
        Traits traits;
        bool isForeign;
        bool isIntegrationPoint;
        bool isWritten;
    };
    enum class Scope { standard, listItem, button, table, select };

    // Expects p right after the opening "!--"; a ">" or "->" there already ends the comment. Later
    // both "-->" and "--!>" end it. The search moves on by one character, not two, so that extra
    // dashes work: in "--->" the pair at 0 is followed by "-", and the pair at 1 by ">", which
    // gives 4.
    std::size_t endOfComment(std::size_t p) const {
        if (_in.substr(p).starts_with(">"))
            return p + 1;
        if (_in.substr(p).starts_with("->"))
            return p + 2;
        for (;;) {
            auto dashes = _in.find("--", p);
            if (dashes == std::string_view::npos)
                return _in.size();
            auto rest = _in.substr(dashes + 2);
            if (rest.starts_with(">"))
                return dashes + 3;
            if (rest.starts_with("!>"))
                return dashes + 4;
            p = dashes + 1;
        }
    }

    // Leaves the name empty if it is too long or has a character outside the accepted set. readTag
    // still reads the attributes of such a tag, so the walk goes on after its true end.
    void setName(std::string_view raw) {
        _tag.name.clear();
        _tag.traits = {};
        if (raw.empty() || raw.size() > maximumNameLength || !isASCIIAlpha(raw[0]))
            return;
        for (char c : raw) {
            c = lower(c);
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                  c == ':')) {
                _tag.name.clear();
                return;
            }
            _tag.name += c;
        }
        _tag.traits = traitsOf(_tag.name);
        // Removing Ignored lets a profile's element reach startTag and endTag, and Written has it
        // put out there. The other flags stay, so its rules for closing and nesting don't change.
        for (auto written : _profile.elements)
            if (written == _tag.name)
                _tag.traits.flags = static_cast<std::uint16_t>((_tag.traits.flags & ~Ignored) | Written);
    }

    // Text between tags, for a profile that keeps it; the text of raw-text elements never
    // comes here. Character references stay for gumbo to decode.
    void writeText(std::string_view text) { _out += text; }

    // Reads the tag whose name starts at `p` into `_tag`, leaving `next` after its ">".
    // False at the end of the input, where an unfinished tag counts for nothing.
    bool readTag(std::size_t p, std::size_t& next) {
        const std::size_t n = _in.size();
        _tag.attributes.clear();
        _tag.isSelfClosing = false;
        auto nameStart = p;
        while (p < n && !isWhitespace(_in[p]) && _in[p] != '/' && _in[p] != '>')
            ++p;
        if (p >= n)
            return false;
        setName(_in.substr(nameStart, p - nameStart));
        _tag.references.clear();
        // This needs the traits, so the name has to be set before the attributes are read. End
        // tags keep no attributes and give no references.
        const bool keepsAttributes = !_tag.isEndTag && (_tag.traits.flags & (Written | Found));
        const bool findsReferences = !_tag.isEndTag && !_tag.name.empty() && (_kinds & referencedKinds);
        std::uint32_t seen = 0;
        auto record = [&](std::string_view name, std::string_view value) {
            // This comes before the attribute is marked as seen, so after an oversized value a
            // later repeat of the same attribute can still count.
            if (value.size() > maximumAttributeLength)
                return;
            // A reference may come from an attribute the profile doesn't keep, on an element that
            // isn't written: a div whose "data-file" names a media file gives one.
            if (findsReferences && platform::PageResources::mayNameReferencedFile(value) &&
                !isOwnLinkAttribute(_tag.name, lowercased(name)))
                _tag.references.push_back(value);
            if (!keepsAttributes)
                return;
            const auto& keptAttributes = _profile.attributes;
            // The position in the profile is also the bit in the 32-bit mask, so the loop must
            // stop at 32: a larger shift would be undefined. Attributes are stored in page order
            // under the profile's spelling, HREF as "href".
            for (std::size_t i = 0; i < keptAttributes.size() && i < maximumKeptAttributes; ++i) {
                auto kept = keptAttributes[i];
                if (kept.size() != name.size())
                    continue;
                bool same = true;
                for (std::size_t k = 0; k < name.size() && same; ++k)
                    same = lower(name[k]) == kept[k];
                if (!same)
                    continue;
                // Of repeated attributes the first counts.
                if (!(seen & (1u << i))) {
                    seen |= 1u << i;
                    _tag.attributes.push_back({kept, value});
                }
                return;
            }
        };
        for (;;) {
            while (p < n && isWhitespace(_in[p]))
                ++p;
            if (p >= n)
                return false;
            if (_in[p] == '>') {
                next = p + 1;
                return true;
            }
            if (_in[p] == '/') {
                ++p;
                if (p < n && _in[p] == '>') {
                    _tag.isSelfClosing = true;
                    next = p + 1;
                    return true;
                }
                continue;
            }
            // The first character is taken whatever it is, even an equals sign, so that each round
            // moves forward.
            auto attributeStart = p++;
            while (p < n && !isWhitespace(_in[p]) && _in[p] != '/' && _in[p] != '>' && _in[p] != '=')
                ++p;
            auto name = _in.substr(attributeStart, p - attributeStart);
            while (p < n && isWhitespace(_in[p]))
                ++p;
            if (p >= n)
                return false;
            if (_in[p] != '=') {
                record(name, {});
                continue;
            }
            ++p;
            while (p < n && isWhitespace(_in[p]))
                ++p;
            if (p >= n)
                return false;
            if (_in[p] == '"' || _in[p] == '\'') {
                // A quoted value may hold ">" and line breaks. Without a closing quote the tag has
                // no end, which ends the walk.
                auto close = _in.find(_in[p], p + 1);
                if (close == std::string_view::npos)
                    return false;
                record(name, _in.substr(p + 1, close - p - 1));
                p = close + 1;
            } else if (_in[p] == '>') {
                // The ">" isn't consumed, so the next round ends the tag with it.
                record(name, {});
            } else {
                auto valueStart = p;
                // A slash doesn't end an unquoted value. In href=/a/ followed by ">" the value is
                // "/a/", and the tag doesn't count as self-closing.
                while (p < n && !isWhitespace(_in[p]) && _in[p] != '>')
                    ++p;
                if (p >= n)
                    return false;
                record(name, _in.substr(valueStart, p - valueStart));
            }
        }
    }

    // Where the text of a raw-text element such as <script> ends: at its end tag.
    std::size_t endOfRawText(std::size_t p, std::string_view name) const {
        // Returns the place of the "</" itself, or the end of the page if there is no end tag. The
        // character after the name is checked as well, so "</scripts" doesn't end a script.
        for (;;) {
            auto open = _in.find("</", p);
            if (open == std::string_view::npos)
                return _in.size();
            auto after = open + 2 + name.size();
            bool matches = after <= _in.size();
            for (std::size_t k = 0; matches && k < name.size(); ++k)
                matches = lower(_in[open + 2 + k]) == name[k];
            if (matches &&
                (after == _in.size() || isWhitespace(_in[after]) || _in[after] == '/' || _in[after] == '>'))
                return open;
            p = open + 2;
        }
    }

    // Acts on `_tag`; `p` is where the page continues. False when nothing after it counts.
    bool handleTag(std::size_t& p) {
        // A tag whose name was refused has no effect at all, on the stack or in the output.
        if (_tag.name.empty())
            return true;
        const auto flags = _tag.traits.flags;
        if (_tag.isEndTag) {
            // Names that are ignored or skipped with their text were not pushed, so their end tags
            // have nothing to close.
            if (!(flags & (Void | Ignored | RawText | Title | Plaintext)))
                endTag();
            return true;
        }
        const bool foreign = inForeignContent();
        // The findings come before the stack changes, so an x-found element stands in front of the
        // element it describes, not inside it. Within a select nothing is reported.
        if (!inSelect())
            writeFound();
        // Inside SVG or MathML a self-closed title or script has no text. Searching for its end
        // tag would swallow the page up to the next one, so it is passed over; the last test below
        // keeps it from being opened.
        if ((flags & (RawText | Title)) && !(foreign && _tag.isSelfClosing)) {
            auto end = endOfRawText(p, _tag.name);
            if (_tag.name == "script" && (_kinds & referencedKinds) && !inSelect())
                platform::PageResources::forEachStringLiteral(
                    _in.substr(p, end - p), [&](std::string literal) {
                        if (platform::PageResources::mayNameReferencedFile(literal))
                            writeFoundLiteral(literal);
                    });
            // The title is written whole and has no entry on the stack. Each "<" in it is escaped,
            // so gumbo can't take any of its text for a tag, while character references stay as
            // they are.
            if (flags & Title) {
                _out += "<title>";
                for (char c : _in.substr(p, end - p)) {
                    if (c == '<')
                        _out += "&lt;";
                    else
                        _out += c;
                }
                _out += "</title>";
            }
            // The walk resumes at the end tag, which the branch for end tags above then drops.
            p = end;
            return true;
        }
        // What follows a plaintext start tag is text to the end of the page, so no later tag
        // counts.
        if ((flags & Plaintext) && !foreign)
            return false;
        if (!(flags & (Ignored | RawText | Title)))
            startTag();
        return true;
    }

    // Tries the contexts from the most restrictive on: a select, then SVG or MathML, then table
    // parts. Only a tag that none of them takes goes through the closings that a start tag
    // implies, and these pop entries before the new one is written, so that the end tags in _out
    // come ahead of it.
    void startTag() {
        using E = Element;
        const auto element = _tag.traits.element;
        const auto flags = _tag.traits.flags;
        // At the limit nothing opens, so what would close first stays open too.
        const bool full = _stack.size() >= maximumNesting;
        if (inSelect()) {
            // A <select> holds only options; browsers drop everything else.
            if (element == E::option || element == E::optgroup) {
                // Options don't nest: a new one closes the one before it, and a new optgroup
                // closes an open option and then an open optgroup.
                if (topIs(E::option))
                    pop();
                if (element == E::optgroup && topIs(E::optgroup))
                    pop();
                open(false);
            } else if (element == E::select) {
                // A select start tag inside a select acts as its end tag and opens nothing.
                if (auto i = find(E::select, Scope::select))
                    popTo(*i);
            }
            return;
        }
        if (inForeignContent()) {
            if (!(flags & Breakout)) {
                // In foreign content the slash does close an element, so it isn't pushed;
                // otherwise later HTML would be treated as its content.
                if (!_tag.isSelfClosing)
                    open(true);
                else if (writesForeign(_tag.name))
                    writeSelfClosedForeign();
                return;
            }
            // Leaves before anything is popped, so at the limit the foreign elements stay open. A
            // void element needs no entry and may go on.
            if (full && !(flags & Void))
                return;
            // Stops at the nearest HTML element or integration point. A div inside svg closes the
            // svg and is then handled as HTML below.
            while (inForeignContent())
                pop();
        }
        if (full && !(flags & Void))
            return;
        if (flags & TableInternal) {
            tableStartTag();
            return;
        }
        if (element == E::table) {
            // A table directly inside another one's rows ends that table.
            if (auto i = nearestTableContext()) {
                // A cell, a caption or a template may hold a table of its own; for those the new
                // table simply nests.
                auto inner = _stack[*i].traits.element;
                if (inner != E::td && inner != E::th && inner != E::caption && inner != E::templateElement)
                    if (auto table = find(E::table, Scope::table))
                        popTo(*table);
            }
        }
        if (element == E::li || element == E::dd || element == E::dt) {
            // A new item closes the open one of its kind, dd and dt being one kind. The search
            // stops at a special element other than address, div and p. In li, ul, li the ul stops
            // it, so the inner item nests; in li, div, li the div is passed and the first item
            // closes.
            for (std::size_t i = _stack.size(); i-- > 0;) {
                const auto& e = _stack[i];
                auto kind = e.isForeign ? E::other : e.traits.element;
                bool sameKind = element == E::li ? kind == E::li : (kind == E::dd || kind == E::dt);
                if (sameKind) {
                    popTo(i);
                    break;
                }
                if (isSpecial(e) && kind != E::address && kind != E::div && kind != E::p)
                    break;
            }
        }
        // The counter avoids a search when no paragraph is open. A div after an open p closes it,
        // but in p, button, p the button ends the scope and the outer p stays open.
        if ((flags & ClosesP) && countOf(E::p) > 0)
            if (auto i = find(E::p, Scope::button))
                popTo(*i);
        // Only a heading on top of the stack is closed: h2 directly in h1 ends the h1, but with a
        // div between them both stay open.
        if ((flags & Heading) && !_stack.empty() && !_stack.back().isForeign &&
            (_stack.back().traits.flags & Heading))
            pop();
        if (element == E::button && countOf(E::button) > 0)
            if (auto i = find(E::button, Scope::standard))
                popTo(*i);
        if ((element == E::option || element == E::optgroup) && topIs(E::option))
            pop();
        // Void elements are written at most and not pushed, so they don't count towards the
        // nesting limit.
        if (flags & Void) {
            if (flags & Written) {
                write(false);
                // Inside SVG or MathML gumbo would keep it open.
                if (_writtenForeignCount > 0)
                    writeEnd(_tag.name);
            }
            return;
        }
        const bool isForeignRoot = element == E::svg || element == E::math;
        // The slash counts only for the svg and math roots here. On an HTML element such as video
        // it is ignored, and the element opens.
        if (isForeignRoot && _tag.isSelfClosing) {
            writeSelfClosedForeign();
            return;
        }
        open(isForeignRoot);
    }

    void tableStartTag() {
        using E = Element;
        const auto element = _tag.traits.element;
        // Outside a table or template a table tag has no meaning and is dropped, while the content
        // that follows it is still read.
        if (!nearestTableContext())
            return;
        // Closes what is open inside the table but keeps the table: popTo leaves as many entries
        // as its argument, hence the index plus one.
        auto clearToTable = [&] {
            if (auto table = find(E::table, Scope::table))
                popTo(*table + 1);
        };
        // Fills in the parts that the page left out. A td right after table gives the stack table,
        // tbody, tr, td; the next td pops the first and finds tr on top, so nothing is added
        // again.
        if (element == E::td || element == E::th) {
            if (auto cell = findAny({E::td, E::th}))
                popTo(*cell);
            if (topIs(E::table))
                openImplied("tbody");
            if (topIs(E::tbody) || topIs(E::thead) || topIs(E::tfoot))
                openImplied("tr");
            open(false);
        } else if (element == E::tr) {
            // The cell has to go before the row. If the row leaves the table on top, because no
            // section was open, a tbody is implied.
            if (auto cell = findAny({E::td, E::th}))
                popTo(*cell);
            if (auto row = find(E::tr, Scope::table))
                popTo(*row);
            if (topIs(E::table))
                openImplied("tbody");
            open(false);
        } else if (element == E::tbody || element == E::thead || element == E::tfoot) {
            if (auto section = findAny({E::td, E::th, E::tr, E::tbody, E::thead, E::tfoot}))
                popTo(*section);
            open(false);
        } else if (element == E::caption || element == E::colgroup) {
            clearToTable();
            open(false);
        } else if (element == E::col && !topIs(E::colgroup)) {
            // A col is void, so only the colgroup around it goes on the stack; with one already on
            // top there is nothing to do.
            clearToTable();
            openImplied("colgroup");
        }
    }

    // Finds the entry that the tag closes, within limits that depend on the element, and pops
    // everything from it upwards. When the search finds none, the tag is dropped and the stack
    // stays as it is.
    void endTag() {
        using E = Element;
        const auto element = _tag.traits.element;
        const auto flags = _tag.traits.flags;
        if (inSelect()) {
            if (element == E::option && topIs(E::option)) {
                pop();
            } else if (element == E::optgroup) {
                // The end of an optgroup also closes an option, but only one lying directly in an
                // optgroup.
                if (topIs(E::option) && _stack.size() >= 2 &&
                    _stack[_stack.size() - 2].traits.element == E::optgroup)
                    pop();
                if (topIs(E::optgroup))
                    pop();
            } else if (element == E::select) {
                if (auto i = find(E::select, Scope::select))
                    popTo(*i);
            }
            return;
        }
        // Drops stray end tags without searching the stack. Headings are counted together, since
        // the end tag of any heading closes whichever heading is open: "</h2>" ends an h1.
        if ((flags & Heading) ? _headingCount == 0 : countOf(_tag) == 0)
            return;
        if (!_stack.empty() && _stack.back().isForeign) {
            // Looks only through the unbroken run of foreign entries at the top. If none has the
            // name, the HTML rules below decide, so an end tag inside svg can still close an HTML
            // element around it.
            for (std::size_t i = _stack.size(); i-- > 0 && _stack[i].isForeign;)
                if (_stack[i].name == _tag.name) {
                    popTo(i);
                    return;
                }
        }
        auto named = [this](const Entry& e) { return e.name == _tag.name; };
        std::optional<std::size_t> i;
        // The scope keeps an end tag from reaching too far out. With li, ul open, "</li>" meets
        // the ul first and closes nothing, so the outer item stays open.
        if (element == E::p) {
            i = find(E::p, Scope::button);
        } else if (element == E::li) {
            i = find(E::li, Scope::listItem);
        } else if (flags & Heading) {
            i = find([](const Entry& e) { return (e.traits.flags & Heading) != 0; }, Scope::standard);
        } else if (element == E::form) {
            // Browsers take the form out and leave what it holds open.
            if (auto form = find(E::form, Scope::standard))
                remove(*form);
            return;
        } else if (element == E::templateElement) {
            // A template is searched for through the whole stack; no scope shields it.
            for (std::size_t k = _stack.size(); k-- > 0;)
                if (!_stack[k].isForeign && _stack[k].traits.element == E::templateElement) {
                    i = k;
                    break;
                }
        } else if ((flags & TableInternal) || element == E::table) {
            i = find(named, Scope::table);
        } else if (flags & Special) {
            i = find(named, Scope::standard);
        } else {
            // For names without rules of their own a special element ends the search: with video,
            // div open, "</video>" stops at the div and closes nothing.
            for (std::size_t k = _stack.size(); k-- > 0;) {
                if (!_stack[k].isForeign && _stack[k].name == _tag.name) {
                    i = k;
                    break;
                }
                if (isSpecial(_stack[k]))
                    break;
            }
        }
        // Whatever is open inside the element closes with it, and popTo writes the end tags from
        // the inside out.
        if (i)
            popTo(*i);
    }

    // Of foreign entries only integration points are special, so searches pass through the other
    // ones.
    static bool isSpecial(const Entry& e) {
        return e.isForeign ? e.isIntegrationPoint : (e.traits.flags & Special) != 0;
    }

    // The select scope works the other way round: everything ends it except option and optgroup.
    // Table scope ends only at a table or template, so foreign entries don't stop it.
    static bool isBoundary(const Entry& e, Scope scope) {
        using E = Element;
        if (e.isForeign)
            return scope == Scope::select || (scope != Scope::table && e.isIntegrationPoint);
        auto element = e.traits.element;
        switch (scope) {
        case Scope::standard:
            return (e.traits.flags & Boundary) != 0;
        case Scope::listItem:
            return (e.traits.flags & Boundary) || element == E::ol || element == E::ul;
        case Scope::button:
            return (e.traits.flags & Boundary) || element == E::button;
        case Scope::table:
            return element == E::table || element == E::templateElement;
        case Scope::select:
            return element != E::option && element != E::optgroup;
        }
        return true;
    }

    // The index of the innermost open HTML element that `matches`, unless an element
    // that ends `scope` comes first.
    template <typename Matches> std::optional<std::size_t> find(Matches matches, Scope scope) const {
        // The match is tested before the boundary, so an element that ends its own scope, such as
        // a table in table scope, can itself be found.
        for (std::size_t i = _stack.size(); i-- > 0;) {
            const auto& e = _stack[i];
            if (!e.isForeign && matches(e))
                return i;
            if (isBoundary(e, scope))
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> find(Element element, Scope scope) const {
        // With none open there is no need to walk the stack; on pages with many tags this saves
        // most of the work.
        if (element != Element::other && _counts[static_cast<std::size_t>(element)] == 0)
            return std::nullopt;
        return find([element](const Entry& e) { return e.traits.element == element; }, scope);
    }

    std::optional<std::size_t> findAny(std::initializer_list<Element> elements) const {
        // Gives the innermost entry that is any of these, and doesn't look beyond the nearest
        // table or template.
        return find(
            [elements](const Entry& e) {
                for (auto element : elements)
                    if (e.traits.element == element)
                        return true;
                return false;
            },
            Scope::table);
    }

    // count uses this too, on push and on pop. It must depend only on what doesn't change while an
    // entry is open, or _tableContextCount would drift.
    static bool isTableContext(const Entry& e) {
        return !e.isForeign && ((e.traits.flags & TableInternal) || e.traits.element == Element::table ||
                                e.traits.element == Element::templateElement);
    }

    // The innermost open element that makes a table-internal tag meaningful.
    std::optional<std::size_t> nearestTableContext() const {
        if (_tableContextCount == 0)
            return std::nullopt;
        for (std::size_t i = _stack.size(); i-- > 0;)
            if (isTableContext(_stack[i]))
                return i;
        return std::nullopt;
    }

    // True only if nothing but options and optgroups lies above the select. The counter makes the
    // usual case cheap, as this is asked for each tag.
    bool inSelect() const {
        if (_counts[static_cast<std::size_t>(Element::select)] == 0)
            return false;
        for (std::size_t i = _stack.size(); i-- > 0;) {
            const auto& e = _stack[i];
            if (e.isForeign)
                return false;
            if (e.traits.element != Element::option && e.traits.element != Element::optgroup)
                return e.traits.element == Element::select;
        }
        return false;
    }

    // Only the top of the stack decides. On an integration point, or on HTML inside one, the HTML
    // rules apply although an svg is open further down.
    bool inForeignContent() const {
        return !_stack.empty() && _stack.back().isForeign && !_stack.back().isIntegrationPoint;
    }

    bool topIs(Element element) const {
        return !_stack.empty() && !_stack.back().isForeign && _stack.back().traits.element == element;
    }

    std::size_t countOf(Element element) const { return _counts[static_cast<std::size_t>(element)]; }

    // Open elements of the tag's name, HTML or not.
    std::size_t countOf(const Tag& tag) const {
        // Foreign elements are counted here by name whatever that name is. For a name with its own
        // Element value the open HTML ones have to be added from _counts.
        auto it = _otherCounts.find(tag.name);
        auto others = it == _otherCounts.end() ? 0 : it->second;
        return tag.traits.element == Element::other ? others : others + countOf(tag.traits.element);
    }

    // Inside SVG or MathML gumbo needs the roots and the points where HTML starts again.
    static bool writesForeign(std::string_view name) {
        return name == "svg" || name == "math" || isIntegrationPoint(name);
    }

    void write(bool selfClosing) {
        _out += '<';
        _out += _tag.name;
        // Values are copied as the page wrote them, so that gumbo decodes their character
        // references. Only the double quote is replaced, since a value from single quotes may
        // contain one and would end early.
        for (auto& attribute : _tag.attributes) {
            _out += ' ';
            _out += attribute.name;
            _out += "=\"";
            for (char c : attribute.value) {
                if (c == '"')
                    _out += "&quot;";
                else
                    _out += c;
            }
            _out += '"';
        }
        _out += selfClosing ? "/>" : ">";
    }

    static std::string lowercased(std::string_view name) {
        std::string out(name);
        for (auto& c : out)
            c = lower(c);
        return out;
    }

    // Whether another <x-found> element of this sort and first value may still be written.
    bool takesFound(std::string_view sort, std::string_view value) {
        // Links and other findings have separate caps. The cap is tested before the key is stored,
        // so the set stays no larger than the two caps together, and a repeat doesn't use up a
        // place. The zero byte keeps sort and value apart in the key.
        bool isLink = sort == "a" || sort == "area";
        std::size_t& count = isLink ? _linksWritten : _foundWritten;
        if (count >= (isLink ? _maximumLinks : _maximumFound))
            return false;
        std::string key(sort);
        key += '\0';
        key += value;
        if (!_foundKeys.insert(std::move(key)).second)
            return false;
        ++count;
        return true;
    }

    void writeFoundAttribute(std::string_view name, std::string_view value, bool isLiteral) {
        _out += ' ';
        _out += name;
        _out += "=\"";
        // In a literal the ampersand is escaped, so text that looks like a character reference
        // comes back from gumbo as the script had it.
        for (char c : value) {
            if (c == '"')
                _out += "&quot;";
            else if (c == '&' && isLiteral)
                _out += "&amp;";
            else
                _out += c;
        }
        _out += '"';
    }

    // The <x-found> elements of the tag: itself when it is an image, link, frame or anchor
    // the caller asks for, and the files its other attributes name.
    void writeFound() {
        const bool isLink = _tag.name == "a" || _tag.name == "area";
        if ((_tag.traits.flags & Found) &&
            (isLink ? _findsLinks : (_kinds & kindsOfFoundElement(_tag.name)))) {
            // The key holds all kept attributes, not just the address: the same image with another
            // width is a finding of its own, and only an exact repeat is dropped. A tag without
            // src, href or srcset names no file and is skipped.
            std::string key;
            bool names = false;
            for (auto& attribute : _tag.attributes) {
                names = names || attribute.name == "src" || attribute.name == "href" ||
                        attribute.name == "srcset";
                key += attribute.name;
                key += '=';
                key += attribute.value;
                key += '\0';
            }
            if (names && takesFound(_tag.name, key)) {
                _out += "<x-found what=\"";
                _out += _tag.name;
                _out += '"';
                for (auto& attribute : _tag.attributes)
                    writeFoundAttribute(attribute.name, attribute.value, false);
                _out += "></x-found>";
            }
        }
        // References are written whatever the element is, even when the tag itself gives no
        // finding.
        for (auto value : _tag.references)
            if (takesFound("ref", value)) {
                _out += "<x-found what=\"ref\"";
                writeFoundAttribute("u", value, false);
                _out += "></x-found>";
            }
    }

    // A script's text holds no character references, so its literals go to gumbo escaped.
    void writeFoundLiteral(std::string_view literal) {
        if (!takesFound("ref", literal))
            return;
        _out += "<x-found what=\"ref\"";
        writeFoundAttribute("u", literal, true);
        _out += "></x-found>";
    }

    void writeEnd(std::string_view name) {
        _out += "</";
        _out += name;
        _out += '>';
    }

    // Closed whether gumbo reads it as SVG or MathML (where "/>" closes) or as HTML.
    void writeSelfClosedForeign() {
        write(true);
        writeEnd(_tag.name);
    }

    void open(bool isForeign) {
        // Some callers, such as the select branch, rely on this check alone. An element refused
        // here isn't written either, so no start tag is left in the output without an entry to
        // close it.
        if (_stack.size() >= maximumNesting)
            return;
        // In foreign content the Written flag doesn't count: a video inside svg is followed on the
        // stack but not put out.
        bool isWritten = isForeign ? writesForeign(_tag.name) : (_tag.traits.flags & Written) != 0;
        if (isWritten)
            write(false);
        _stack.push_back(
            {_tag.name, _tag.traits, isForeign, isForeign && isIntegrationPoint(_tag.name), isWritten});
        count(_stack.back(), 1);
    }

    // The entry exists only for the rules here and leaves no trace in the output. It does take a
    // place: with 255 entries open, an implied tbody is the last to fit, and the row and cell
    // after it aren't opened.
    void openImplied(std::string_view name) {
        if (_stack.size() >= maximumNesting)
            return;
        Traits traits = traitsOf(name);
        _stack.push_back({std::string(name), traits, false, false, false});
        count(_stack.back(), 1);
    }

    // Expects 1 when an entry is pushed and -1 when the same entry leaves. The counters are
    // unsigned, so removing an entry that wasn't counted would wrap them round. Names that fall to
    // 0 are erased, which keeps the map no larger than the stack.
    void count(const Entry& e, int delta) {
        auto step = [delta](std::size_t& n) { n = delta > 0 ? n + 1 : n - 1; };
        if (e.isForeign || e.traits.element == Element::other) {
            if (delta > 0)
                ++_otherCounts[e.name];
            else if (auto it = _otherCounts.find(e.name); it != _otherCounts.end() && --it->second == 0)
                _otherCounts.erase(it);
        }
        if (!e.isForeign) {
            step(_counts[static_cast<std::size_t>(e.traits.element)]);
            if (e.traits.flags & Heading)
                step(_headingCount);
            if (isTableContext(e))
                step(_tableContextCount);
        }
        // startTag asks this counter whether a void element needs an explicit end tag.
        if (e.isForeign && e.isWritten)
            step(_writtenForeignCount);
    }

    // The stack must not be empty. The entry is used by reference, so its end tag and its count
    // come before pop_back destroys it.
    void pop() {
        auto& e = _stack.back();
        if (e.isWritten)
            writeEnd(e.name);
        count(e, -1);
        _stack.pop_back();
    }

    void popTo(std::size_t index) {
        while (_stack.size() > index)
            pop();
    }

    // Takes out one entry from anywhere in the stack. Those above it stay open and move down by
    // one, so indexes found earlier are no longer valid.
    void remove(std::size_t index) {
        auto& e = _stack[index];
        if (e.isWritten)
            writeEnd(e.name);
        count(e, -1);
        _stack.erase(_stack.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::string_view _in;
    const Profile& _profile;
    std::string _out;
    const std::uint32_t _kinds;
    const bool _findsLinks;
    const std::size_t _maximumFound, _maximumLinks;
    std::size_t _foundWritten = 0, _linksWritten = 0;
    std::unordered_set<std::string> _foundKeys;
    Tag _tag;
    std::vector<Entry> _stack;
    // Open HTML elements by their Element value; foreign ones aren't included.
    std::array<std::size_t, static_cast<std::size_t>(Element::count)> _counts{};
    std::unordered_map<std::string, std::size_t> _otherCounts; // SVG, MathML and unknown elements by name
    std::size_t _headingCount = 0;
    std::size_t _tableContextCount = 0;
    std::size_t _writtenForeignCount = 0;
};

} // namespace

namespace platform {

std::string PageResources::boundedMarkup(std::string_view html, const Options& options) {
    return Rewriter(html, walkProfile(),
                    {options.kinds, options.findsLinks, options.maximumResources, options.maximumLinks})
        .run();
}

std::string PageResources::boundedMarkup(std::string_view html, const MarkupProfile& profile) {
    // The empty Finding turns off references and x-found elements: no kind is asked for, and both
    // caps are 0.
    return Rewriter(html, profile, {}).run();
}

} // namespace platform
