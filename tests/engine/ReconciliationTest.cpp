// Key rules of the reconciliation and its operator: which keys match under
// which clean-up rule, why a key missed, how repeated keys pair, and that
// every row of both tables is accounted for, held or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "EngineTestSupport.h"
#include "MemoryDriver.h"
#include "engine/KeyRules.h"
#include "engine/memory/HeldTables.h"
#include "engine/memory/Reconciliation.h"

namespace varnel::engine::test {
namespace {

// --- key rules ---

struct KeyCase {
    const char* a;
    const char* b;
    unsigned rule;        // the rule under which a and b match; they differ without it
    unsigned alsoBy = 0;  // another rule that matches them too
};

// Each pair is tried under four rule sets: its own rule must join it, no rule and the other rules
// must leave it apart, and all rules together must join it again. The third set catches a rule
// that quietly does another's work, the last catches rules that undo each other when combined.
TEST(KeyRules, EachRuleMatchesWhatItNamesAndNothingWithoutIt) {
    // Where two rules reach the same form, the second is named as alsoBy: 00012345 meets 12345
    // either by dropping zeros or by reading both as one number.
    const KeyCase cases[] = {
        {"Ａ１２３", "A123", kKeyWidth},
        {"ＨＴ－００１", "HT-001", kKeyWidth},
        {"HT2020-0001\u3000", "HT2020-0001", kKeyBlanks, kKeyWidth},
        {"HT2020-0001\u00a0", "HT2020-0001", kKeyBlanks},
        {"HT\u200b2020-0001", "HT2020-0001", kKeyBlanks},
        {"\ufeffA1", "A1", kKeyBlanks},
        {"\tA1\u2060", "A1", kKeyBlanks},
        {" A1", "A1", kKeyBlanks},
        {"张\u3000三", "张 三", kKeyBlanks, kKeyWidth},
        {"00012345", "12345", kKeyZeros, kKeyNumbers},
        {"000", "0", kKeyZeros, kKeyNumbers},
        {"123", "123.0", kKeyNumbers},
        {"123", "1.23E+2", kKeyNumbers},
        {"123", "+123", kKeyNumbers},
        {"0.5", ".50", kKeyNumbers},
        {"-0", "0", kKeyNumbers},
        {"1200", "1.2e3", kKeyNumbers},
        {"510322199001011234", "510322199001011234.0", kKeyNumbers},
        {"110105491231002", "11010519491231002X", kKeyIds},
        {"510322900101123", "510322199001011234", kKeyIds},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(keyForm(c.a, c.rule), keyForm(c.b, c.rule)) << c.a << " / " << c.b;
        EXPECT_NE(keyForm(c.a, 0), keyForm(c.b, 0)) << c.a << " / " << c.b;
        // For 000 / 0 both the Zeros and the Numbers bit are cleared. With Numbers left in, the
        // pair would still match and the check would fail although each rule works as meant.
        const unsigned others = kKeyAllRules & ~(c.rule | c.alsoBy);
        EXPECT_NE(keyForm(c.a, others), keyForm(c.b, others))
            << c.a << " / " << c.b << ": matched without its rule";
        EXPECT_EQ(keyForm(c.a, kKeyAllRules), keyForm(c.b, kKeyAllRules)) << c.a << " / " << c.b;
    }
}

// Guards against rules that join too much, which would pair rows of different keys. The two long
// IDs share their first fifteen digits and differ in 234 against 200, so a key passed through a
// number of fifteen significant digits would merge them.
TEST(KeyRules, KeysThatStayApartUnderEveryRule) {
    const std::pair<const char*, const char*> apart[] = {
        {"00A1", "A1"},                                // not all digits: zeros stay
        {"1,234", "1234"},                             // no thousands separators
        {"510322199001011234", "510322199001011200"},  // no digit lost to a double
        {"11010519491231002X", "110105194912310020"},  // the check digit counts
        {"张三", "张 三"},                             // a blank inside counts
        {"110105491231002", "110105491231002X"},       // 15 digits are not an 18-digit ID
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(keyForm(a, kKeyAllRules), keyForm(b, kKeyAllRules)) << a << " / " << b;
    // As everywhere in the program: case and trailing blanks aside.
    EXPECT_EQ(keyForm("ab12 ", 0), keyForm("AB12", 0));
    // Case is folded even with no rule chosen, so an ID ending in x needs no kKeyIds to meet the
    // one ending in X.
    EXPECT_EQ(keyForm("11010519491231002x", 0), keyForm("11010519491231002X", 0));
    // Empty keys: nothing left once cleaned.
    EXPECT_EQ(keyForm("   ", 0), "");
    // The blanks rule removes all three characters and leaves an empty key. Without it U+3000
    // counts as content, so the same cell is then a real key.
    EXPECT_EQ(keyForm("\u3000\u200b\u00a0", kKeyBlanks), "");
    EXPECT_NE(keyForm("\u3000", 0), "");
}

// 19 goes in after the sixth digit and a check digit goes on the end. 110105 491231002 becomes
// 110105 19 491231002; the weighted sum of those seventeen digits is 167, 167 mod 11 = 2, and
// remainder 2 gives X.
TEST(KeyRules, FifteenDigitIdsGainTheirCheckDigit) {
    EXPECT_EQ(eighteenDigitId("110105491231002"), "11010519491231002X");
    // 5*7 + 1*9 + 0*10 + 3*5 + 2*8 + 2*4 + 1*2 + 9*1 + 9*6 + 0*3 + 0*7 + 1*9 + 0*10
    // + 1*5 + 1*8 + 2*4 + 3*2 = 184; 184 mod 11 = 8, which gives 4.
    EXPECT_EQ(idCheckDigit("51032219900101123"), '4');
    EXPECT_EQ(eighteenDigitId("510322900101123"), "510322199001011234");
    // Fourteen digits give an empty string, so a caller must test for empty before using the
    // result as a key.
    EXPECT_EQ(eighteenDigitId("11010549123100"), "");
    EXPECT_TRUE(isEighteenDigitId("11010519491231002x"));
    // X may stand only in the last place; here the seventeenth character is an X as well.
    EXPECT_FALSE(isEighteenDigitId("1101051949123100XX"));
}

// Plain concatenation would make abc of both ab + c and a + bc. appendKeyPart has to keep the
// border between parts, or rows with different column values would share a key.
TEST(KeyRules, SeveralColumnsJoinWithoutAmbiguity) {
    std::string a, b;
    appendKeyPart(a, keyForm("ab", 0));
    appendKeyPart(a, keyForm("c", 0));
    appendKeyPart(b, keyForm("a", 0));
    appendKeyPart(b, keyForm("bc", 0));
    EXPECT_NE(a, b);
}

// A damaged ID is an 18-digit number whose tail was rounded away, and the digits that survived
// come back: 5.10322E+17 keeps 510322, and 510322199001011000 loses its closing zeros. E+16 means
// 17 digits, and a full ID has lost nothing, so both give nullopt.
TEST(KeyRules, IdsASpreadsheetTurnedIntoNumbers) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"5.10322E+17", "510322"},
        {"5.10322e17", "510322"},
        {"510322199001011000", "510322199001011"},
        {"510322199001011234", std::nullopt},
        {"5.10322E+16", std::nullopt},
        {"HT5.1E+17", std::nullopt},
        {"000322199001011000", std::nullopt},
    };
    for (const auto& [text, digits] : cases) EXPECT_EQ(damagedIdDigits(text), digits) << text;
    // The ID is rounded to as many digits as the second argument has. After 510322 comes 199...,
    // which rounds down.
    EXPECT_TRUE(idRoundsTo("510322199001011234", "510322"));
    EXPECT_TRUE(idRoundsTo("510322599001011234", "510323"));  // rounded up
    // After 510322 comes 599..., so rounding gives 510323; a mere prefix comparison would accept
    // 510322 here.
    EXPECT_FALSE(idRoundsTo("510322599001011234", "510322"));
    EXPECT_TRUE(idRoundsTo("510322199001011634", "510322199001012"));
}

// The missed key's parts come first, those of its nearest key second. For blanks the reason names
// the character and its place.
TEST(KeyRules, NearMissReasonsNameTheBlank) {
    using K = NearMissKind;
    EXPECT_EQ(nearMissReason(K::Blanks, {"HT-1\u3000"}, {"HT-1"}),
              "不可见的空白字符：末尾有全角空格（U+3000）");
    // The first parts are equal, so the reason has to come from the second part of the key.
    EXPECT_EQ(nearMissReason(K::Blanks, {"A", "HT\u200b1"}, {"A", "HT1"}),
              "不可见的空白字符：中间有零宽空格（U+200B）");
    // The blank sits in the nearest key this time, and the wording says so; otherwise the reader
    // would look for it in the wrong table.
    EXPECT_EQ(nearMissReason(K::Blanks, {"HT1"}, {"HT1\u00a0"}),
              "不可见的空白字符：最接近的键末尾有不间断空格（U+00A0）");
    EXPECT_EQ(nearMissReason(K::Width, {"Ａ"}, {"A"}), "全角字符");
    EXPECT_EQ(nearMissReason(K::Zeros, {"01"}, {"1"}), "前导零");
    EXPECT_EQ(nearMissReason(K::Numbers, {"1.0"}, {"1"}), "数字格式（.0 或科学计数）");
    EXPECT_EQ(nearMissReason(K::Ids, {"110105491231002"}, {"11010519491231002X"}),
              "15 位与 18 位身份证");
    EXPECT_EQ(nearMissReason(K::DamagedId, {"5.10322E+17"}, {"510322199001011234"}),
              "身份证号被表格改成了数字");
}

// Cells are judged more strictly than keys on case: ab12 and AB12 are one key, but abc and ABC are
// two values. A null equals an empty or blank cell.
TEST(ReconcileCells, EqualAsAClerkReadsThem) {
    const auto T = ColumnType::Text, N = ColumnType::Number, D = ColumnType::Date;
    struct Case {
        std::optional<std::string_view> a;
        ColumnType ta;
        std::optional<std::string_view> b;
        ColumnType tb;
        double tolerance;
        bool equal;
    };
    // The tolerance includes its limit: 100 against 100.01 passes at 0.01, although in doubles the
    // difference comes out slightly above 0.01 and a bare <= would refuse it. The two text IDs one
    // apart in the last digit must stay different, so long digit strings may not lose digits on
    // the way.
    const Case cases[] = {
        {std::nullopt, T, "", T, 0, true},
        {std::nullopt, T, "  ", T, 0, true},
        {"张三 ", T, "张三", T, 0, true},
        {"abc", T, "ABC", T, 0, false},
        {"100", N, "100.00", T, 0, true},
        {"1234.5", N, "1234.504", T, 0, false},
        {"1234.5", N, "1234.504", T, 0.01, true},
        {"100", N, "100.01", T, 0.01, true},
        {"100", N, "100.02", T, 0.01, false},
        {"510322199001011234", T, "510322199001011235", T, 0, false},
        {"2026-03-04", D, "2026-03-04 00:00:00", T, 0, true},
        {"2026-03-04", D, "2026-03-05", T, 0, false},
        {"1", T, std::nullopt, T, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reconcileCellsEqual(c.a, c.ta, c.b, c.tb, c.tolerance), c.equal)
            << c.a.value_or("∅") << " / " << c.b.value_or("∅");
}

// --- the operator ---

Value text(const std::string& t) {
    return Value::ofText(t);
}

// Keeps what the operator sends as lines: "Changed 1-2 [F2]", "OnlyOne 3 ~4 reason".
class Collect : public ReconcileSink {
  public:
    Status counts(const ReconcileCounts& c, const ReconcileRows&) override {
        counted = c;
        return Status::ok();
    }
    // A side without a row has the number -1, hence the double dash: "OnlyOne 4--1" is row 4
    // without a partner, "RepeatedTwo -1-3" is row 3 of table two.
    Status item(const ReconcileItem& item, const ReconcileRows& rows) override {
        // Indexed by the numeric value of the kind, so the order must follow the enumeration; a
        // kind added there needs its name at the same place here.
        static const char* const names[] = {"Changed",     "OnlyOne",  "OnlyTwo",  "RepeatedOne",
                                            "RepeatedTwo", "EmptyOne", "EmptyTwo", "Equal"};
        std::string line = names[static_cast<int>(item.kind)];
        line += " " + std::to_string(item.row1) + "-" + std::to_string(item.row2);
        // One mark for each compared column, x for different and a dot for equal. The pointer may
        // be null or the list empty; then the line has no brackets.
        if (item.differs && !item.differs->empty()) {
            line += " [";
            for (std::size_t c = 0; c < item.differs->size(); ++c)
                line += (*item.differs)[c] ? "x" : ".";
            line += "]";
        }
        // Row 0 can be the nearest row, so only a negative number means that none was found.
        if (item.nearRow >= 0) line += " ~" + std::to_string(item.nearRow) + " " + item.reason;
        lines.push_back(line);
        if (item.row1 >= 0) {
            std::vector<Value> values;
            rows.rowValues(ReconcileSide::One, item.row1, values);
            if (!values.empty()) firstTypes.push_back(values.back().kind);
        }
        return Status::ok();
    }
    ReconcileCounts counted;
    std::vector<std::string> lines;
    std::vector<Value::Kind> firstTypes;  // the last cell of table one's rows sent
};

class ReconcileOperator : public ::testing::Test {
  protected:
    // Pairs with fileRemoved in TearDown on the same path; googletest runs TearDown even after a
    // failed assertion.
    void SetUp() override { Connection::markScratch(db.path); }
    void TearDown() override { Connection::fileRemoved(db.path); }

    // No file is read: the statement asks the registered driver for a path and sheet, and the
    // driver holds the rows. ASSERT returns from this helper only, so after a failed load the test
    // itself goes on.
    void load(const std::string& table, std::vector<Column> columns,
              std::vector<std::vector<Value>> rows) {
        // Static, so each load in the process gets its own path and the two tables of a test have
        // separate sources.
        static int n = 0;
        const std::string where = "/data/t" + std::to_string(++n) + ".xls";
        // The key must equal what MemoryDriver::key makes of the statement below, such as
        // /data/t1.xls|Sheet1$, and must be filled in before the statement opens the source.
        driver->sources[where + "|Sheet1$"] = MemoryTable{std::move(columns), std::move(rows)};
        ASSERT_TRUE(db.connection.execute("SELECT * INTO " + table +
                                          " FROM [Memory 8.0;DATABASE=" + where + "].[Sheet1$]"))
            << db.connection.lastError();
    }

    // Takes the request by value, so what is set here stays out of the caller's copy, which tests
    // change and send again. Equal pairs are asked for so that matched rows show up as lines too.
    Collect reconcile(ReconcileRequest request) {
        request.tableOne = "表一";
        request.tableTwo = "表二";
        request.sendEqual = true;
        Collect sink;
        const Status s = db.connection.reconcile(request, sink);
        EXPECT_TRUE(s) << s.message();
        return sink;
    }

    // Declared before db: members are destroyed in reverse order, so the driver stays registered
    // until the database fixture is gone. The name must match the one in load's statement.
    RegisteredMemoryDriver driver{"Memory 8.0"};
    WorkDbFixture db;
};

// Key a stands in rows 0, 2 and 3 of table one and rows 0 and 1 of table two. First meets first
// (0-0, equal), second meets second (2-1, 3 against x), and row 3 is left over. Key b pairs 1-2
// and leaves rows 3 and 4 of table two.
TEST_F(ReconcileOperator, RepeatedKeysPairInOrderOfOccurrence) {
    const std::vector<Column> cols = {{"K", ColumnType::Text}, {"V", ColumnType::Text}};
    load("表一", cols,
         {{text("a"), text("1")},
          {text("b"), text("2")},
          {text("A "), text("3")},
          {text("a"), text("4")},
          {text("c"), text("5")}});
    load("表二", cols,
         {{text("a"), text("1")},
          {text("a"), text("x")},
          {text("b"), text("2")},
          {text("b"), text("2")},
          {text("b"), text("2")}});
    ReconcileRequest request;
    request.keyOne = {"K"};
    request.keyTwo = {"K"};
    request.compared = {{"V", "V"}};
    const Collect got = reconcile(request);
    EXPECT_EQ(got.lines,
              (std::vector<std::string>{"Changed 2-1 [x]", "OnlyOne 4--1", "RepeatedOne 3--1",
                                        "RepeatedTwo -1-3", "RepeatedTwo -1-4", "Equal 0-0 [.]",
                                        "Equal 1-2 [.]"}));
    const ReconcileCounts& c = got.counted;
    EXPECT_EQ(c.equal, 2);
    EXPECT_EQ(c.changed, 1);
    EXPECT_EQ(c.repeatedKeys1, 1);
    EXPECT_EQ(c.repeatedRows1, 1);
    // Keys and rows are counted apart: b is one repeated key in table two but leaves two rows
    // over.
    EXPECT_EQ(c.repeatedKeys2, 1);
    EXPECT_EQ(c.repeatedRows2, 2);
    EXPECT_EQ(c.changedCells, (std::vector<long long>{1}));
}

// A key is empty only when all its parts are: row 2 of table one is, while (1, null) is a usable
// key and pairs 3-3. (2, x) and (2x, empty) stay apart, though their joined text is the same.
TEST_F(ReconcileOperator, KeysOfSeveralColumnsAndEmptyKeys) {
    const std::vector<Column> cols = {
        {"A", ColumnType::Text}, {"B", ColumnType::Text}, {"V", ColumnType::Text}};
    load("表一", cols,
         {{text("1"), text("x"), text("10")},
          {text("1"), text("y"), text("20")},
          {Value::null(), text(""), text("30")},
          {text("1"), Value::null(), text("40")},
          {text("2"), text("x"), text("50")}});
    // Other column names on purpose: key columns pair by their place in keyOne and keyTwo,
    // compared columns by their entry in compared.
    load("表二", {{"P", ColumnType::Text}, {"Q", ColumnType::Text}, {"W", ColumnType::Text}},
         {{text("1"), text("y"), text("20.0")},
          {text("  "), Value::null(), text("60")},
          {text("1"), text("x"), text("11")},
          {text("1"), Value::null(), text("40")},
          {text("2x"), text(""), text("50")}});
    ReconcileRequest request;
    request.keyOne = {"A", "B"};
    request.keyTwo = {"P", "Q"};
    request.compared = {{"V", "W"}};
    const Collect got = reconcile(request);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"Changed 0-2 [x]", "OnlyOne 4--1",
                                                   "OnlyTwo -1-4", "EmptyOne 2--1", "EmptyTwo -1-1",
                                                   "Equal 1-0 [.]", "Equal 3-3 [.]"}));
    EXPECT_EQ(got.counted.empty1, 1);
    EXPECT_EQ(got.counted.empty2, 1);
}

// Each miss is explained from both sides, so a pair gives two lines naming each other's row. For
// the blanks the wording differs by side, as the blank is in one table only.
TEST_F(ReconcileOperator, NearMissesSayWhyAKeyMissed) {
    const std::vector<Column> cols = {{"K", ColumnType::Text}};
    load("表一", cols,
         {{text("HT-1")},
          {text("Ａ7")},
          {text("00042")},
          {text("5.10322E+17")},
          {text("110105491231002")},
          {text("nothing")},
          {text("HT-9\u200b")}});
    load("表二", cols,
         {{text("42")},
          {text("HT-1\u3000")},
          {text("A7")},
          {text("11010519491231002X")},
          {text("510322199001011234")},
          {text("HT-9")}});
    ReconcileRequest request;
    request.keyOne = request.keyTwo = {"K"};
    Collect got = reconcile(request);
    EXPECT_EQ(got.lines, (std::vector<std::string>{
                             "OnlyOne 0--1 ~1 不可见的空白字符：最接近的键末尾有全角空格（U+3000）",
                             "OnlyOne 1--1 ~2 全角字符",
                             "OnlyOne 2--1 ~0 前导零",
                             "OnlyOne 3--1 ~4 身份证号被表格改成了数字",
                             "OnlyOne 4--1 ~3 15 位与 18 位身份证",
                             "OnlyOne 5--1",
                             "OnlyOne 6--1 ~5 不可见的空白字符：末尾有零宽空格（U+200B）",
                             "OnlyTwo -1-0 ~2 前导零",
                             "OnlyTwo -1-1 ~0 不可见的空白字符：末尾有全角空格（U+3000）",
                             "OnlyTwo -1-2 ~1 全角字符",
                             "OnlyTwo -1-3 ~4 15 位与 18 位身份证",
                             "OnlyTwo -1-4 ~3 身份证号被表格改成了数字",
                             "OnlyTwo -1-5 ~6 不可见的空白字符：最接近的键末尾有零宽空格（U+200B）",
                         }));
    // Six of the seven rows have a near key; "nothing" has none and its line ends without a
    // reason.
    EXPECT_EQ(got.counted.nearMiss1, 6);
    EXPECT_EQ(got.counted.nearMiss2, 6);
    // A rule chosen matches instead of explaining.
    request.keyRules = kKeyAllRules;
    got = reconcile(request);
    // Blanks join HT-1 and HT-9, and width, zeros and IDs join one row each, which makes five. The
    // damaged ID and "nothing" remain.
    EXPECT_EQ(got.counted.equal, 5);
    EXPECT_EQ(got.counted.only1, 2);
    EXPECT_EQ(got.counted.nearMiss1, 1);  // the damaged ID is no rule: it stays explained
}

TEST_F(ReconcileOperator, ToleranceAndNumbersKeepTheirTypes) {
    load("表一", {{"K", ColumnType::Text}, {"金额", ColumnType::Number}},
         {{text("a"), Value::ofNumber(100)},
          {text("b"), Value::ofNumber(1234.5)},
          {text("c"), Value::ofNumber(7)}});
    load("表二", {{"K", ColumnType::Text}, {"金额", ColumnType::Text}},
         {{text("a"), text("100.00")}, {text("b"), text("1234.504")}, {text("c"), text("7.5")}});
    ReconcileRequest request;
    request.keyOne = request.keyTwo = {"K"};
    request.compared = {{"金额", "金额"}};
    // With no tolerance both 1234.5 / 1234.504 and 7 / 7.5 differ. At 0.01 the first pair, 0.004
    // apart, becomes equal and one change is left.
    EXPECT_EQ(reconcile(request).counted.changed, 2);
    request.tolerance = 0.01;
    const Collect got = reconcile(request);
    EXPECT_EQ(got.counted.changed, 1);
    EXPECT_EQ(got.lines.front(), "Changed 2-2 [x]");
    // A number column read back gives numbers.
    for (Value::Kind kind : got.firstTypes) EXPECT_EQ(kind, Value::Kind::Number);
}

TEST_F(ReconcileOperator, ACompareColumnOrKeyATableLacksIsNamed) {
    const std::vector<Column> cols = {{"K", ColumnType::Text}};
    load("表一", cols, {{text("a")}});
    load("表二", cols, {{text("a")}});
    ReconcileRequest request;
    request.tableOne = "表一";
    request.tableTwo = "表二";
    request.keyOne = {"K"};
    request.keyTwo = {"F9"};
    // Calls the connection directly, since the fixture's helper expects success.
    Collect sink;
    Status s = db.connection.reconcile(request, sink);
    EXPECT_EQ(s.kind(), ErrorKind::NotFound);
    EXPECT_NE(s.message().find("表二没有字段“F9”"), std::string::npos) << s.message();
    // Both names exist now, so what is refused is one key column against two.
    request.keyTwo = {"K", "K"};
    s = db.connection.reconcile(request, sink);
    EXPECT_EQ(s.kind(), ErrorKind::Invalid);
    EXPECT_NE(s.message().find("键列数目不同"), std::string::npos) << s.message();
}

// Random tables: keys from a small set (repeats on both sides), empty keys,
// cells that differ now and then. Each table's rows are all accounted for,
// and the held road and the database's give the same rows.
TEST_F(ReconcileOperator, EveryRowIsAccountedForHeldOrNot) {
    // A fixed seed, and remainders instead of library distributions, give the same tables on every
    // run.
    std::mt19937 random(20261215);
    const std::vector<Column> cols = {
        {"K1", ColumnType::Text}, {"K2", ColumnType::Text}, {"V", ColumnType::Text}};
    auto table = [&](std::size_t n) {
        std::vector<std::vector<Value>> rows;
        for (std::size_t i = 0; i < n; ++i) {
            // r = 0 leaves both key parts null, an empty key; r = 1 leaves only the second null, a
            // partly filled key that still counts. Each comes about once in 50 rows.
            const unsigned r = random() % 50;
            // 300 by 3 values make 900 full keys for 3000 and 2500 rows, so repeats are certain on
            // both sides.
            Value k1 = r == 0 ? Value::null() : text("k" + std::to_string(random() % 300));
            Value k2 = r <= 1 ? Value::null() : text(std::to_string(random() % 3));
            rows.push_back({k1, k2, text(std::to_string(random() % 4))});
        }
        return rows;
    };
    load("表一", cols, table(3000));
    load("表二", cols, table(2500));
    ReconcileRequest request;
    request.keyOne = request.keyTwo = {"K1", "K2"};
    request.compared = {{"V", "V"}};
    const Collect held = reconcile(request);
    // Shows that this run took the held road; without it the comparison at the end could be of one
    // road with itself.
    EXPECT_EQ(db.connection.inMemoryOperator(), "reconciliation");
    const ReconcileCounts& c = held.counted;
    EXPECT_EQ(c.rows1, 3000);
    EXPECT_EQ(c.rows2, 2500);
    // An equal or changed pair uses one row of each table, so both counts enter both sums.
    EXPECT_EQ(c.rows1, c.equal + c.changed + c.only1 + c.repeatedRows1 + c.empty1);
    EXPECT_EQ(c.rows2, c.equal + c.changed + c.only2 + c.repeatedRows2 + c.empty2);
    // The sums would also hold if some kinds never occurred, so these kinds must be present.
    EXPECT_GT(c.repeatedRows1 + c.repeatedRows2, 0);
    EXPECT_GT(c.only1 + c.only2, 0);
    EXPECT_GT(c.empty1, 0);
    EXPECT_GT(c.changed, 0);
    // Each row sent once, of one kind.
    std::vector<int> seen1(3000), seen2(2500);
    for (const std::string& line : held.lines) {
        long long a = -1, b = -1;
        const std::size_t space = line.find(' ');
        // Reading starts after the kind's name. In "4--1" the first dash is the separator and the
        // second the sign, giving 4 and -1.
        std::sscanf(line.c_str() + space + 1, "%lld-%lld", &a, &b);
        if (a >= 0) ++seen1[static_cast<std::size_t>(a)];
        if (b >= 0) ++seen2[static_cast<std::size_t>(b)];
    }
    // Counts the entries that are exactly 1, so a row left out and a row sent twice both fail.
    EXPECT_EQ(std::count(seen1.begin(), seen1.end(), 1), 3000);
    EXPECT_EQ(std::count(seen2.begin(), seen2.end(), 1), 2500);

    // A named object, so the options hold until the end of the test and cover the second run.
    ScopedEngineOptions off(ScopedEngineOptions::heldRoadsOff());
    const Collect read = reconcile(request);
    EXPECT_EQ(db.connection.inMemoryOperator(), "");
    // Compares the order of the lines as well as their content.
    EXPECT_EQ(read.lines, held.lines);
}

}  // namespace
}  // namespace varnel::engine::test
