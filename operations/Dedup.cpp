/*
 * Removes repeated rows from tables in the dedup database and writes the rest to a file.
 * removeExactDuplicates does this with a single statement, while removeRepeatsOfField first builds
 * kChosenDedupResult and then exports it. copyTableOneForDedup prepares the table for the second
 * way by copying the result database and renaming table one in the copy. Both removals build their
 * export statement first, so an unsupported file name is refused before the database is opened.
 */
#include "operations/Dedup.h"

#include <sys/stat.h>

#include <filesystem>

#include "engine/Connection.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"
#include "workdb/TableRename.h"
#include "workdb/WorkDatabase.h"

namespace varnel::ops {
namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Status unsupportedTarget() {
    return Status::error(ErrorKind::Invalid,
                         "结果只能保存为 xls、xlsx、csv 或 txt 文件。请换一个文件名后再保存。");
}

Status notRead(const std::string& table) {
    return Status::error(ErrorKind::NotFound, "工作表还没有读入（找不到“" + table +
                                                  "”）。请重新读入要去重复的表后再操作。");
}

}  // namespace

Result<DedupOutcome> removeExactDuplicates(const std::string& runDir, const std::string& path,
                                           const std::string& sheet) {
    const std::string statement = exactDedupStatement(path, sheet);
    if (statement.empty()) return unsupportedTarget();
    WorkSession session;
    if (Status s = session.open(runDir, workdb::WorkDatabase::Dedup); !s) return s;
    if (!session.hasTable(kExactDedupTable)) return notRead(kExactDedupTable);
    DedupOutcome outcome;
    Result<long long> read = session.countRows(kExactDedupTable);
    if (!read) return read.status();
    outcome.rowsRead = read.value();
    // Looked up before the statement runs, because afterwards the file exists either way.
    outcome.addedSheet = fileKindOf(path) == FileKind::Workbook && fileExists(path);
    if (Status s = session.run(statement); !s) return s;
    // This way leaves no result table to count, so the kept rows come from what the statement
    // wrote. With 100 rows read and 80 written, 20 were repeats.
    outcome.rowsKept = session.rowsWritten();
    return outcome;
}

Result<DedupOutcome> removeRepeatsOfField(const std::string& runDir, const std::string& field,
                                          const std::string& path, DedupTarget target,
                                          const std::string& sheet) {
    // TextFile ignores the extension and the sheet name; otherwise the path's extension picks the
    // format, and an unknown one gives an empty statement.
    const std::string exportText = target == DedupTarget::TextFile
                                       ? textExportStatement(kChosenDedupResult, path)
                                       : exportStatement(kChosenDedupResult, path, sheet);
    if (exportText.empty()) return unsupportedTarget();
    WorkSession session;
    // A database that is not found means the same to the user as a missing table, so both get the
    // notRead message. Other failures keep their own text.
    if (Status s = session.open(runDir, workdb::WorkDatabase::Dedup); !s)
        return s.kind() == ErrorKind::NotFound ? notRead(kChosenDedupTable) : s;
    if (!session.hasTable(kChosenDedupTable)) return notRead(kChosenDedupTable);
    DedupOutcome outcome;
    Result<long long> read = session.countRows(kChosenDedupTable);
    if (!read) return read.status();
    outcome.rowsRead = read.value();
    // A text export adds no sheet, even when the path ends like a workbook's.
    outcome.addedSheet = target == DedupTarget::ByExtension &&
                         fileKindOf(path) == FileKind::Workbook && fileExists(path);
    Result<std::vector<std::string>> fields = session.fields(kChosenDedupTable);
    if (!fields) return fields.status();
    // The statements run in the order given and stop at the first failure, so the file is not
    // touched unless the whole result was built.
    for (const std::string& statement :
         chosenDedupStatements(field, identityColumnFor(fields.value())))
        if (Status s = session.run(statement); !s) return s;
    // Here the result is a table of its own, so it can be counted before it is exported.
    Result<long long> kept = session.countRows(kChosenDedupResult);
    if (!kept) return kept.status();
    outcome.rowsKept = kept.value();
    if (Status s = session.run(exportText); !s) return s;
    return outcome;
}

Status copyTableOneForDedup(const std::string& runDir) {
    const std::string from = workdb::databasePath(runDir, workdb::WorkDatabase::Result);
    const std::string to = workdb::databasePath(runDir, workdb::WorkDatabase::Dedup);
    // The engine stores what it holds only in memory first, and lets go of
    // what it holds for the tables being replaced.
    Result<bool> copied = engine::Connection::copyDatabase(from, to);
    if (!copied) return copied.status();
    // Two failures are told apart: a failed Result brings its own message, while a false value
    // only says that the copy was not made.
    if (!*copied)
        return Status::error(ErrorKind::IoError,
                             "复制工作数据库失败。请先读入表一，并确认程序目录可以写入。");
    // The rename works on the copy, so the result database keeps its table one for comparisons.
    // removeRepeatsOfField looks for the new name.
    switch (workdb::renameTable(to, kTableOne, kChosenDedupTable)) {
        case 1:
            return Status::ok();
        case -1:
            return Status::error(ErrorKind::NotFound, "还没有读入表一。请先读入表一后再去重复。");
        default:
            return Status::error(ErrorKind::IoError,
                                 "无法在去重复数据库中准备表一。请清空全部后重新读入表一。");
    }
}

}  // namespace varnel::ops
