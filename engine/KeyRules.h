// How a reconciliation matches keys: the match form of a key cell under the
// chosen clean-up rules, and the words that say why a key found no partner.
//
// The match form of a cell is the cell cleaned by the rules chosen (below,
// applied in this order), then folded as the work databases compare text
// (Collation.h: case and trailing blanks aside). Two cells match exactly
// when their forms are equal; an empty form is an empty key, which matches
// nothing. A key of several columns is its columns' forms, each preceded by
// its length, so ("ab", "c") and ("a", "bc") stay apart; it is empty when
// every column is.
//
//   blanks   zero-width characters (U+200B, U+200C, U+200D, U+2060, U+FEFF)
//            removed anywhere; blanks of every kind (space, tab, line ends,
//            NBSP U+00A0, U+3000, the U+2000 spaces ...) removed at both
//            ends and made one plain space inside.
//   width    full-width forms U+FF01..U+FF5E as their ASCII characters
//            (Ａ１ = A1), U+3000 as a plain space.
//   numbers  a text that is a decimal number (an optional sign, digits with
//            an optional point, an optional exponent: 123, +123, 123.0,
//            1.23E+2, 00123) as its plain decimal digits (123, 0.5, -7),
//            exactly as written: no digit is lost, so an 18-digit number
//            text keeps all 18. Thousands separators are not read ("1,234"
//            stays a text). The numbers the engine stores (Values.h) are
//            their own plain form.
//   zeros    a key of ASCII digits only loses its leading zeros ("0" stays).
//   ids      an 18-character ID number (17 digits and a digit or X) with X
//            in capitals; a 15-digit ID as its 18-digit form ("19" put
//            before the year, the ISO 7064 MOD 11-2 check digit added).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::engine {

// The clean-up rules, combined as bits.
enum KeyRule : unsigned {
    kKeyWidth = 1,
    kKeyBlanks = 2,
    kKeyZeros = 4,
    kKeyNumbers = 8,
    kKeyIds = 16,
    kKeyAllRules = 31,
};

// The cell cleaned by `rules` (not yet folded) into `out`.
void cleanKeyInto(std::string_view cell, unsigned rules, std::string& out);
// The match form of one cell into `out`; `scratch` is working room.
void keyFormInto(std::string_view cell, unsigned rules, std::string& out, std::string& scratch);
std::string keyForm(std::string_view cell, unsigned rules);
// Appends one column's form to a key of several columns.
void appendKeyPart(std::string& key, std::string_view form);

// The 18-digit form of a 15-digit ID number; "" when `id` is not 15 digits.
std::string eighteenDigitId(std::string_view id);
// The check digit ('0'..'9' or 'X') of an ID's first 17 digits.
char idCheckDigit(std::string_view seventeenDigits);
// Whether `text` is an 18-character ID number (17 digits, then a digit or X/x).
bool isEighteenDigitId(std::string_view text);

// An 18-digit ID a spreadsheet turned into a number: "5.10322E+17", or its
// 15 significant digits followed by zeros ("510322199001011000"). Gives the
// significant digits the number kept ("510322", "510322199001011"), or
// nothing when `text` is not such a number.
std::optional<std::string> damagedIdDigits(std::string_view text);
// Whether the all-digit 18-digit `id`, rounded to as many significant digits
// as `digits` has, is `digits`.
bool idRoundsTo(std::string_view id, std::string_view digits);

// Why a key missed its near partner.
enum class NearMissKind { Blanks, Width, Zeros, Numbers, Ids, DamagedId };
// The rules tried for near misses, in the order they are tried, with the
// kind each gives.
inline constexpr KeyRule kNearMissRules[] = {kKeyBlanks, kKeyWidth, kKeyZeros, kKeyNumbers,
                                             kKeyIds};
NearMissKind nearMissKindOf(KeyRule rule);
// The reason in words: "全角字符", "前导零", "数字格式（.0 或科学计数）",
// "15 位与 18 位身份证", "身份证号被表格改成了数字", and for blanks which
// one and where ("不可见的空白字符：末尾有全角空格（U+3000）"), found in
// the row's key cells `key` or, failing that, in the near key's `near`
// ("最接近的键末尾有不间断空格（U+00A0）").
std::string nearMissReason(NearMissKind kind, const std::vector<std::string_view>& key,
                           const std::vector<std::string_view>& near);

}  // namespace varnel::engine
