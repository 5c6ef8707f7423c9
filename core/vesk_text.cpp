/*
 * Decodes, trims, compares, splits and joins UTF-8 text without keeping any state. Decoding and
 * case changes go through QString, so invalid bytes come back replaced, while the other helpers
 * work on single bytes and leave the encoding as they find it. split_lines runs its input through
 * normalise_newlines first, so one search for LF finds every kind of line end.
 */
#include "core/vesk_text.h"

#include <algorithm>
#include <cctype>

#include <QString>

namespace vesk_text {

std::string utf8_lossy(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string normalise_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += '\n';
            // CR LF is one line end: skipping its LF turns "a\r\nb" into "a\nb" instead of adding
            // an empty line.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string strip(std::string_view text) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t a = 0, b = text.size();
    while (a < b && ws(text[a])) ++a;
    while (b > a && ws(text[b - 1])) --b;
    return std::string(text.substr(a, b - a));
}

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::string upper(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A line end closes a line rather than opening another: "a\n\nb\n" gives "a", "" and "b", and an
// empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::string norm = normalise_newlines(text);
    std::size_t start = 0;
    while (start <= norm.size()) {
        std::size_t nl = norm.find('\n', start);
        if (nl == std::string::npos) {
            if (start < norm.size()) out.push_back(norm.substr(start));
            break;
        }
        out.push_back(norm.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::size_t code_points(std::string_view utf8) {
    // Bytes of the form 10xxxxxx continue a code point, so the others are counted: the two bytes
    // C3 A9 (é) give 1.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace vesk_text
