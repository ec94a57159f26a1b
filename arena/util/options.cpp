// The option parser; see options.hpp.

#include "util/options.hpp"

#include <charconv>
#include <system_error>

#include "util/error.hpp"

namespace arena {

namespace {

// The help of an option starts in this column; a longer name and value start
// a line of their own.
constexpr std::size_t kHelpColumn = 21;

// Turns declared options into callbacks and feeds them the command line. The methods that declare
// an option end in add, which stores its names, help and callback; parse then walks the arguments
// in order, looks each option up by name and hands its text to the callback, which checks and
// stores it. Targets are captured by reference, so they must still exist when parse runs.
// Arguments read before a failing one have already taken effect. Words that are not options go to
// take_word, and help is built from the same declarations.
bool is_option(const std::string& arg) {
    return arg.size() > 2 && arg.compare(0, 2, "--") == 0;
}

// The help of an option, wrapped lines indented to the help's column.
std::string help_line(const std::string& label, const std::string& help) {
    std::string line = "  " + label;
    // "  --seed N" is 10 characters long and gets 11 spaces to reach column 21. A label that
    // already fills the column moves its help to the next line, so the two never touch.
    line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                      : "\n" + std::string(kHelpColumn, ' ');
    for (const char c : help) {
        line += c;
        if (c == '\n') {
            line += std::string(kHelpColumn, ' ');
        }
    }
    return line + "\n";
}

} // namespace

// Call this before parse, which has no help option of its own: there an undeclared --help is an
// unknown option and -h is a positional word.
bool asks_for_help(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "-h" || arg == "--help") {
            return true;
        }
    }
    return false;
}

std::string number_text(double value) {
    // Fixed notation writes out every zero, so the largest and smallest doubles need more than 300
    // characters; 400 holds them.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::to_string(value);
}

long long parse_integer(std::string_view option, const std::string& text, long long low,
                        long long high) {
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" leaves ptr short of the end
    // and is refused, as are a leading space or plus sign. A number too big for long long fails
    // through ec and gets this same message.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw Error::usage("--" + std::string(option) + " needs a whole number, got \"" + text +
                           "\"");
    }
    if (value < low || value > high) {
        throw Error::usage("--" + std::string(option) + " must be " + std::to_string(low) + " to " +
                           std::to_string(high) + ", got " + text);
    }
    return value;
}

double parse_number(std::string_view option, const std::string& text, double low, double high) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negation because from_chars accepts "nan", and NaN fails both
    // comparisons: testing value < low || value > high would let it through.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !(value >= low && value <= high)) {
        throw Error::usage("--" + std::string(option) + " needs a number from " + number_text(low) +
                           " to " + number_text(high) + ", got \"" + text + "\"");
    }
    return value;
}

OptionParser& OptionParser::add(Option option) {
    options_.push_back(std::move(option));
    return *this;
}

OptionParser& OptionParser::flag(std::string name, std::string help, TakeFlag take) {
    // The empty value name is what marks a flag for parse and help. The wrapper drops the text
    // argument so that flags and valued options share one callback type.
    return add({std::move(name), "", std::move(help),
                [take = std::move(take)](const std::string&) { take(); }});
}

OptionParser& OptionParser::flag(std::string name, std::string help, bool& target) {
    return flag(std::move(name), std::move(help), [&target] { target = true; });
}

OptionParser& OptionParser::value(std::string name, std::string value_name, std::string help,
                                  TakeValue take) {
    return add({std::move(name), std::move(value_name), std::move(help), std::move(take)});
}

OptionParser& OptionParser::text(std::string name, std::string value_name, std::string help,
                                 std::optional<std::string>& target) {
    // An option given twice keeps the later value, and a target left without a value means it was
    // not given.
    return value(std::move(name), std::move(value_name), std::move(help),
                 [&target](const std::string& text) { target = text; });
}

OptionParser& OptionParser::texts(std::string name, std::string value_name, std::string help,
                                  std::vector<std::string>& target) {
    return value(std::move(name), std::move(value_name), std::move(help),
                 [&target](const std::string& text) { target.push_back(text); });
}

OptionParser& OptionParser::whole_number(std::string name, std::string value_name, std::string help,
                                         long long low, long long high, TakeInteger take) {
    // Copied before name is moved into the option below; the callback needs its own copy to name
    // the option in errors when parse runs.
    const std::string option = name;
    return value(std::move(name), std::move(value_name), std::move(help),
                 [take = std::move(take), option, low, high](const std::string& text) {
                     take(parse_integer(option, text, low, high));
                 });
}

OptionParser& OptionParser::number(std::string name, std::string value_name, std::string help,
                                   double& target, double low, double high) {
    // The default is read from target here, at declaration, so target must be set before this
    // call; parse may overwrite it later.
    help += " (" + number_text(target) + ")";
    const std::string option = name;
    return value(std::move(name), std::move(value_name), std::move(help),
                 [&target, option, low, high](const std::string& text) {
                     target = parse_number(option, text, low, high);
                 });
}

OptionParser& OptionParser::words(std::vector<std::string>& target) {
    // Only the address is kept, so target must outlive parsing; a second call replaces the first
    // list.
    words_ = &target;
    return *this;
}

const OptionParser::Option& OptionParser::find(std::string_view name) const {
    // Names must match exactly, with no abbreviations, and the first declared wins if two options
    // share a name.
    for (const Option& option : options_) {
        if (option.name == name) {
            return option;
        }
    }
    throw Error::usage("unknown option --" + std::string(name) + " (see " + command_ + " --help)");
}

void OptionParser::take_word(const std::string& word) const {
    if (words_ == nullptr) {
        throw Error::usage("unexpected argument \"" + word + "\" (see " + command_ + " --help)");
    }
    words_->push_back(word);
}

void OptionParser::parse(const std::vector<std::string>& args) const {
    for (std::size_t next = 0; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--") {
            // The increment first steps over the "--" itself. From there on even "--seed" is a
            // positional word.
            while (++next < args.size()) {
                take_word(args[next]);
            }
            return;
        }
        if (!is_option(arg)) {
            take_word(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        // In "--seed=7" the equals sign is at index 6, so 4 characters from index 2 give "seed".
        // Without one, npos takes the rest of the argument.
        const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        const Option& option = find(name);
        if (option.value_name.empty()) {
            if (equals != std::string::npos) {
                throw Error::usage("--" + name + " takes no value");
            }
            option.take("");
        } else if (equals != std::string::npos) {
            // Only the first equals sign splits, so "--set=a=b" passes "a=b". "--set=" passes an
            // empty text and does not reach for the next argument.
            option.take(arg.substr(equals + 1));
        } else if (next + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which lets "--low -5" pass a
            // negative number. Advancing next keeps the loop from reading the value again as an
            // argument.
            option.take(args[++next]);
        } else {
            throw Error::usage("--" + name + " needs a value");
        }
    }
}

std::string OptionParser::help() const {
    std::string text;
    for (const Option& option : options_) {
        if (!option.help.empty()) {
            text += help_line("--" + option.name +
                                  (option.value_name.empty() ? "" : " " + option.value_name),
                              option.help);
        }
    }
    return text;
}

} // namespace arena
