// The reconciliation operator: two tables matched on their keys (KeyRules.h),
// every row of both accounted for, the compared cells of every matched pair
// looked at, and for the rows that found no partner the near key the other
// table holds and why it missed. It runs beside the operators (operators/)
// over the same held rows, or over the rows read from the database in stored
// order when a table is not held; the two give the same result.
//
// Matching: every row of table one, in stored order, takes the first row of
// table two with the same key that no earlier row took (so a key repeated on
// both sides pairs its rows in order of occurrence: first with first). A row
// whose key the other table has but whose partners are all taken is a
// repeated row left over; a row whose key the other table lacks is only in
// its table; a row whose key is empty matches nothing. For each table:
//   rows = pairs + only in it + repeated rows left over + empty keys.
//
// Cells compare as a clerk reads them: equal when both are empty (NULL, "" or
// blanks only), when their texts are equal once trailing blanks are left
// aside (letter case counts: a change of case is a change), when both read as
// numbers (a number cell, or a number typed as text: "100" = "100.00") whose
// difference is at most the tolerance (0 unless given), or when both are the
// same date with or without " 00:00:00".
//
// Near misses, for rows only in one table: the first clean-up rule not
// chosen (blanks, width, zeros, numbers, ids) under which the row's key
// equals the key of a row only in the other table; else, per key column, a
// cell a spreadsheet made of an 18-digit ID ("5.10322E+17") whose digits the
// other table's ID rounds to, the other key columns equal. That row of the
// other table gets the same reason with this row as its near key, when it
// has none of its own.
//
// Memory: per row of each table its key's form, a hash and a few numbers;
// one lookup slot per row of table two. Cells are never copied: the sink
// reads them from the tables. The two tables' keys are made on two threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/KeyRules.h"

namespace varnel::engine {

class HeldTable;

struct ReconcileRequest {
    std::string tableOne, tableTwo;
    std::vector<std::string> keyOne, keyTwo;  // column names, the same count
    unsigned keyRules = 0;                    // KeyRule bits
    // Compared columns: (a column of table one, a column of table two).
    std::vector<std::pair<std::string, std::string>> compared;
    std::optional<double> tolerance;
    bool sendRows = true;    // false: only the counts go to the sink
    bool sendEqual = false;  // equal pairs are sent too (last)
};

struct ReconcileCounts {
    long long rows1 = 0, rows2 = 0;
    long long equal = 0, changed = 0;  // pairs
    long long only1 = 0, only2 = 0;
    long long repeatedKeys1 = 0, repeatedRows1 = 0;  // keys with rows left over, those rows
    long long repeatedKeys2 = 0, repeatedRows2 = 0;
    long long empty1 = 0, empty2 = 0;
    long long nearMiss1 = 0, nearMiss2 = 0;
    std::vector<long long> changedCells;  // per compared column
};

enum class ReconcileSide { One = 0, Two = 1 };

// What one sent row is. Rows are sent kind by kind in this order (each kind
// in its table's stored order, pairs in table one's): Changed, OnlyOne,
// OnlyTwo, RepeatedOne, RepeatedTwo, EmptyOne, EmptyTwo, then Equal when
// asked for.
enum class ReconcileKind {
    Changed,
    OnlyOne,
    OnlyTwo,
    RepeatedOne,
    RepeatedTwo,
    EmptyOne,
    EmptyTwo,
    Equal
};

struct ReconcileItem {
    ReconcileKind kind = ReconcileKind::Equal;
    long long row1 = -1, row2 = -1;  // places in stored order (0 first); -1: none
    // Changed and Equal: per compared column, whether the cells differ.
    const std::vector<bool>* differs = nullptr;
    // Only-rows with a near miss: the near row of the other table, and why.
    long long nearRow = -1;
    std::string reason;
};

// The two tables as the sink reads them. A sink may keep a copy and read
// it after the reconciliation has returned, outside any turn: the copy
// shares the tables it reads, and held rows never change once made (a table
// spills, if at all, while it is being made; one that is let go or replaced
// lives on in the copies that share it).
class ReconcileRows {
  public:
    struct Table;
    ReconcileRows(std::shared_ptr<const Table> one, std::shared_ptr<const Table> two);
    ~ReconcileRows();

    const std::vector<Column>& columns(ReconcileSide side) const;
    const std::vector<int>& keyColumns(ReconcileSide side) const;
    const std::vector<int>& comparedColumns(ReconcileSide side) const;
    long long rows(ReconcileSide side) const;
    // One row's cells as values of their columns' types (numbers as
    // numbers, dates as dates; a cell that does not fit its column's type
    // as text), in column order.
    void rowValues(ReconcileSide side, long long row, std::vector<Value>& values) const;
    // One cell as written (nullopt: NULL); `room` keeps a spelled identity.
    std::optional<std::string_view> text(ReconcileSide side, long long row, int column,
                                         std::string& room) const;

    const Table& table(ReconcileSide side) const;

  private:
    std::shared_ptr<const Table> one_, two_;
};

class ReconcileSink {
  public:
    virtual ~ReconcileSink() = default;
    // Once, before any row.
    virtual Status counts(const ReconcileCounts& counts, const ReconcileRows& rows) = 0;
    virtual Status item(const ReconcileItem& item, const ReconcileRows& rows) = 0;
    // Once, after the last row sent (also when no rows are sent).
    virtual Status end(const ReconcileRows&) { return Status::ok(); }
};

// A table the operator reads: held rows (a held table's, or rows read from
// the database into one) and the columns with their types.
struct ReconcileRows::Table {
    std::shared_ptr<const HeldTable> rows;
    std::vector<Column> columns;
    std::vector<int> key, compared;  // column places
};

// Whether two cells are equal by the rule above. `type`: the cells' columns'.
bool reconcileCellsEqual(std::optional<std::string_view> a, ColumnType typeA,
                         std::optional<std::string_view> b, ColumnType typeB, double tolerance);

// Runs the reconciliation of two tables whose columns are resolved
// (ReconcileRows::Table::key and compared set) and sends it to `sink`.
Status runReconciliation(std::shared_ptr<ReconcileRows::Table> one,
                         std::shared_ptr<ReconcileRows::Table> two, const ReconcileRequest& request,
                         ReconcileSink& sink);

}  // namespace varnel::engine
