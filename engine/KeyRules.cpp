/*
 * Turns key cells into the text that decides whether two rows match, and words the reason when a
 * key found no partner. A cell enters at keyFormInto, which has cleanKeyInto apply the chosen
 * rules one after another and then folds the result with collationKeyInto; appendKeyPart joins
 * such forms into a key of several columns. For IDs held as rounded numbers, damagedIdDigits
 * extracts the surviving digits and idRoundsTo tests a full ID against them. The wording of blanks
 * relies on the same character tests as the cleaning, so the two must change together. Between
 * calls only a pair of per-thread buffers in cleanKeyInto lives on.
 */
#include "engine/KeyRules.h"

#include <cstdint>

#include "engine/Collation.h"

namespace varnel::engine {
namespace {

// One character of UTF-8 text: its code point and its length in bytes. A
// byte that starts no valid character stands for itself (code point
// 0x110000 + byte), one byte long.
struct Char {
    std::uint32_t cp;
    // At least 1 even for a bad byte, so loops that advance by it always end.
    std::size_t length;
};

// Needs i < s.size(). The lead byte's high bits give the number of continuation bytes, and each of
// those adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9, length 2. The offset for bad bytes keeps
// a stray 0xA0 byte from passing for the blank U+00A0.
Char decodeAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    int extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0)
        extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        extra = 3, cp = c & 0x07;
    else
        return {0x110000u + c, 1};
    // i + extra is the index of the character's last byte; a character cut off by the end of the
    // text counts as a bad byte.
    if (i + extra >= s.size()) return {0x110000u + c, 1};
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0x110000u + c, 1};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, static_cast<std::size_t>(extra) + 1};
}

// Shares no code point with isBlank: these vanish without leaving a space, while an inner blank
// leaves one.
bool isZeroWidth(std::uint32_t cp) {
    return cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF;
}

bool isBlank(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// False for empty text, which lets callers index or subtract from the size after a true result.
bool asciiDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Blanks: zero-width characters out, blanks trimmed at both ends and one
// plain space each inside.
void cleanBlanks(std::string_view in, std::string& out) {
    out.clear();
    std::size_t pendingSpaces = 0;
    for (std::size_t i = 0; i < in.size();) {
        const Char ch = decodeAt(in, i);
        if (isZeroWidth(ch.cp)) {
        } else if (isBlank(ch.cp)) {
            // Spaces are only counted here and written once a solid character follows, so trailing
            // ones drop out; leading ones are not counted at all. Each inner blank gives its own
            // space: "A", two tabs, "B" becomes "A", two spaces, "B".
            if (!out.empty()) ++pendingSpaces;
        } else {
            out.append(pendingSpaces, ' ');
            pendingSpaces = 0;
            out.append(in.substr(i, ch.length));
        }
        i += ch.length;
    }
}

void cleanWidth(std::string_view in, std::string& out) {
    // `in` must not view `out`, which is emptied before reading starts; the same holds for
    // cleanBlanks.
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const Char ch = decodeAt(in, i);
        // The full-width block runs parallel to ASCII at a fixed distance: U+FF21 - 0xFEE0 = 0x41,
        // 'A'.
        if (ch.cp >= 0xFF01 && ch.cp <= 0xFF5E)
            out += static_cast<char>(ch.cp - 0xFEE0);
        else if (ch.cp == 0x3000)
            out += ' ';
        else
            out.append(in.substr(i, ch.length));
        i += ch.length;
    }
}

// A decimal number as its plain digits; false when `in` is no number.
bool plainNumber(std::string_view in, std::string& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) negative = in[i++] == '-';
    std::string digits;  // every mantissa digit, the point left out
    // Count of digits before the point, -1 until a point is seen; a second point ends the mantissa
    // and so fails the whole text.
    long long pointAt = -1;
    bool any = false;
    for (; i < in.size(); ++i) {
        const char c = in[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
        } else if (c == '.' && pointAt < 0) {
            pointAt = static_cast<long long>(digits.size());
        } else {
            break;
        }
    }
    // Refuses "", "+" and "."; ".5" and "5." pass.
    if (!any) return false;
    if (pointAt < 0) pointAt = static_cast<long long>(digits.size());
    long long exponent = 0;
    if (i < in.size() && (in[i] == 'e' || in[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < in.size() && (in[i] == '+' || in[i] == '-')) minus = in[i++] == '-';
        if (i == in.size()) return false;
        for (; i < in.size(); ++i) {
            if (in[i] < '0' || in[i] > '9') return false;
            exponent = exponent * 10 + (in[i] - '0');
            // Tested after each digit, so the sum cannot overflow and the zeros written out below
            // stay bounded. A text with a larger exponent is left as it stands.
            if (exponent > 400) return false;
        }
        if (minus) exponent = -exponent;
    }
    if (i != in.size()) return false;
    // The value is 0.digits x 10^(pointAt + exponent), as digits and where
    // the point goes.
    long long point = pointAt + exponent;
    std::size_t first = digits.find_first_not_of('0');
    // All zeros: the sign is dropped too, so "-0.0" and "0" give the same key.
    if (first == std::string::npos) {
        out = "0";
        return true;
    }
    std::size_t last = digits.find_last_not_of('0');
    std::string significant = digits.substr(first, last - first + 1);
    // Leading zeros cut from the digits move the point left by as many places. "00123" has point 5
    // and loses 2, giving 3; "0.05" has digits "005" and point 1, giving -1.
    point -= static_cast<long long>(first);
    out.clear();
    if (negative) out += '-';
    const auto count = static_cast<long long>(significant.size());
    // Three places for the point. "0.05": point -1, so "0.", one zero, "5". "1.2E+3": digits "12",
    // point 4, so two zeros follow, "1200". "1.50": digits "15", point 1, so "1.5".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += significant;
    } else if (point >= count) {
        out += significant;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(significant, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(significant, static_cast<std::size_t>(point), std::string::npos);
    }
    return true;
}

std::string hexOf(std::uint32_t cp) {
    static const char* const hex = "0123456789ABCDEF";
    std::string s = "U+";
    // Four hex digits, enough for the blanks that reach here, which all lie below 0x10000.
    for (int shift = 12; shift >= 0; shift -= 4) s += hex[cp >> shift & 0xF];
    return s;
}

// The name of a blank or invisible character, as a clerk reads it.
std::string blankName(std::uint32_t cp) {
    switch (cp) {
        case 0x20:
            return "空格";
        case 0x09:
            return "制表符";
        case 0x0A:
        case 0x0D:
            return "换行符";
        case 0xA0:
            return "不间断空格（U+00A0）";
        case 0x3000:
            return "全角空格（U+3000）";
        case 0x200B:
            return "零宽空格（U+200B）";
        case 0x200C:
            return "零宽非连接符（U+200C）";
        case 0x200D:
            return "零宽连接符（U+200D）";
        case 0x2060:
            return "零宽连字符（U+2060）";
        case 0xFEFF:
            return "零宽不换行空格（U+FEFF）";
        default:
            // Covers the members of isBlank without a name of their own, such as U+2003, by
            // showing the code point.
            return "空白字符（" + hexOf(cp) + "）";
    }
}

// Where the first character the blanks rule takes out or changes sits in
// `text` ("末尾有全角空格（U+3000）"), or "" when there is none. A trailing
// plain space is no difference (keys ignore it anyway).
std::string blankIn(std::string_view text) {
    std::vector<Char> chars;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text.size();) {
        chars.push_back(decodeAt(text, i));
        at.push_back(i);
        i += chars.back().length;
    }
    // firstSolid equal to chars.size() means no solid character was found; every blank then counts
    // as leading.
    std::size_t firstSolid = chars.size(), lastSolid = 0;
    for (std::size_t k = 0; k < chars.size(); ++k)
        if (!isBlank(chars[k].cp) && !isZeroWidth(chars[k].cp)) {
            if (firstSolid == chars.size()) firstSolid = k;
            lastSolid = k;
        }
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const std::uint32_t cp = chars[k].cp;
        if (!isBlank(cp) && !isZeroWidth(cp)) continue;
        const bool leading = k < firstSolid, trailing = firstSolid < chars.size() && k > lastSolid;
        // Plain spaces at the end or inside are passed over because they are no difference; a
        // leading one is reported. For "A1" followed by U+3000, lastSolid is 1, so the blank at 2
        // is trailing and named.
        if (trailing && cp == 0x20) continue;
        if (!leading && !trailing && !isZeroWidth(cp) && cp == 0x20) continue;
        const char* where = leading ? "开头有" : trailing ? "末尾有" : "中间有";
        return where + blankName(cp);
    }
    return {};
}

}  // namespace

void cleanKeyInto(std::string_view cell, unsigned rules, std::string& out) {
    // Working room kept per thread: a million keys make no allocation each.
    thread_local std::string a, b;
    // The cell is copied before `out` is touched, so `cell` may view `out`. Each step below reads
    // `a`, writes `b` and swaps, leaving the current text in `a` for the next rule.
    a.assign(cell);
    if (rules & kKeyBlanks) {
        cleanBlanks(a, b);
        a.swap(b);
    }
    if (rules & kKeyWidth) {
        cleanWidth(a, b);
        a.swap(b);
    }
    if (rules & kKeyNumbers) {
        // Trailing blanks count for nothing in a key: "123 " is a number.
        std::string_view trimmed(a);
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        // On false `b` may hold leftovers of an earlier step, so the swap depends on the result.
        if (plainNumber(trimmed, b)) a.swap(b);
    }
    if ((rules & kKeyZeros) && asciiDigits(a)) {
        const std::size_t first = a.find_first_not_of('0');
        // Keeps the last digit when all are zeros: "000" loses two characters and leaves "0",
        // while "0120" leaves "120".
        a.erase(0, first == std::string::npos ? a.size() - 1 : first);
    }
    if (rules & kKeyIds) {
        if (isEighteenDigitId(a) && a[17] == 'x') a[17] = 'X';
        // The length is that of the text after the earlier rules, so zeros already stripped no
        // longer count.
        if (a.size() == 15 && asciiDigits(a)) a = eighteenDigitId(a);
    }
    out.assign(a);
}

void keyFormInto(std::string_view cell, unsigned rules, std::string& out, std::string& scratch) {
    // Without rules the cell is folded directly, saving the copy; `scratch` stays as it was.
    if (rules == 0) {
        collationKeyInto(cell, out);
        return;
    }
    cleanKeyInto(cell, rules, scratch);
    collationKeyInto(scratch, out);
}

// Makes new strings on each call; loops over many cells do better with keyFormInto and reused
// buffers.
std::string keyForm(std::string_view cell, unsigned rules) {
    std::string out, scratch;
    keyFormInto(cell, rules, out, scratch);
    return out;
}

void appendKeyPart(std::string& key, std::string_view form) {
    std::size_t n = form.size();
    // Length in groups of seven bits, lowest first, the high bit marking that more follow: 300 is
    // written AC 02. An empty form still adds one zero byte, so whether a key is empty must be
    // judged from its forms, not from the joined string.
    do {
        key += static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        n >>= 7;
    } while (n);
    key.append(form);
}

// The characters must be digits, which is not checked here. For a 1 followed by sixteen zeros the
// sum is 7, and entry 7 of the table is '5'; remainder 2 gives 'X'.
char idCheckDigit(std::string_view seventeen) {
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int k = 0; k < 17 && k < static_cast<int>(seventeen.size()); ++k)
        sum += (seventeen[k] - '0') * weights[k];
    return "10X98765432"[sum % 11];
}

std::string eighteenDigitId(std::string_view id) {
    if (id.size() != 15 || !asciiDigits(id)) return {};
    std::string out(id.substr(0, 6));
    // 6 digits, "19" and the remaining 9 make the 17 that idCheckDigit needs.
    out += "19";
    out.append(id.substr(6));
    out += idCheckDigit(out);
    return out;
}

// Tests the shape only; the last character is not compared with idCheckDigit.
bool isEighteenDigitId(std::string_view text) {
    if (text.size() != 18 || !asciiDigits(text.substr(0, 17))) return false;
    const char last = text[17];
    return (last >= '0' && last <= '9') || last == 'X' || last == 'x';
}

std::optional<std::string> damagedIdDigits(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string digits;
    if (text.size() == 18 && asciiDigits(text)) {
        // 15 significant digits or fewer, then zeros.
        const std::size_t last = text.find_last_not_of('0');
        // `last` is an index, so 15 or more means at least 16 significant digits, more than the
        // rounded form keeps.
        if (text[0] == '0' || last == std::string_view::npos || last >= 15) return std::nullopt;
        return std::string(text.substr(0, last + 1));
    }
    // d.ddddE+17
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos || e < 1) return std::nullopt;
    const std::string_view exponent = text.substr(e + 1);
    // 18 digits put 17 places after the first one, hence only this exponent.
    if (exponent != "+17" && exponent != "17" && exponent != "+017") return std::nullopt;
    const std::string_view mantissa = text.substr(0, e);
    if (mantissa[0] < '1' || mantissa[0] > '9') return std::nullopt;
    digits += mantissa[0];
    if (mantissa.size() > 1) {
        if (mantissa[1] != '.' || !asciiDigits(mantissa.substr(2))) return std::nullopt;
        digits.append(mantissa.substr(2));
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Counted after trailing zeros are dropped, so "5.10E+17" yields "51".
    if (digits.size() > 15) return std::nullopt;
    return digits;
}

bool idRoundsTo(std::string_view id, std::string_view digits) {
    if (id.size() != 18 || !asciiDigits(id) || digits.empty() || digits.size() > 18) return false;
    // The first n digits, plus one in the last place when the next digit is 5 or more.
    std::string rounded(id.substr(0, digits.size()));
    if (digits.size() < 18 && id[digits.size()] >= '5') {
        std::size_t k = rounded.size();
        while (k > 0) {
            if (rounded[k - 1] == '9') {
                // A 9 that rounds up becomes 0 and carries to the digit on its left; k reaches 0
                // only if every kept digit was 9.
                rounded[--k] = '0';
                continue;
            }
            ++rounded[k - 1];
            break;
        }
        if (k == 0) return false;  // 999... rounds up to another length
    }
    while (rounded.size() > 1 && rounded.back() == '0') rounded.pop_back();
    // Trailing zeros were cut from `rounded`, so `digits` must come without them, as
    // damagedIdDigits gives it: "520" would match nothing. An ID starting 519 matches "52", since
    // the 9 rounds 51 up.
    return rounded == digits;
}

// Expects a single rule bit. No rule leads to DamagedId, so that kind has to be set by the caller.
NearMissKind nearMissKindOf(KeyRule rule) {
    switch (rule) {
        case kKeyBlanks:
            return NearMissKind::Blanks;
        case kKeyWidth:
            return NearMissKind::Width;
        case kKeyZeros:
            return NearMissKind::Zeros;
        case kKeyNumbers:
            return NearMissKind::Numbers;
        default:
            return NearMissKind::Ids;
    }
}

std::string nearMissReason(NearMissKind kind, const std::vector<std::string_view>& key,
                           const std::vector<std::string_view>& near) {
    switch (kind) {
        case NearMissKind::Blanks: {
            // The row's own cells come first; the near key is searched only when they show
            // nothing, and its wording says that the blank sits there.
            for (std::string_view cell : key)
                if (std::string where = blankIn(cell); !where.empty())
                    return "不可见的空白字符：" + where;
            for (std::string_view cell : near)
                if (std::string where = blankIn(cell); !where.empty())
                    return "不可见的空白字符：最接近的键" + where;
            return "不可见的空白字符";
        }
        case NearMissKind::Width:
            return "全角字符";
        case NearMissKind::Zeros:
            return "前导零";
        case NearMissKind::Numbers:
            return "数字格式（.0 或科学计数）";
        case NearMissKind::Ids:
            return "15 位与 18 位身份证";
        case NearMissKind::DamagedId:
            return "身份证号被表格改成了数字";
    }
    return {};
}

}  // namespace varnel::engine
