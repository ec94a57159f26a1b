#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "util/error.hpp"

namespace arena {

// Walks the arguments of one command: options "--name value" or
// "--name=value", flags "--name", and positional words.
class ArgReader {
public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}

    bool done() const { return next_ >= args_.size(); }
    // Whether the next argument is an option: "--" followed by a name.
    bool next_is_option() const;
    std::string take_option();
    std::string take_value(const std::string& option);
    std::string take_word();

    long long take_integer(const std::string& option, long long low, long long high);
    double take_number(const std::string& option, double low, double high);

private:
    std::vector<std::string> args_;
    std::size_t next_ = 0;
    std::string pending_value_;
    bool has_pending_value_ = false;
};

// Reads one of the game's settings options into settings; false when the
// option is not one of them.
bool read_setting_option(const std::string& option, ArgReader& reader, Settings& settings);

// The help text of the game's settings options.
extern const char* const kSettingsHelp;

} // namespace arena
