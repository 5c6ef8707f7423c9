#pragma once
// A verdict: a state ("good", "warn", "bad", "unknown" or "info") and its plain-language text.
#include <string>

namespace vesk_health_engine {

struct Verdict {
    std::string state;
    std::string text;
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
