#include "NvrLog/Redaction.hpp"

#include "Platform/Http/Url.hpp"
#include "Platform/Text/Unicode.hpp"

#include <boost/regex.hpp>

#include <array>
#include <vector>

namespace nvr {

namespace {

constexpr std::string_view schemeMark = "://";
constexpr std::string_view hostMask = "x.x.x";
constexpr std::string_view redacted = "[REDACTED]";

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Where the user information ends in the text after the scheme mark: the last "@" before the first "/". A
// password typed with a raw "@" ("u:p@ss@host") is user information up to its last "@", as URL parsers read it.
std::size_t userInfoEnd(std::string_view afterScheme) {
    return afterScheme.substr(0, afterScheme.find('/')).rfind('@');
}

// The user information of every URL in the text: a log line may carry more than one, one inside another's
// query among them.
std::string redactUserInfo(std::string text) {
    std::size_t searchFrom = 0;
    while (true) {
        auto mark = text.find(schemeMark, searchFrom);
        if (mark == std::string::npos) {
            return text;
        }
        auto restStart = mark + schemeMark.size();
        auto at = userInfoEnd(std::string_view(text).substr(restStart));
        if (at == std::string_view::npos) {
            searchFrom = restStart;
            continue;
        }
        text.replace(restStart, at, redacted);
        searchFrom = restStart + redacted.size() + 1;
    }
}

std::string redactQueryItems(std::string text) {
    auto question = text.find('?');
    if (question == std::string::npos) {
        return text;
    }
    static constexpr std::array<std::string_view, 4> keys{"user", "password", "token", "auth"};
    std::string result = text.substr(0, question + 1);
    auto items = splitKeepingEmpty(std::string_view(text).substr(question + 1), '&');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            result.push_back('&');
        }
        auto item = items[i];
        auto equals = item.find('=');
        if (equals != std::string_view::npos) {
            auto key = item.substr(0, equals);
            // Folded with every Unicode case rule: a Kelvin sign or a long s must not hide "token" or "user".
            auto folded = platform::caseFolded(key);
            if (std::find(keys.begin(), keys.end(), folded) != keys.end()) {
                result.append(key).append("=").append(redacted);
                continue;
            }
        }
        result.append(item);
    }
    return result;
}

// Applies `transform` to every segment of the URL's path (from the first "/" after the scheme mark up to the
// query), keeping the rest of the text as it is.
template <class Transform> std::string mapPathSegments(std::string text, Transform transform) {
    auto mark = text.find(schemeMark);
    if (mark == std::string::npos) {
        return text;
    }
    auto restStart = mark + schemeMark.size();
    if (restStart >= text.size()) {
        return text;
    }
    auto slash = text.find('/', restStart);
    if (slash == std::string::npos) {
        return text;
    }
    auto queryStart = text.find('?');
    if (queryStart == std::string::npos) {
        queryStart = text.size();
    }
    if (slash >= queryStart) {
        return text;
    }
    std::string result = text.substr(0, slash);
    auto segments = splitKeepingEmpty(std::string_view(text).substr(slash, queryStart - slash), '/');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            result.push_back('/');
        }
        result.append(transform(segments[i]));
    }
    result.append(text, queryStart);
    return result;
}

const boost::regex& pathCredentialPattern() {
    // no_mod_m: "^" and "$" are the ends of the segment, not of lines inside it.
    static const boost::regex pattern(
        R"((?:^|(?<=_))(user|username|password|pass|pwd|token|auth|key)=([^&]*?)(?=_[A-Za-z][A-Za-z0-9]*=|&|$))",
        boost::regex::perl | boost::regex::icase | boost::regex::no_mod_m);
    return pattern;
}

std::string redactPathCredentials(std::string text) {
    return mapPathSegments(std::move(text), [](std::string_view segment) -> std::string {
        const auto& pattern = pathCredentialPattern();
        if (!boost::regex_search(segment.begin(), segment.end(), pattern)) {
            return std::string(segment);
        }
        std::string replaced;
        boost::regex_replace(std::back_inserter(replaced), segment.begin(), segment.end(), pattern, "$1=[REDACTED]",
                             boost::format_perl);
        return replaced;
    });
}

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
}

std::string redactTokenSegments(std::string text) {
    return mapPathSegments(std::move(text), [](std::string_view segment) -> std::string {
        // Every allowed character is a single ASCII byte, so bytes count as user-perceived characters here.
        if (segment.size() >= 20 && std::all_of(segment.begin(), segment.end(), isTokenCharacter)) {
            return std::string(redacted);
        }
        return std::string(segment);
    });
}

std::string redactOnce(std::string text) {
    auto result = redactUserInfo(std::move(text));
    result = redactQueryItems(std::move(result));
    result = redactPathCredentials(std::move(result));
    return redactTokenSegments(std::move(result));
}

// Repeats `step` until the text no longer changes. One step can uncover what an earlier part of it read
// differently (a URL inside another's query, a query mark inside a host), and a redacted text must stay as it
// is when it is redacted again. Every step only removes or replaces, so a few rounds settle any text.
template <class Step> std::string untilStable(std::string text, Step step) {
    for (int round = 0; round < 8; ++round) {
        auto next = step(text);
        if (next == text) {
            break;
        }
        text = std::move(next);
    }
    return text;
}

} // namespace

std::string maskHostForLogging(std::string_view text) {
    std::string_view prefix;
    std::string_view rest = text;
    std::size_t hostEnd;
    auto mark = text.find(schemeMark);
    if (mark != std::string_view::npos) {
        prefix = text.substr(0, mark + schemeMark.size());
        rest = text.substr(mark + schemeMark.size());
        if (auto at = userInfoEnd(rest); at != std::string_view::npos) {
            rest.remove_prefix(at + 1);
        }
        // A "?" or "#" ends the host as well: it begins the query or fragment, which keep their characters.
        hostEnd = rest.find_first_of(":/?#");
    } else {
        // Without a scheme a "/" does not end the host: "10.0.0.5/stream" masks as one host text. A query
        // or fragment mark does.
        hostEnd = rest.find_first_of(":?#");
    }
    auto host = rest.substr(0, hostEnd);
    auto tail = rest.substr(host.size());
    std::string result(prefix);
    auto lastDot = host.rfind('.');
    if (lastDot == std::string_view::npos) {
        result.append(rest);
        return result;
    }
    result.append(hostMask).append(host.substr(lastDot)).append(tail);
    return result;
}

std::string maskedForLogging(std::string_view text) {
    return untilStable(std::string(text), [](const std::string& t) { return maskHostForLogging(redactOnce(t)); });
}

std::string maskedForLogging(const platform::http::Url& url) {
    std::string text = url.https ? "https://" : "http://";
    text.append(url.hostHeader()).append(url.target);
    return maskedForLogging(text);
}

std::string redactRTSPCredentials(std::string_view text) {
    return untilStable(std::string(text), redactOnce);
}

} // namespace nvr
