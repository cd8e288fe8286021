/*
 * Reads the harness command line: the help flags, what is wrong with the plug-in argument's place,
 * and options one at a time. An option's value is either joined by "=" or taken from the next
 * argument that is not an option.
 */
#include "host/CommandLine.h"

#include <cstring>

namespace host {

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

std::string PluginArgumentError(int argc, char** argv)
{
    if (argc < 2) return "no plug-in given: the plug-in's file (vyr.so) comes first";
    if (std::strncmp(argv[1], "--", 2) == 0) return "the plug-in comes first";
    return std::string();
}

// At starts one before first, so the first Next lands on first.
OptionReader::OptionReader(int argc, char** argv, int first) : Count(argc), Arguments(argv), At(first - 1) {}

bool OptionReader::Next()
{
    if (++At >= Count) return false;
    Current = Arguments[At];
    Attached.reset();
    const std::size_t equals = Current.find('=');
    // Only an argument starting "--" is split at "=", so a plain argument such as a path keeps any
    // "=" whole.
    if (Current.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        Attached = Current.substr(equals + 1);
        Current.erase(equals);
    }
    return true;
}

bool OptionReader::Value(std::string& value, std::string& error, const char* needs)
{
    // Valued holds names, so reading the same option's value a second time fails, whether the
    // value was joined or not.
    if (!Valued.insert(Current).second) {
        error = Current + " is given twice: it takes one value";
        return false;
    }
    if (Attached) {
        value = *Attached;
        return true;
    }
    if (At + 1 < Count && std::strncmp(Arguments[At + 1], "--", 2) != 0) {
        value = Arguments[++At];
        return true;
    }
    error = Current + " needs " + needs;
    return false;
}

bool OptionReader::NoValue(std::string& error) const
{
    if (!Attached) return true;
    error = Current + " takes no value";
    return false;
}

} // namespace host
