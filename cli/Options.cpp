/*
 * Sorts a subcommand's words into flags, values and positionals in one left-to-right pass, steered
 * by the two name sets of the caller's OptionSpec. The first usage error ends the pass, so a
 * caller must test error before it uses the rest of the result.
 */
#include "cli/Options.h"

namespace varnel::cli {

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

ParsedOptions parseOptions(const std::vector<std::string>& words, const OptionSpec& spec) {
    ParsedOptions parsed;
    bool onlyPositional = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is too short to be an option and lands among the positionals.
        if (onlyPositional || word.size() < 2 || word[0] != '-') {
            parsed.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = word, value;
        bool inlineValue = false;
        // Only "--" words are split, at the first '=': "--key1=a=b" gives "--key1" and "a=b".
        if (const size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
            inlineValue = true;
        }
        if (spec.flags.count(name)) {
            if (inlineValue) {
                parsed.error = "选项 " + name + " 不带值。";
                return parsed;
            }
            parsed.flags.insert(name);
        } else if (spec.withValue.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= words.size()) {
                    parsed.error = "选项 " + name + " 后面缺少值。";
                    return parsed;
                }
                // The next word is taken whatever it looks like, so "--tolerance -1" hands on
                // "-1".
                value = words[++i];
            }
            if (parsed.values.count(name)) {
                parsed.error = "选项 " + name + " 给了两次。";
                return parsed;
            }
            parsed.values[name] = value;
        } else {
            parsed.error = "不认识的选项 " + name + "。";
            return parsed;
        }
    }
    return parsed;
}

}  // namespace varnel::cli
