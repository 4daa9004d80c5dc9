// Drivers for external tables.
//
// A statement may name a table that lives outside the work database:
//   [Excel 8.0;HDR=NO;IMEX=1;DATABASE=/path/book.xls].[Sheet1$]
//   [Text;FMT=Delimited;DATABASE=/path/dir/].[name.csv]
// The part before the first ';' picks the driver ("Excel 8.0", "Text";
// matched case-insensitively); the other `key=value` parts are its options.
// A driver opens such a table as a source (column names and types, then a
// stream of rows) or creates it as a target (a sink of rows). Rows move one at
// a time, so memory stays bounded whatever the table's size.
//
// Drivers know nothing of SQL and of the work database; the engine turns
// rows into table rows and back.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

namespace varnel::csv {
class CsvRecord;
}

namespace varnel::engine {

// The type of a column, as the record set reports it and as the writers use
// it to choose the kind of cell they write.
enum class ColumnType {
    Text,     // ADO 202
    Number,   // ADO 5 (double)
    Date,     // ADO 7
    Boolean,  // ADO 11
    Integer,  // ADO 3 (the identity column)
};

struct Column {
    std::string name;  // UTF-8
    ColumnType type = ColumnType::Text;
};

// One value of a row.
struct Value {
    enum class Kind { Null, Text, Number, Date, Boolean };
    Kind kind = Kind::Null;
    // Text: the text (UTF-8). Date: "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
    std::string text;
    // Number: the value. Boolean: 0 or 1.
    double number = 0;

    static Value null() { return {}; }
    static Value ofText(std::string t) { return {Kind::Text, std::move(t), 0}; }
    static Value ofNumber(double n) { return {Kind::Number, {}, n}; }
    static Value ofDate(std::string t) { return {Kind::Date, std::move(t), 0}; }
    static Value ofBoolean(bool b) { return {Kind::Boolean, {}, b ? 1.0 : 0.0}; }
    bool isNull() const { return kind == Kind::Null; }
};

// Where an external table is: driver name, options and the table's name.
struct ExternalTable {
    std::string driver;  // "Excel 8.0", "Text", as written
    std::map<std::string, std::string>
        options;        // keys upper-cased: "HDR", "IMEX", "DATABASE", "FMT"
    std::string table;  // "Sheet1$", "name.csv"; brackets removed, "]]" -> "]"

    // The option's value, or `fallback` when it is absent.
    std::string option(const std::string& upperKey, const std::string& fallback = {}) const {
        auto it = options.find(upperKey);
        return it == options.end() ? fallback : it->second;
    }
};

// A row of texts (nullopt: NULL) as values, each a text of its own.
void valuesOfTexts(const std::vector<std::optional<std::string_view>>& texts,
                   std::vector<Value>& values);

class SourceTable {
  public:
    virtual ~SourceTable() = default;
    virtual const std::vector<Column>& columns() const = 0;
    // Fills `row` with the next record (exactly columns().size() values).
    // Returns true with a row, false at the end; a read error is a failed
    // Result whose message names the file and the problem.
    virtual Result<bool> next(std::vector<Value>& row) = 0;
    // A source whose columns are all text may give its records as read
    // instead (formats/csv/CsvRecord.h): field i is column i's value, an
    // empty field or one past the record's end NULL, fields past the last
    // column ignored; no value is made of any cell. Only asked of a source
    // that givesRecords(); the two ways of reading are not mixed.
    virtual bool givesRecords() const { return false; }
    virtual Result<bool> nextRecord(csv::CsvRecord& record);
};

class TargetTable {
  public:
    virtual ~TargetTable() = default;
    virtual Status write(const std::vector<Value>& row) = 0;
    // A row of texts (nullopt: NULL) into a table whose columns are all
    // text: the same as write() with those values, which a target that
    // writes texts as they are takes without their being copied first.
    virtual Status writeTexts(const std::vector<std::optional<std::string_view>>& row);
    // Makes the written table visible (renames the temporary file into place).
    virtual Status finish() = 0;
    // Throws away everything written; the destination stays as it was.
    // Also what the destructor does when finish() was not called.
    virtual void abort() = 0;

  private:
    std::vector<Value> values_;  // writeTexts' row, for targets that take values
};

class Driver {
  public:
    virtual ~Driver() = default;
    virtual Result<std::unique_ptr<SourceTable>> openSource(const ExternalTable& where) = 0;
    // Fails, writing nothing, when the target cannot be made. A workbook
    // refuses a sheet name it already has; a text file that exists is
    // replaced, but only once the new one is complete (finish()).
    virtual Result<std::unique_ptr<TargetTable>> createTarget(
        const ExternalTable& where, const std::vector<Column>& columns) = 0;
    // The file `where` lives in (a workbook, a text file): the engine never
    // lets a statement write into a file it reads. By default the DATABASE
    // option; empty when the table is in no file.
    virtual std::string fileOf(const ExternalTable& where) const {
        return where.option("DATABASE");
    }
};

// The drivers known to the engine, by name (case-insensitive). The program
// registers the Excel and Text drivers at start; tests register their own.
class DriverRegistry {
  public:
    static DriverRegistry& instance();
    void add(const std::string& name, std::shared_ptr<Driver> driver);
    void remove(const std::string& name);
    std::shared_ptr<Driver> find(const std::string& name) const;

  private:
    std::map<std::string, std::shared_ptr<Driver>> drivers_;  // key: lower-cased name
};

}  // namespace varnel::engine
