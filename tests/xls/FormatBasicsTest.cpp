// Date serials and formats, text conversions, sheet names.
#include <gtest/gtest.h>

#include "formats/xls/DateSerial.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/TextCodec.h"

namespace varnel::xls {
namespace {

// Checks the small conversions the workbook code rests on: date serials to and from text, number
// formats that show dates, text between encodings, and the rules for sheet names. Most tests walk
// a table of inputs and expected results, with a trace naming the failing row, and no test depends
// on another. The two date directions are tested apart and then chained, because they do not cover
// the same range: serial 0 has a text, while the text 1899-12-31 has no serial.
struct SerialCase {
    double serial;
    const char* text;
};

TEST(DateSerial, SerialsBecomeDateTexts) {
    const SerialCase cases[] = {
        {0, "1899-12-30"},  // no day: the day before day 1
        {1, "1900-01-01"},
        {59, "1900-02-28"},
        {60, "1900-02-29"},  // the day Excel counts that never was
        {61, "1900-03-01"},
        {45322, "2024-01-31"},
        {45352.520833333336, "2024-03-01 12:30:00"},
        {0.2710069444444444, "1899-12-30 06:30:15"},
        {45322.999999999, "2024-02-01"},  // rounds to the nearest second
        {2958465, "9999-12-31"},
        {2958465.5, "9999-12-31 12:00:00"},
        {2958466, ""},
        {-1, ""},
        {-0.0001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(serialToDateText(c.serial), c.text);
    }
}

// One-digit months and days, slashes, a T before the time and missing seconds are all accepted.
// The time is a fraction of a day, so 18:00 adds 18 / 24 = 0.75.
TEST(DateSerial, DateTextsBecomeSerials) {
    const SerialCase cases[] = {
        {1, "1900-01-01"},
        {59, "1900-02-28"},
        {60, "1900-02-29"},
        {61, "1900-03-01"},
        {45322, "2024-01-31"},
        {45296, "2024-1-5"},
        {45296, "2024/01/05"},
        {45296.5, "2024-01-05 12:00:00"},
        {45296.5, "2024-01-05T12:00"},
        {45296.75, "2024-01-05 18:00"},
        {2958465, "9999-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto serial = dateTextToSerial(c.text);
        // Stops the test here, before an empty result is dereferenced.
        ASSERT_TRUE(serial.has_value());
        EXPECT_DOUBLE_EQ(*serial, c.serial);
    }
}

// A text is refused as a whole, not read up to the first fault: a trailing x, a dot with no digits
// after it or two different separators spoil it. 2023-02-29 fails although 1900-02-29 passes
// above, and full-width digits are not digits here.
TEST(DateSerial, TextsThatAreNoDatesGiveNothing) {
    for (const char* text : {"", "2023-02-29", "2024-13-01", "2024-00-10", "1899-12-31", "abc",
                             "2024-01-05 25:00:00", "2024-01-05 10:60", "2024-01-05x", "24-01-05",
                             "2024-01/05", "2024-01-05 10:00:00.", "２０２４-01-05"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(dateTextToSerial(text).has_value());
    }
}

// One second is about 0.0000116 of a day, far coarser than a double near 45657, so rounding to the
// second restores the text.
TEST(DateSerial, EveryWrittenDateReadsBackTheSame) {
    for (const char* text : {"1900-01-01", "1900-02-28", "1900-03-01", "1904-01-01", "2000-02-29",
                             "2024-12-31 23:59:59", "1999-07-04 00:00:01"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(serialToDateText(*dateTextToSerial(text)), text);
    }
}

struct FormatCase {
    const char* format;
    bool date;
};

// Date letters count only where they are not literal: the quoted "day", the escaped d and the d in
// [Red] leave a number format. Formats that show just a time, such as [h]:mm, count as dates.
TEST(DateFormats, FormatStringsThatShowDates) {
    const FormatCase cases[] = {
        {"yyyy-mm-dd", true},
        {"yyyy\"年\"m\"月\"d\"日\"", true},
        {"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", true},
        {"yyyy-mm-dd;@", true},
        {"h:mm:ss", true},
        {"[h]:mm", true},
        {"mm:ss.0", true},
        {"上午/下午h\"时\"mm\"分\"", true},
        {"m/d/yy h:mm", true},
        {"General", false},
        {"general", false},
        {"G/通用格式", false},
        {"@", false},
        {"0", false},
        {"#,##0.00", false},
        {"0.00%", false},
        {"0.00E+00", false},
        {"[Red]0.00", false},
        {"\"day\" 0", false},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false},
        {"\\d0", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(isDateFormatString(c.format), c.date);
    }
}

// Mostly the edges of ranges: 14 and 22 are dates, 13 and 23 are not. A workbook's own formats
// start at 164, so such an id says nothing without its format string.
TEST(DateFormats, BuiltInIds) {
    for (uint16_t id : {14, 15, 22, 27, 36, 45, 47, 50, 57, 58, 71, 81}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(isBuiltInDateFormat(id));
    }
    for (uint16_t id : {0, 1, 4, 10, 13, 23, 37, 44, 48, 49, 59, 70, 82, 164}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(isBuiltInDateFormat(id));
    }
}

// The count passed is in 16-bit units, not bytes, and each unit has its low byte first. D840 DC00
// join as 0x10000 + 0x40 * 0x400 = U+20000, so three characters have a length of 4.
TEST(TextCodec, Utf16AndUtf8) {
    const uint8_t units[] = {0x2D, 0x4E, 0x40, 0xD8, 0x00, 0xDC, 0x41, 0x00};  // 中 U+20000 A
    std::string out;
    appendUtf16leAsUtf8(out, units, 4);
    // The literal is split because a hex escape swallows every hex digit after it, and A is one.
    EXPECT_EQ(out,
              "中\xF0\xA0\x80\x80"
              "A");
    EXPECT_EQ(utf8ToUtf16(out), (std::u16string{0x4E2D, 0xD840, 0xDC00, u'A'}));
    EXPECT_EQ(utf16Length(out), 4u);

    const uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00};  // a high surrogate without its pair
    // The append functions add to what is already there, so out has to be emptied between checks.
    out.clear();
    appendUtf16leAsUtf8(out, lone, 2);
    EXPECT_EQ(out,
              "\xEF\xBF\xBD"
              "A");
    // Each damaged place gives one U+FFFD and reading goes on. E4 B8 is a three-byte character cut
    // after two bytes, and yields one mark, not two.
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b\xE4\xB8"),
              (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD}));

    const uint8_t latin[] = {'a', 0xE9, 0xFF};
    out.clear();
    appendLatin1AsUtf8(out, latin, 3);
    EXPECT_EQ(out, "aéÿ");
}

// An invalid byte costs only itself, so the a after FF survives. Code page 1252 differs from
// Latin-1 at 80, the euro sign, and code page 0 still decodes E9.
TEST(TextCodec, CodePages) {
    struct Case {
        uint16_t codePage;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {936,
         "\xD6\xD0\xCE\xC4"
         "ab",
         "中文ab"},
        {936,
         "\xD6\xD0\xFF"
         "a",
         "中\xEF\xBF\xBD"
         "a"},                          // an invalid byte
        {936, "\xD6", "\xEF\xBF\xBD"},  // half a character at the end
        {1252, "\x80\xE9", "€é"},
        {950, "\xA4\xA4", "中"},
        {1251, "\xC0", "А"},
        {0, "\xE9", "é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        CodePageDecoder decoder(c.codePage);
        std::string out;
        decoder.append(out, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(out, c.text);
    }
}

// Folding has to reach past ASCII: accented, full-width and Cyrillic letters have case too.
TEST(TextCodec, SheetNamesCompareWithoutCase) {
    EXPECT_EQ(foldSheetName(u"Sheet1"), foldSheetName(u"SHEET1"));
    EXPECT_EQ(foldSheetName(u"résumé"), foldSheetName(u"RÉSUMÉ"));
    EXPECT_EQ(foldSheetName(u"ａｂ"), foldSheetName(u"ＡＢ"));
    EXPECT_EQ(foldSheetName(u"дата"), foldSheetName(u"ДАТА"));
    EXPECT_NE(foldSheetName(u"表一"), foldSheetName(u"表二"));
}

// The limit counts characters, not bytes: the 31 Chinese characters take 93 bytes in UTF-8 and
// pass. An apostrophe is refused at either end but not inside, and History in either case but not
// as part of Histories.
TEST(SheetNames, WhatExcelTakes) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"Sheet1", true},
        {"表一表二共有数", true},
        {"去完全重复", true},
        {"a b$c", true},
        {"1234567890123456789012345678901", true},  // 31 characters
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", true},
        {"", false},
        {"12345678901234567890123456789012", false},  // 32
        {"a:b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a?b", false},
        {"a*b", false},
        {"[a]", false},
        {"'a", false},
        {"a'", false},
        {"it's", true},
        {"History", false},
        {"HISTORY", false},
        {"Histories", true},
        {"a\tb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status status = checkSheetName(c.name);
        EXPECT_EQ(status.isOk(), c.ok) << status.message();
        if (!c.ok) {
            EXPECT_EQ(status.kind(), ErrorKind::Invalid);
        }
    }
}

}  // namespace
}  // namespace varnel::xls
