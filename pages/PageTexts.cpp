/*
 * Builds the items of field lists and gets the field name back from a chosen one. Only names of
 * the form F1 can be split off again, so a titled column's item has to be the title alone.
 */
#include "pages/PageTexts.h"

namespace varnel::pages {

std::string fieldItem(const std::string& field, const std::string& firstValue) {
    constexpr size_t kMaxCharacters = 12;
    std::string shown;
    size_t characters = 0;
    for (size_t i = 0; i < firstValue.size() && characters < kMaxCharacters; ++characters) {
        const unsigned char c = static_cast<unsigned char>(firstValue[i]);
        // The lead byte gives the UTF-8 length, so the limit counts characters and never splits
        // one: 0xE5 starts three bytes.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string character = firstValue.substr(i, length);
        if (character == "\r" || character == "\n" || character == "\t") character = " ";
        shown += character;
        i += length;
    }
    // A blank replaces a break byte for byte, so sizes stay comparable: 12 characters get no
    // ellipsis, 13 do.
    if (characters == kMaxCharacters && shown.size() < firstValue.size()) shown += "…";
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown.empty() ? field : field + " " + shown;
}

std::string fieldOfItem(const std::string& item) {
    const std::string first = item.substr(0, item.find(' '));
    // "F12 x" gives "F12", while "Fee 2" and a lone "F" come back whole.
    const bool numbered = first.size() > 1 && first[0] == 'F' &&
                          first.find_first_not_of("0123456789", 1) == std::string::npos;
    return numbered ? first : item;
}

}  // namespace varnel::pages
