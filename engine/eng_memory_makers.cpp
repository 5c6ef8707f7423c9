/*
 * Turns the maker field of a memory module into a readable name by looking for known codes in its
 * uppercased text.
 */
#include "engine/eng_memory_makers.h"

#include <QRegularExpression>

#include "core/vesk_text.h"

namespace vesk_health_engine {

const std::vector<std::pair<std::string, std::string>> _JEDEC = {
    {"80AD", "SK hynix"},  {"80CE", "Samsung"},  {"802C", "Micron"},   {"859B", "Crucial"},
    {"0198", "Kingston"},  {"029E", "Corsair"},  {"04CB", "ADATA"},    {"8551", "Qimonda"},
    {"014F", "Transcend"}, {"04F1", "G.Skill"},  {"0443", "Ramaxel"},  {"8983", "Netlist"},
    {"0783", "Transcend"}, {"831B", "Kingston"}, {"8C42", "Kingston"},
};

std::string _jedec_maker(const Rec& maker) {
    std::string raw = maker.is_string() ? vtext::upper(maker.get<std::string>()) : "";
    // Prefixes are tried across the whole table first: 802C80AD gives Micron, although a search
    // anywhere would meet 80AD earlier.
    for (const auto& [code, name] : _JEDEC)
        if (vtext::starts_with(raw, code)) return name;
    for (const auto& [code, name] : _JEDEC)
        if (vtext::contains(raw, code)) return name;
    // Unmatched codes become "Unknown maker"; other text returns in upper case, and a non-string
    // gives "".
    static const QRegularExpression hex("\\A[0-9A-F]{4,}\\z");
    if (hex.match(QString::fromStdString(raw)).hasMatch()) return "Unknown maker";
    return raw;
}

}  // namespace vesk_health_engine
