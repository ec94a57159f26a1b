#include "config/settings.hpp"

#include <cstdio>

namespace arena {

std::vector<std::string> settings_as_options(const Settings& settings) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.17g", settings.food_rate);
    std::vector<std::string> options = {
        "--turns",         std::to_string(settings.turns),
        "--loadtime",      std::to_string(settings.loadtime_ms),
        "--turntime",      std::to_string(settings.turntime_ms),
        "--viewradius2",   std::to_string(settings.viewradius2),
        "--attackradius2", std::to_string(settings.attackradius2),
        "--spawnradius2",  std::to_string(settings.spawnradius2),
        "--food-rate",     rate,
        "--start-food",    std::to_string(settings.start_food_per_hill),
        "--seed",          std::to_string(settings.seed)};
    if (settings.no_timeout) {
        options.push_back("--no-timeout");
    }
    return options;
}

} // namespace arena
