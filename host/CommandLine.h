// Options on the harness programs' command lines, read as most command
// lines read them: "--name value" and "--name=value" alike for an option
// that takes a value, and -h for --help.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace host {

// Whether an argument after the program's name is --help or -h.
bool AsksForHelp(int argc, char** argv);

// What is wrong with the plug-in's place, the first argument: none given,
// or an option there; empty where one is given.
std::string PluginArgumentError(int argc, char** argv);

// The arguments from first on, one at a time.
class OptionReader {
public:
    OptionReader(int argc, char** argv, int first);

    // The next argument; false past the last.
    bool Next();
    // Its name: an option up to its "=" ("--codec" of "--codec=PNG"), any
    // other argument whole.
    const std::string& Name() const { return Current; }
    // Whether the option's value followed its "=".
    bool Joined() const { return Attached.has_value(); }
    // The option's value: what follows its "=" (empty too), else the next
    // argument unless that is an option ("--import --out x" lacks its
    // file). False, with "--frames needs a value" in error (or what it
    // needs, where named: "--import needs a file"), where there is none,
    // and with "--frames is given twice: it takes one value" where the
    // option's value was read before.
    bool Value(std::string& value, std::string& error, const char* needs = "a value");
    // False, with "--lossless takes no value" in error, for an option that
    // takes none given one after "=".
    bool NoValue(std::string& error) const;

private:
    int Count;
    char** Arguments;
    int At;
    std::string Current;
    std::optional<std::string> Attached;
    std::set<std::string> Valued; // options whose value was read
};

} // namespace host
