// What a comparison says about itself: the line of where it stands, the
// verdict, and compare.json.
#pragma once

#include <string>

#include "rating/sprt.hpp"
#include "tournament/compare.hpp"

namespace arena {

// "54 pairs (108 games): elo +25.8 (95%: +9.3 to +42.4), LLR 2.97 (-2.94 to
// 2.94)".
std::string standing_line(const CompareStanding& standing, const SprtBounds& bounds);

// What the test decided, with the hypothesis and the error rates it was run
// with, and apart from it what the pairs estimate: "H1 accepted (the
// candidate is at least +20 Elo better, error rates α 0.05, β 0.05); estimate
// +270.3 ± 45.1 Elo, LOS 100%". With opponents the estimate says that it
// compares the two seat for seat, which is not a tournament's scale.
std::string verdict_text(const CompareStanding& standing, const SprtSettings& sprt,
                         bool head_to_head);

// compare.json, one line: the plan, the test's settings, and where it stopped.
std::string compare_json(const ComparePlan& compare, const StoppingRule& rule);

} // namespace arena
