// The engine's own join for comparisons by a key: which statements take it,
// and that it gives exactly the rows, in exactly the order, that SQLite gives
// for the same statement.
#include "engine/KeyJoin.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace varnel::engine::test {
namespace {

using Lines = std::vector<std::string>;

struct Recognition {
    const char* name;
    const char* statement;
    bool recognised;
};
void PrintTo(const Recognition& r, std::ostream* os) { *os << r.name; }

class KeyJoinForms : public ::testing::TestWithParam<Recognition> {};

TEST_P(KeyJoinForms, AreRecognisedOnlyWhenTheyMeanAKeyJoin) {
    EXPECT_EQ(recogniseKeyJoin(GetParam().statement).has_value(), GetParam().recognised)
        << GetParam().statement;
}

const Recognition kForms[] = {
    {"PageIntersection",
     "select 表一.F1,表二.F4 into 表一表二共有数 from 表一,表二 where ([表一]![F1]=[表二]![F2])",
     true},
    {"EqualityWrittenTheOtherWayRound", "select a.x into t from a, b where (b.k = a.k)", true},
    {"WithoutParentheses", "SELECT a.x, b.y INTO t FROM a, b WHERE a.k = b.k", true},
    {"PageDifference",
     "select 表一.F1,表一.F3 into 表一中不含表二数 from 表一 where ([表一]![F1] not in ( select "
     "[表二]![F2] from 表二 where ([表一]![F1]=[表二]![F2])))",
     true},
    {"DifferenceWhoseInnerConditionNamesOtherColumns",
     "select a.x into t from a where (a.k not in (select b.k from b where (a.j = b.k)))", false},
    {"DifferenceTakingAColumnOfTheOtherTable",
     "select a.x, b.y into t from a where (a.k not in (select b.k from b where (a.k = b.k)))",
     false},
    {"Distinct", "select distinct a.x into t from a, b where (a.k = b.k)", false},
    {"AnotherCondition", "select a.x into t from a, b where (a.k = b.k) and a.x = 'q'", false},
    {"NoInto", "select a.x from a, b where (a.k = b.k)", false},
    {"IntoAnOutsideFile", "select a.x into [Text;DATABASE=/tmp].[r.csv] from a, b where (a.k = b.k)",
     false},
    {"ATableJoinedWithItself", "select a.x into t from a, a where (a.k = a.j)", false},
    {"AColumnOfAThirdTable", "select c.x into t from a, b where (a.k = b.k)", false},
    {"StarList", "select * into t from a, b where (a.k = b.k)", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, KeyJoinForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Each statement is run twice: as written (the engine's join) and with a
// condition that changes nothing but keeps the engine from recognising it
// (SQLite's own plan). Both result tables must hold the same rows in the
// same order.
class KeyJoinRows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run("CREATE TABLE 表一 (F1 text, F2 text, F3 int)"));
        ASSERT_TRUE(run("CREATE TABLE 表二 (F1 text, F2 text)"));
        ASSERT_TRUE(run(
            "INSERT INTO 表一 VALUES ('a1', '张三', 1), ('A2', '李四', 2), ('a2 ', '李四乙', 3), "
            "(NULL, '空键', 4), ('x9', '赵六', 5), ('', '空串', 6), ('Ａ', '全角', 7), "
            "('a3', '王五', 8), ('A1', '张三乙', 9)"));
        ASSERT_TRUE(run(
            "INSERT INTO 表二 VALUES ('a2', '二'), ('A1', '一'), (NULL, '空'), ('a2', '二乙'), "
            "('z7', '七'), ('', '空串二'), ('ａ', '全角二'), ('a1  ', '一乙')"));
    }
    bool run(const std::string& statement) {
        return db.connection.execute(statement).isOk();
    }
    // Rows of `statement` into t1 (engine join) and t2 (SQLite).
    void expectSameRows(const std::string& select, const std::string& from,
                        const std::string& where) {
        ASSERT_TRUE(recogniseKeyJoin(select + " into t1 " + from + " where " + where));
        ASSERT_TRUE(run(select + " into t1 " + from + " where " + where))
            << db.connection.lastError();
        const long long written = db.connection.rowsWritten();
        ASSERT_TRUE(run(select + " into t2 " + from + " where " + where + " and 1 = 1"))
            << db.connection.lastError();
        const Lines engine = db.query("select * from t1");
        EXPECT_EQ(engine, db.query("select * from t2"));
        EXPECT_EQ(written, static_cast<long long>(engine.size()) - 1);
        EXPECT_GT(engine.size(), 1u);
    }
    WorkDbFixture db;
};

TEST_F(KeyJoinRows, PairsComeInTableOneOrderWithTableTwoRepeatsInTheirOrder) {
    expectSameRows("select 表一.F1, 表一.F2, 表二.F2, 表一.F3", "from 表一, 表二",
                   "(表一.F1 = 表二.F1)");
    // Case, trailing blanks and full-width letters compare equal; empty keys
    // match nothing, and an empty text matches an empty text.
    EXPECT_EQ(db.query("select [表一.F2], [表二.F2] from t1"),
              (Lines{"表一.F2|表二.F2", "张三|一", "张三|一乙", "李四|二", "李四|二乙", "李四乙|二",
                     "李四乙|二乙", "空串|空串二", "全角|全角二", "张三乙|一", "张三乙|一乙"}));
}

TEST_F(KeyJoinRows, DifferencesKeepTheirTableOrderAndEmptyKeys) {
    expectSameRows("select 表一.F2, 表一.F3", "from 表一",
                   "(表一.F1 not in (select 表二.F1 from 表二 where (表一.F1 = 表二.F1)))");
    EXPECT_EQ(db.query("select F2 from t1"), (Lines{"F2", "空键", "赵六", "王五"}));
    ASSERT_TRUE(run("DROP TABLE t1"));
    ASSERT_TRUE(run("DROP TABLE t2"));
    expectSameRows("select 表二.F2", "from 表二",
                   "(表二.F1 not in (select 表一.F1 from 表一 where (表一.F1 = 表二.F1)))");
    EXPECT_EQ(db.query("select F2 from t1"), (Lines{"F2", "空", "七"}));
}

// A number column compares a text '01' equal to the number 1, which the
// collation's keys would not: such a join is SQLite's.
TEST_F(KeyJoinRows, AJoinOnANumberColumnIsLeftToSqlite) {
    ASSERT_TRUE(run("CREATE TABLE p (k text, v text)"));
    ASSERT_TRUE(run("CREATE TABLE n (k int, w text)"));
    ASSERT_TRUE(run("INSERT INTO p VALUES ('01', '零一'), ('7', '七')"));
    ASSERT_TRUE(run("INSERT INTO n VALUES (1, 'one'), (5, 'five')"));
    const std::string statement = "select p.v, n.w into t from p, n where (p.k = n.k)";
    ASSERT_TRUE(recogniseKeyJoin(statement));
    ASSERT_TRUE(run(statement)) << db.connection.lastError();
    EXPECT_EQ(db.query("select * from t"), (Lines{"v|w", "零一|one"}));
}

}  // namespace
}  // namespace varnel::engine::test
