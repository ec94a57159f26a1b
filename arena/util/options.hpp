#pragma once

// The option parser of every command: each option is declared once, with the
// help line that lists it, and read from "--name VALUE", "--name=VALUE" or
// "--name"; other words are positional, and "--" ends the options.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arena {

// Whether the arguments ask for help: -h or --help before "--".
bool asks_for_help(const std::vector<std::string>& args);

// A number as a user writes it: "0.5", "100", "0.000001".
std::string number_text(double value);

// An option's value as a whole number from low to high, or as a number from
// low to high; a usage Error naming the option otherwise.
long long parse_integer(std::string_view option, const std::string& text, long long low,
                        long long high);
double parse_number(std::string_view option, const std::string& text, double low, double high);

class OptionParser {
public:
    using TakeValue = std::function<void(const std::string& value)>;
    using TakeFlag = std::function<void()>;

    // command names it in messages: "see arena play --help".
    explicit OptionParser(std::string command) : command_(std::move(command)) {}

    // An option without a value.
    OptionParser& flag(std::string name, std::string help, TakeFlag take);
    OptionParser& flag(std::string name, std::string help, bool& target);

    // An option with a value, which the help shows as value_name ("N", "FILE").
    // An option with an empty help is read but not listed.
    OptionParser& value(std::string name, std::string value_name, std::string help, TakeValue take);
    OptionParser& text(std::string name, std::string value_name, std::string help,
                       std::optional<std::string>& target);
    // A value that may be given again, each time adding one.
    OptionParser& texts(std::string name, std::string value_name, std::string help,
                        std::vector<std::string>& target);

    // A whole number from low to high. With a plain target its value when the
    // option is declared, the default, is shown after the help.
    template <typename T>
    OptionParser& integer(std::string name, std::string value_name, std::string help, T& target,
                          long long low, long long high);
    template <typename T>
    OptionParser& integer(std::string name, std::string value_name, std::string help,
                          std::optional<T>& target, long long low, long long high);
    // A number from low to high, its default shown after the help.
    OptionParser& number(std::string name, std::string value_name, std::string help, double& target,
                         double low, double high);

    // Positional words, taken anywhere among the options and after "--";
    // without it a positional word is refused.
    OptionParser& words(std::vector<std::string>& target);

    // Reads the arguments; throws a usage Error for an unknown option, a
    // missing or bad value, or a word where none is taken.
    void parse(const std::vector<std::string>& args) const;

    // The help lines of the options, in the order they were declared.
    std::string help() const;

private:
    struct Option {
        std::string name;
        // Empty for a flag.
        std::string value_name;
        std::string help;
        TakeValue take;
    };

    using TakeInteger = std::function<void(long long)>;
    // An option whose value is a whole number from low to high.
    OptionParser& whole_number(std::string name, std::string value_name, std::string help,
                               long long low, long long high, TakeInteger take);
    OptionParser& add(Option option);
    const Option& find(std::string_view name) const;
    void take_word(const std::string& word) const;

    std::string command_;
    std::vector<Option> options_;
    std::vector<std::string>* words_ = nullptr;
};

template <typename T>
OptionParser& OptionParser::integer(std::string name, std::string value_name, std::string help,
                                    T& target, long long low, long long high) {
    help += " (" + std::to_string(target) + ")";
    TakeInteger take = [&target](long long number) { target = static_cast<T>(number); };
    return whole_number(std::move(name), std::move(value_name), std::move(help), low, high,
                        std::move(take));
}

template <typename T>
OptionParser& OptionParser::integer(std::string name, std::string value_name, std::string help,
                                    std::optional<T>& target, long long low, long long high) {
    TakeInteger take = [&target](long long number) { target = static_cast<T>(number); };
    return whole_number(std::move(name), std::move(value_name), std::move(help), low, high,
                        std::move(take));
}

} // namespace arena
