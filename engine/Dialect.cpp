/*
 * Writes names and external table references as bracketed text in which no ']' of a name can end
 * the brackets early.
 */
#include "engine/Dialect.h"

namespace varnel::engine {

std::string bracketName(std::string_view name) {
    std::string out = "[";
    for (char c : name) {
        out += c;
        // a]b becomes [a]]b].
        if (c == ']') out += ']';
    }
    out += ']';
    return out;
}

std::string externalTableText(const ExternalTable& table) {
    std::string spec = table.driver;
    for (const auto& [key, value] : table.options)
        if (key != "DATABASE") spec += ";" + key + "=" + value;
    // Comes last because a ';' in the path would otherwise look like the start of another option.
    if (auto it = table.options.find("DATABASE"); it != table.options.end())
        spec += ";DATABASE=" + it->second;
    return bracketName(spec) + "." + bracketName(table.table);
}

}  // namespace varnel::engine
