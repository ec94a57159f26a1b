// The texts of a comparison: its standing line, its verdict and compare.json.
#include "tournament/compare_report.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "util/format_text.hpp"
#include "util/json_fields.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

std::string signed_elo(double elo) {
    // The C library may write an infinity as "inf" or "infinity"; spelling it here keeps the text
    // the same everywhere.
    if (std::isinf(elo)) {
        return elo > 0 ? "+inf" : "-inf";
    }
    // Adding zero turns a negative zero into a positive one.
    return format_text("%+.1f", elo + 0.0);
}

// A hypothesis as it was given: +20, +2.5, -10.
std::string hypothesis_elo(double elo) {
    // %g leaves out trailing zeros, so 20 gives "+20" and 2.5 gives "+2.5"; the added zero makes a
    // negative zero print as "+0".
    return format_text("%+g", elo + 0.0);
}

std::string number_text(double value, int decimals) {
    return format_text("%.*f", decimals, value);
}

// "+270.3 ± 45.1 Elo", or the interval itself where an end of it is infinite.
std::string estimate_text(const EloEstimate& estimate) {
    // An infinite estimate is given without its interval, as no ± could be drawn around it.
    if (std::isinf(estimate.elo)) {
        return signed_elo(estimate.elo) + " Elo";
    }
    // Half the width of an interval with an infinite end would be infinite too, so both ends are
    // written out instead.
    if (std::isinf(estimate.low) || std::isinf(estimate.high)) {
        return signed_elo(estimate.elo) + " Elo (95%: " + signed_elo(estimate.low) + " to " +
               signed_elo(estimate.high) + ")";
    }
    // The ± is half the width of the interval, whether or not the estimate lies in its middle:
    // from 10 to 40 gives ± 15.0.
    return signed_elo(estimate.elo) + " \u00b1 " +
           number_text((estimate.high - estimate.low) / 2, 1) + " Elo";
}

std::string decision_text(SprtVerdict verdict, const SprtSettings& sprt) {
    // Both accepted texts open a parenthesis that this tail closes; the text for no decision does
    // not use it.
    const std::string rates = ", error rates \u03b1 " + number_text(sprt.alpha, 2) + ", \u03b2 " +
                              number_text(sprt.beta, 2) + ")";
    switch (verdict) {
    // Each verdict names its own hypothesis: with elo0 at 0 and elo1 at 20, H1 reads "at least
    // +20" and H0 "at most +0".
    case SprtVerdict::h1:
        return "H1 accepted (the candidate is at least " + hypothesis_elo(sprt.elo1) +
               " Elo better" + rates;
    case SprtVerdict::h0:
        return "H0 accepted (the candidate is at most " + hypothesis_elo(sprt.elo0) +
               " Elo better" + rates;
    case SprtVerdict::undecided:
        break;
    }
    // Reached whenever the verdict is undecided, whether the planned pairs ran out or too many of
    // them failed.
    return "no decision (the LLR stayed between its bounds)";
}

const char* verdict_name(SprtVerdict verdict) {
    return verdict == SprtVerdict::h1 ? "H1" : verdict == SprtVerdict::h0 ? "H0" : "none";
}

} // namespace

// Only scored pairs are counted: 12 scored and 1 failed read "12 pairs (24 games)", though 26
// games were played.
std::string standing_line(const CompareStanding& standing, const SprtBounds& bounds) {
    const EloEstimate estimate = elo_estimate(standing.scores);
    return std::to_string(standing.scores.pairs()) + " pairs (" +
           std::to_string(2 * standing.scores.pairs()) + " games): elo " +
           signed_elo(estimate.elo) + " (95%: " + signed_elo(estimate.low) + " to " +
           signed_elo(estimate.high) + "), LLR " + number_text(standing.llr, 2) + " (" +
           number_text(bounds.lower, 2) + " to " + number_text(bounds.upper, 2) + ")";
}

std::string verdict_text(const CompareStanding& standing, const SprtSettings& sprt,
                         bool head_to_head) {
    // A fraction that is shown as a percentage without decimals, so 0.997 reads as "100%".
    const double los = likelihood_of_superiority(standing.scores);
    return decision_text(standing.verdict, sprt) + "; estimate " +
           estimate_text(elo_estimate(standing.scores)) +
           (head_to_head ? "" : " seat for seat against the baseline (not a tournament's scale)") +
           ", LOS " + number_text(100 * los, 0) + "%";
}

std::string compare_json(const ComparePlan& compare, const StoppingRule& rule) {
    const CompareStanding& standing = rule.standing();
    const SprtSettings& sprt = rule.sprt();
    const EloEstimate estimate = elo_estimate(standing.scores);
    const TournamentPlan& plan = compare.plan;
    Json maps = Json::array();
    for (const PlanMap& map : plan.maps) {
        maps.push_back(map.file);
    }
    // A comparison's plan holds at least the candidate and the baseline, so stepping over two bots
    // stays within the list; head to head the array is empty.
    const std::vector<std::string> opponents(plan.bots.begin() + 2, plan.bots.end());
    const Json document = {{"version", 1},
                           {"id", plan.id},
                           {"folder", plan.folder.string()},
                           {"candidate", plan.bots[0]},
                           {"baseline", plan.bots[1]},
                           {"opponents", opponents},
                           {"maps", maps},
                           {"settings", plan.settings},
                           {"seed", plan.seed},
                           {"elo0", sprt.elo0},
                           {"elo1", sprt.elo1},
                           {"alpha", sprt.alpha},
                           {"beta", sprt.beta},
                           {"max_games", plan.games},
                           {"pairs", standing.scores.pairs()},
                           {"games", 2 * standing.scores.pairs()},
                           {"failed_pairs", standing.failed_pairs},
                           {"pair_scores", standing.scores.counts()},
                           {"llr", standing.llr},
                           {"lower_bound", rule.bounds().lower},
                           {"upper_bound", rule.bounds().upper},
                           {"elo", json::number_or_null(estimate.elo)},
                           {"elo_low", json::number_or_null(estimate.low)},
                           {"elo_high", json::number_or_null(estimate.high)},
                           {"los", likelihood_of_superiority(standing.scores)},
                           {"decision", verdict_name(standing.verdict)},
                           {"stopped", stop_name(rule.stop())}};
    // The indent of -1 keeps the document on one line. The replace handler puts U+FFFD for bytes
    // that are not UTF-8, which a path or a bot's command can hold, where the default would throw.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace arena
