/*
 * Splits paths with one backward search per function and returns copies, so results do not depend
 * on the lifetime of the view passed in.
 */
#include "formats/csv/PathFunctions.h"

namespace varnel::csv {

std::string fileNameOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string directoryOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Keeping the slash lets folder and name join back into the path: "a/b.csv" gives "a/" and
    // "b.csv".
    return std::string(path.substr(0, slash + 1));
}

std::string extensionOfPath(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::string(path);
    return std::string(path.substr(dot + 1));
}

}  // namespace varnel::csv
