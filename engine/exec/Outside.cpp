/*
 * Looks up drivers by name, opens outside tables through them, and builds the errors that refuse
 * an unsuitable source or target. Of the lookups here, only findDriver turns an unknown driver
 * name into an error, and openExternal passes that error on. The target check and the column-count
 * message ask the registry themselves and carry on without a driver.
 */
#include "engine/exec/Outside.h"

#include "common/SameFile.h"

namespace varnel::engine {

Result<std::shared_ptr<Driver>> findDriver(const std::string& name) {
    auto driver = DriverRegistry::instance().find(name);
    if (!driver)
        return Status::error(
            ErrorKind::Unsupported,
            "找不到“" + name + "”驱动，无法读写这种外部表。可用的有 Excel 8.0 和 Text。");
    return driver;
}

Result<std::unique_ptr<SourceTable>> openExternal(const ExternalTable& where) {
    auto driver = findDriver(where.driver);
    if (!driver) return driver.status();
    return (*driver)->openSource(where);
}

Status targetIsNoSource(const sql::Plan& plan, const std::string& workDatabase) {
    auto driver = DriverRegistry::instance().find(plan.externalTarget.driver);
    if (!driver) return Status::ok();  // reported when the target is made
    const std::string target = driver->fileOf(plan.externalTarget);
    // The work database is compared first, so it counts as a clash even when the statement reads
    // no outside source.
    bool clash = sameFile(target, workDatabase);
    for (const auto& src : plan.sources) {
        // A source whose driver is unknown has no file to compare and is passed over; openExternal
        // reports it when the source is opened.
        auto sourceDriver = DriverRegistry::instance().find(src.table.driver);
        if (sourceDriver && sameFile(target, sourceDriver->fileOf(src.table))) clash = true;
    }
    if (!clash) return Status::ok();
    return Status::error(ErrorKind::Invalid,
                         "不能把结果写入“" + target +
                             "”：这条语句正在读取这个文件，写入会改动源数据。请另选一个文件名。");
}

Status tooManyColumns(const ExternalTable& where, std::size_t count) {
    auto driver = DriverRegistry::instance().find(where.driver);
    // With no driver, or a driver that gives no file, `file` stays empty and the message names the
    // table alone.
    std::string file = driver ? driver->fileOf(where) : std::string();
    std::string what =
        file.empty() ? "外部表“" + where.table + "”" : "“" + file + "”中的表“" + where.table + "”";
    return Status::error(ErrorKind::Invalid,
                         what + "有 " + std::to_string(count) +
                             " 列，超过了工作数据库一个表最多 2000 列的上限，无法读入。"
                             "请减少列数后再读入。");
}

Status noColumns(const ExternalTable& where) {
    return Status::error(ErrorKind::Invalid,
                         "外部表“" + where.table + "”没有任何列，无法读入。请检查文件内容。");
}

}  // namespace varnel::engine
