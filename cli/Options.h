// GNU-style options of the job subcommands: --name VALUE, --name=VALUE,
// -o VALUE, flags, and the words that are not options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnel::cli {

struct OptionSpec {
    std::set<std::string> withValue;  // "--key1", "-o", ...
    std::set<std::string> flags;      // "--header", ...
};

struct ParsedOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;
    std::string error;  // a usage error, in Chinese; empty when none

    std::optional<std::string> value(const std::string& name) const;
    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
};

ParsedOptions parseOptions(const std::vector<std::string>& words, const OptionSpec& spec);

}  // namespace varnel::cli
