// ExcelDriver: the engine's driver for tables in Excel 97-2003 workbooks.
//
// Source [Excel 8.0;HDR=NO;IMEX=1;DATABASE=/path/book.xls].[Sheet1$]: the
// table is the sheet's used range, from its first to its last row and column
// holding a value (blank rows inside included), or the area of a defined
// name or range address (Catalogue.h). Its columns are F1..Fn from the left;
// with HDR=YES (the default) the first row gives their names instead and is
// not a record. Each column's type comes from the first 8 records: all
// numbers -> number, all dates -> date, all booleans -> boolean, anything
// else (text, mixed, or all empty) -> text. No value is lost: a later value
// that does not fit its column's type comes as what it is (the engine keeps
// it as text). IMEX is accepted; mixed columns are text either way. Rows
// stream from the file; memory holds the first 8 records and one row.
//
// Target [Excel 8.0;DATABASE=/path/book.xls].[name]: a sheet `name` with a
// header row of field names, then one row per record, is added to the
// workbook (created when missing). Text columns get text cells, number and
// identity columns numbers, date columns dates (yyyy-mm-dd), boolean columns
// TRUE/FALSE; NULL stays empty. Refused, writing nothing: a sheet of that
// name already there, a name Excel cannot take, more than 65,535 records,
// more than 256 columns, an encrypted or protected workbook, a file that is
// not a workbook.
//
// [Excel 12.0 Xml;HDR=...;IMEX=...;DATABASE=/path/book.xlsx] names the same
// driver, for .xlsx workbooks; the rules are the same. Either name reads the
// workbook by what the file holds (a zip package is .xlsx, an OLE2 compound
// file .xls), not by its extension; a target that does not exist yet is an
// .xlsx workbook when its name ends in .xlsx (any case), else .xls
// (WorkbookFormat.h); a new workbook named .xlsm is refused (it would be no
// macro workbook). An .xlsx sheet takes 1,048,575 records and 16,384
// columns.
#pragma once

#include <memory>
#include <vector>

#include "engine/Driver.h"

namespace varnel::engine {

class ExcelDriver : public Driver {
  public:
    Result<std::unique_ptr<SourceTable>> openSource(const ExternalTable& where) override;
    Result<std::unique_ptr<TargetTable>> createTarget(const ExternalTable& where,
                                                      const std::vector<Column>& columns) override;
};

// Registers an ExcelDriver under the names "Excel 8.0" and "Excel 12.0 Xml"
// with DriverRegistry::instance().
void registerExcelDriver();

namespace excel {
// The most records an exported sheet takes (the header row comes on top).
constexpr uint32_t kMaxRecords = 65535;
// The same for an .xlsx sheet.
constexpr uint32_t kMaxXlsxRecords = 1048575;
// How many records decide a column's type.
constexpr size_t kTypeGuessRecords = 8;
}  // namespace excel

}  // namespace varnel::engine
