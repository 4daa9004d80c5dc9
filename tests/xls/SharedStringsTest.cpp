// Strings over CONTINUE records: every rule of reading them, and the layout
// written for new ones.
#include <gtest/gtest.h>

#include "XlsTestSupport.h"
#include "formats/xls/BiffRecords.h"
#include "formats/xls/SharedStrings.h"
#include "formats/xls/SharedStringsWriter.h"

namespace varnel::xls::test {
namespace {

// Tests shared strings from both sides: the reader gets hand-made records whose strings break at
// awkward places, and the writer's layout is fed back to that reader. Here the records are joined
// in order, each as its own segment, because the reader has to know where one ends: characters
// that go on in the next record are preceded there by a new flags byte. The last test checks the
// index that lets a program jump to every so many strings, by following its positions into a
// stream built by hand.
ContinuedData segments(const std::vector<Bytes>& records) {
    ContinuedData data;
    for (const auto& r : records) data.append(r.data(), r.size());
    return data;
}

struct SstCase {
    const char* name;
    std::vector<Bytes> records;  // SST data, then each CONTINUE's
    std::vector<std::string> strings;
    // False when the data ends before the declared number of strings; the strings read whole until
    // then are still expected.
    bool complete;
};

// The data opens with two 32-bit counts. A string is its length in characters, a flags byte (1 for
// 16-bit characters, 4 for a phonetic block, 8 for runs), the run count and block size if flagged,
// the characters, then four bytes for each run and the block.
std::vector<SstCase> sstCases() {
    // In the case where everything crosses, flags 0x0D are 1 + 4 + 8: four characters, one run, a
    // block of three bytes. Two characters fit before the break, the next record's flags byte 0
    // turns the rest 8-bit, the run splits as 1, 2 and 3, 4 with no flags byte, and 7, 7, 7 is the
    // block.
    return {
        {"8-bit characters going on as 16-bit after a new flags byte",
         {Data().u32(1).u32(1).u16(4).u8(0).chars8("ab"), Data().u8(1).chars16(u"中文")},
         {"ab中文"},
         true},
        {"16-bit characters going on as 8-bit",
         {Data().u32(1).u32(1).u16(3).u8(1).chars16(u"中"), Data().u8(0).chars8("xy")},
         {"中xy"},
         true},
        {"a string starting right at a CONTINUE has no flags byte before it",
         {Data().u32(2).u32(2).string8("ab"), Data().string8("cd")},
         {"ab", "cd"},
         true},
        {"rich-text runs going on without a flags byte",
         {Data().u32(2).u32(2).u16(2).u8(0x08).u16(2).chars8("ab").bytes({1, 2, 3}),
          Data().bytes({4, 5, 6, 7, 8}).string8("c")},
         {"ab", "c"},
         true},
        {"a phonetic block going on without a flags byte",
         {Data().u32(2).u32(2).u16(2).u8(0x04).u32(6).chars8("ab").bytes({9, 9}),
          Data().bytes({9, 9, 9, 9}).string8("c")},
         {"ab", "c"},
         true},
        {"runs, phonetic block and characters all crossing records",
         {Data().u32(2).u32(2).u16(4).u8(0x0D).u16(1).u32(3).chars16(u"甲乙"),
          Data().u8(0).chars8("cd").bytes({1, 2}), Data().bytes({3, 4, 7, 7, 7}).string8("尾")},
         {"甲乙cd", "尾"},
         true},
        {"three records for one string",
         {Data().u32(1).u32(1).u16(6).u8(0).chars8("ab"), Data().u8(1).chars16(u"丙丁"),
          Data().u8(0).chars8("ef")},
         {"ab丙丁ef"},
         true},
        {"empty strings",
         {Data().u32(3).u32(3).string8("").string8("x").string8("")},
         {"", "x", ""},
         true},
        {"a table declaring more strings than it holds keeps those it has",
         {Data().u32(3).u32(3).string8("a").string8("b")},
         {"a", "b"},
         false},
        {"a record ending inside a 16-bit character",
         {Data().u32(2).u32(2).string8("ok").u16(2).u8(1).bytes({0x2D}),
          Data().u8(1).bytes({0x4E, 0x87, 0x65})},
         {"ok"},
         false},
        {"a string longer than the data",
         {Data().u32(1).u32(1).u16(50).u8(0).chars8("short")},
         {},
         false},
        {"no counts at all", {Data().u32(1)}, {}, false},
    };
}

TEST(SharedStrings, ContinueRules) {
    for (const auto& c : sstCases()) {
        SCOPED_TRACE(c.name);
        const SharedStringTable table = parseSharedStrings(segments(c.records), false);
        std::vector<std::string> strings;
        // All strings lie end to end in one text, and starts has one entry more than there are
        // strings, so the last one needs no special case.
        for (size_t i = 0; i < table.count(); ++i) {
            strings.emplace_back(
                table.text.substr(table.starts[i], table.starts[i + 1] - table.starts[i]));
        }
        EXPECT_EQ(strings, c.strings);
        EXPECT_EQ(table.complete, c.complete);
    }
}

TEST(SharedStrings, PlacementsSayWhereEachStringStarts) {
    // Offsets count within a segment's data. The counts take 8 bytes and "ab" takes 2 + 1 + 2, so
    // the second string starts at 13. It ends in segment 1 after a flags byte and "de", which puts
    // "f" at 3. The declared count is 3, so "g" is not read.
    const SharedStringTable table =
        parseSharedStrings(segments({Data().u32(3).u32(3).string8("ab").u16(3).u8(0).chars8("c"),
                                     Data().u8(0).chars8("de").string8("f"), Data().string8("g")}),
                           true);
    ASSERT_EQ(table.count(), 3u);
    ASSERT_EQ(table.placements.size(), 3u);
    EXPECT_EQ(table.placements[0].segment, 0u);
    EXPECT_EQ(table.placements[0].offset, 8u);
    EXPECT_EQ(table.placements[1].segment, 0u);
    EXPECT_EQ(table.placements[1].offset, 13u);
    EXPECT_EQ(table.placements[2].segment, 1u);
    EXPECT_EQ(table.placements[2].offset, 3u);
}

// Lays strings out with SstLayout and reads them back with the reader.
TEST(SharedStringsWriter, LayoutReadsBackAndStaysWithinRecords) {
    NewStrings strings;
    std::vector<std::string> texts;
    texts.push_back(std::string(9000, 'a'));  // 8-bit over two records
    texts.push_back(std::string(3 * 3000, '\0'));
    texts.back().clear();
    for (int i = 0; i < 3000; ++i) texts.back() += "汉";  // 16-bit over records
    for (int i = 0; i < 2000; ++i) texts.push_back("项目" + std::to_string(i));
    texts.push_back("");
    texts.push_back(std::string(40000, 'z'));  // cut at 32,767 characters
    for (const auto& t : texts) strings.add(t);
    // Two long texts come first, so the text numbered 7 has index 2 + 7 = 9.
    EXPECT_EQ(strings.add("项目7"), 9u) << "a repeated text keeps its index";
    EXPECT_EQ(strings.count(), texts.size());
    EXPECT_EQ(strings.references(), texts.size() + 1);

    SstLayout layout;
    for (uint32_t i = 0; i < strings.count(); ++i)
        layout.append(strings.entry(i), strings.entrySize(i));
    // The first number counts every add, repeats included (2005 here), the second the distinct
    // texts (2004). The reader takes from these how many strings to expect.
    layout.setCounts(strings.references(), strings.count());
    ContinuedData data;
    for (const auto& r : layout.records()) {
        EXPECT_LE(r.size(), biff::kMaxRecordData);
        data.append(r.data(), r.size());
    }
    // Without several records the test would pass and show nothing about splitting.
    EXPECT_GT(layout.records().size(), 3u);
    const SharedStringTable table = parseSharedStrings(data, true);
    ASSERT_TRUE(table.complete);
    ASSERT_EQ(table.count(), texts.size());
    EXPECT_EQ(table.declaredTotal, texts.size() + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string read =
            table.text.substr(table.starts[i], table.starts[i + 1] - table.starts[i]);
        // Only the last text is longer than the limit, so it alone comes back shortened.
        const std::string expected = i + 1 == texts.size() ? std::string(32767, 'z') : texts[i];
        ASSERT_EQ(read, expected) << "string " << i;
        // Writer and reader must agree on where a string starts, since the index is computed from
        // the writer's placements.
        EXPECT_EQ(table.placements[i].segment, layout.placements()[i].segment) << "string " << i;
        EXPECT_EQ(table.placements[i].offset, layout.placements()[i].offset) << "string " << i;
    }
}

TEST(SharedStringsWriter, ExtSstPointsAtBucketStarts) {
    NewStrings strings;
    // The uneven lengths make strings start at irregular offsets, and the number at the end keeps
    // all 3000 distinct.
    for (int i = 0; i < 3000; ++i)
        strings.add(std::string(static_cast<size_t>(i % 50), 'q') + std::to_string(i));
    SstLayout layout;
    for (uint32_t i = 0; i < strings.count(); ++i)
        layout.append(strings.entry(i), strings.entrySize(i));
    // Lay the records out in a stream that starts at 1000.
    std::vector<uint64_t> positions;
    uint64_t at = 1000;
    Bytes stream(1000, 0);
    for (const auto& r : layout.records()) {
        positions.push_back(at);
        // The first record gets the same id as the others, so one value can be checked for every
        // bucket.
        appendU16(stream, 0x003C);
        appendU16(stream, static_cast<uint16_t>(r.size()));
        stream.insert(stream.end(), r.begin(), r.end());
        // Four bytes of header, id and size, precede the data; at must stay equal to the stream's
        // length.
        at += 4 + r.size();
    }
    const Bytes ext = layout.extSst(positions);
    ASSERT_EQ(ext.size(), layout.extSstSize());
    const uint16_t step = getU16(ext.data());
    // 3000 / 128 is 23.4, rounded up to 24, which makes 125 buckets.
    EXPECT_EQ(step, 24u) << "3000 strings in at most 128 buckets";
    for (size_t bucket = 0; bucket * step < strings.count(); ++bucket) {
        // After the 16-bit step, each bucket has 8 bytes: a 32-bit stream position, a 16-bit
        // offset and two bytes not looked at here.
        const uint32_t position = getU32(ext.data() + 2 + 8 * bucket);
        const uint16_t inRecord = getU16(ext.data() + 2 + 8 * bucket + 4);
        const uint32_t index = static_cast<uint32_t>(bucket * step);
        ASSERT_LT(position + 3, stream.size());
        // The string's own header is there, and the record header inRecord bytes before it.
        EXPECT_EQ(getU16(&stream[position]), getU16(strings.entry(index))) << "bucket " << bucket;
        // The offset counts from the record's header, not its data: a string 8 bytes into the data
        // of the record at 1000 has position 1012 and offset 12.
        EXPECT_EQ(getU16(&stream[position - inRecord]), 0x003Cu) << "bucket " << bucket;
    }
}

}  // namespace
}  // namespace varnel::xls::test
