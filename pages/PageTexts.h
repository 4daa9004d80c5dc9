// Small pieces of text the pages build around their fixed texts.
#pragma once

#include <string>

namespace varnel::pages {

// A row count as users read it: 65,536.
std::string groupedCount(long long count);

}  // namespace varnel::pages
