/*
 * Checks a comparison, runs it as statements on the result database and writes the table it makes
 * to a file. compareAndExport shows the order the steps need: check, index on a session of its
 * own, then compare and export on a second session. exportTable counts and writes the table that
 * compare left there, so it has to come after it. A failed step ends the job and hands its Status
 * up.
 */
#include "operations/Compare.h"

#include <sys/stat.h>

namespace varnel::ops {
namespace {

bool fileExists(const std::string& path) {
    // Any failure of stat counts as missing, including a parent folder that cannot be searched.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Every kind but TableOneDifference gets the text about table one. Intersection would too, but
// firstForbiddenColumn reports no column for it, so checkComparison does not ask.
const char* otherTableColumnMessage(ComparisonKind kind) {
    return kind == ComparisonKind::TableOneDifference ? "用此方法时，结果表中不能含表二的数据列"
                                                      : "用此方法时，结果表中不能含表一的数据列";
}

int firstForbiddenColumn(const ComparisonSpec& spec) {
    if (spec.kind == ComparisonKind::Intersection) return -1;
    const Side other = spec.kind == ComparisonKind::TableOneDifference ? Side::Two : Side::One;
    // The index is zero-based: for TableOneDifference, columns from sides One, Two, Two give 1.
    for (size_t i = 0; i < spec.columns.size(); ++i)
        if (spec.columns[i].side == other) return static_cast<int>(i);
    return -1;
}

Status checkComparison(const ComparisonSpec& spec) {
    if (spec.keyOne.empty() || spec.keyTwo.empty())
        return Status::error(ErrorKind::Invalid, "还没有选择需要对比的数据列");
    if (spec.columns.empty())
        return Status::error(
            ErrorKind::Invalid,
            "结果表中还没有数据列。请先用》、《等按钮把要保存的字段加入结果表，再进行对比。");
    // 0 is a hit too, since the first column may be the forbidden one.
    if (firstForbiddenColumn(spec) >= 0)
        return Status::error(ErrorKind::Invalid, otherTableColumnMessage(spec.kind));
    return Status::ok();
}

Status indexKeys(const std::string& runDir, ComparisonKind kind, const std::string& keyOne,
                 const std::string& keyTwo) {
    WorkSession session;
    if (Status s = session.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    // An index that is there already (the keys of an earlier comparison) or
    // that cannot be made changes nothing in the result.
    if (kind == ComparisonKind::TableTwoDifference)
        session.run(keyIndexStatement(Side::One, keyOne));
    else
        session.run(keyIndexStatement(Side::Two, keyTwo));
    return Status::ok();
}

bool bothTablesRead(const std::string& runDir) {
    WorkSession session;
    if (!session.open(runDir, workdb::WorkDatabase::Result)) return false;
    return session.hasTable(kTableOne) && session.hasTable(kTableTwo);
}

Result<long long> compare(WorkSession& session, const ComparisonSpec& spec) {
    const std::string table = resultTableOf(spec.kind);
    // Once the old table is dropped, a comparison that fails cannot leave an earlier result to be
    // exported as this one.
    if (Status s = session.dropIfPresent(table); !s) return s;
    if (Status s = session.run(comparisonStatement(spec)); !s) return s;
    return session.countRows(table);
}

Result<ExportOutcome> exportTable(WorkSession& session, const std::string& table,
                                  const std::string& path, const std::string& sheet) {
    const std::string statement = exportStatement(table, path, sheet);
    if (statement.empty())
        return Status::error(ErrorKind::Invalid,
                             "结果只能保存为 xls、xlsx、csv 或 txt 文件。请换一个文件名后再保存。");
    ExportOutcome outcome;
    // Has to be asked before the statement runs: the export creates a missing workbook, which
    // would then look as if it had been there already.
    outcome.addedSheet = fileKindOf(path) == FileKind::Workbook && fileExists(path);
    // Counted before the export, so a table that cannot be counted leaves the file untouched.
    Result<long long> rows = session.countRows(table);
    if (!rows) return rows.status();
    if (Status s = session.run(statement); !s) return s;
    outcome.rows = rows.value();
    return outcome;
}

Result<long long> compareAndExport(const std::string& runDir, const ComparisonSpec& spec,
                                   const std::string& path, const std::function<void()>& compared,
                                   const std::string& sheet) {
    if (Status s = checkComparison(spec); !s) return s;
    if (Status s = indexKeys(runDir, spec.kind, spec.keyOne, spec.keyTwo); !s) return s;
    WorkSession session;
    if (Status s = session.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    Result<long long> rows = compare(session, spec);
    if (rows && compared) compared();
    if (!rows) return rows;
    Result<ExportOutcome> written = exportTable(session, resultTableOf(spec.kind), path, sheet);
    if (!written) return written.status();
    return rows;
}

}  // namespace varnel::ops
