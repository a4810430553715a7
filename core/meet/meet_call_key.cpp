#include "core/meet/meet_call_key.h"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <uriparser/Uri.h>

#include <memory>

#include "core/meet/meet_vocabulary.h"
#include "core/speakers/unicode_text.h"

namespace tovik {
namespace {

// Compiled once; a pattern may make matchers on any number of threads at once.
const icu::RegexPattern* meetingCodePattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(u"[a-z]{3}-[a-z]{4}-[a-z]{3}", 0, where, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

std::optional<std::string> firstMeetingCode(const std::string& path) {
    const icu::RegexPattern* pattern = meetingCodePattern();
    if (pattern == nullptr) return std::nullopt;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString code = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string utf8;
    code.toUTF8String(utf8);
    return utf8;
}

std::string percentDecoded(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast <= range.first) return {};
    std::string decoded(range.first, range.afterLast);
    const char* end = uriUnescapeInPlaceExA(decoded.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    decoded.resize(static_cast<std::size_t>(end - decoded.data()));
    return decoded;
}

class ParsedUri {
public:
    explicit ParsedUri(std::string_view text) {
        const char* error = nullptr;
        parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error) ==
                  URI_SUCCESS;
    }
    ~ParsedUri() {
        if (parsed_) uriFreeUriMembersA(&uri_);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool parsed() const { return parsed_; }
    const UriUriA& uri() const { return uri_; }

private:
    UriUriA uri_{};
    bool parsed_ = false;
};

}  // namespace

std::optional<std::string> meetCallKey(std::string_view documentURL) {
    const ParsedUri parsed(documentURL);
    if (!parsed.parsed()) return std::nullopt;
    const UriUriA& uri = parsed.uri();
    if (uri.hostText.first == nullptr) return std::nullopt;

    const std::string host = percentDecoded(uri.hostText);
    if (!text::isValidUtf8(host) || !host.ends_with(meetHostName)) return std::nullopt;

    // The path as "/" and its segments, each percent-decoded; query and fragment are not
    // part of it. An address with a host and no segments has the empty path.
    std::string path;
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
        path += '/';
        path += percentDecoded(segment->text);
    }
    if (!text::isValidUtf8(path)) return std::nullopt;

    if (auto code = firstMeetingCode(path)) return code;
    if (path.empty() || path == "/") return std::nullopt;
    return path;
}

}  // namespace tovik
