#include "config/settings.hpp"

#include <cstdio>

namespace arena {

// Bots built with AddressSanitizer reserve terabytes of address space, which no
// address-space limit admits; a sanitizer build of the arena, whose own
// sample bots carry it, therefore sets no default limit.
#ifdef ARENA_BOTS_CARRY_SANITIZERS
const int kDefaultBotMemoryMib = 0;
#else
const int kDefaultBotMemoryMib = 2048;
#endif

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
    if (settings.sandbox != SandboxMode::automatic) {
        options.push_back(settings.sandbox == SandboxMode::off ? "--no-sandbox" : "--sandbox");
    }
    for (const std::string& folder : settings.sandbox_read_only) {
        options.insert(options.end(), {"--sandbox-ro", folder});
    }
    options.insert(options.end(), {"--bot-memory", std::to_string(settings.bot_memory_mib),
                                   "--bot-processes", std::to_string(settings.bot_processes),
                                   "--log-limit", std::to_string(settings.log_limit_mib)});
    return options;
}

} // namespace arena
