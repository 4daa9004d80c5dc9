/*
 * Screens a result path before a job starts and returns the first obstacle as a Status whose
 * message can go to the user. One check compares the path with the job's sources; the other goes
 * from the extension to the folder, then to a file already there. The two are independent, so a
 * caller needs both: a writable target may still be a source.
 */
#include "operations/Targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/SameFile.h"
#include "common/Text.h"
#include "formats/csv/PathFunctions.h"
#include "operations/Import.h"
#include "operations/Statements.h"

namespace varnel::ops {

Status checkTargetIsNotASource(const std::string& target, const std::vector<std::string>& sources) {
    for (const std::string& source : sources)
        if (sameFile(target, source))
            return Status::error(ErrorKind::Exists,
                                 "结果文件“" + target + "”就是要读入的源文件“" + source +
                                     "”。源文件只读不写：请给结果另选一个文件名。");
    return Status::ok();
}

Status checkTargetWritable(const std::string& target, const TargetRules& rules) {
    const FileKind kind = fileKindOf(target);
    if (kind == FileKind::Unsupported)
        return Status::error(ErrorKind::Invalid,
                             "结果文件只能是 .xls、.xlsx、.csv 或 .txt：“" + target + "”。");
    // With no folder part the result goes to the current directory; stat("") would fail and refuse
    // a plain file name.
    std::string folder = csv::directoryOfPath(target);
    if (folder.empty()) folder = ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Status::error(ErrorKind::NotFound,
                             "结果文件的文件夹“" + folder + "”不存在。请先建立它，或另选位置。");
    // Creating a file in a folder takes search permission as well as write permission, hence both
    // bits.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Status::error(ErrorKind::IoError,
                             "不能在文件夹“" + folder + "”里写文件（没有写权限）。请另选位置。");
    // The folder has passed, so a failed stat is taken as a new file, and the rules for existing
    // files below don't apply.
    if (::stat(target.c_str(), &st) != 0) return Status::ok();
    if (!S_ISREG(st.st_mode))
        return Status::error(ErrorKind::Invalid, "“" + target + "”不是普通文件，不能写入结果。");
    // The mode bits are read directly because access() would let root write to a file of mode
    // 0444.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Status::error(
            ErrorKind::IoError,
            "文件“" + target + "”是只读的，不会被替换或改动。请另选一个结果文件。");
    if (kind == FileKind::Text) {
        if (!rules.replaceText)
            return Status::error(ErrorKind::Exists,
                                 "文件“" + target + "”已经存在。要替换它，请加上 --force。");
        return Status::ok();
    }
    // Only an existing workbook gets this far. If its sheets can't be listed, the target is
    // refused with that error.
    Result<std::vector<std::string>> sheets = listSheets(target);
    if (!sheets) return sheets.status();
    for (const std::string& sheet : sheets.value())
        if (asciiEqualNoCase(sheet, rules.sheet))
            return Status::error(ErrorKind::Exists, "工作簿“" + target + "”里已经有工作表“" +
                                                        sheet + "”，不会被改写。");
    return Status::ok();
}

}  // namespace varnel::ops
