#include "pages/PageTexts.h"

namespace varnel::pages {

std::string groupedCount(long long count) {
    const bool negative = count < 0;
    std::string digits = std::to_string(negative ? -count : count);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

}  // namespace varnel::pages
