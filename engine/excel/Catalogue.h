// The catalogue of a workbook: the table names the Excel driver knows it by.
//
// They are: each worksheet's name with "$"
// appended ("Sheet1$"), in the workbook's tab order, then the defined names
// in the order the workbook stores them: a workbook-level name as it is
// ("Data"), a sheet-level name after its sheet's catalogue name
// ("Sheet1$Data"), built-in names by their English names
// ("Sheet1$Print_Titles", "Sheet1$_FilterDatabase"). Only names that stand
// for cells are listed (not constants, formulas or macros). Chart, macro
// and module sheets are not tables and are not listed; hidden sheets are.
//
// The same names open tables through the driver (findTable), compared
// without regard to case; "Sheet1$A1:C10" opens a range of a sheet too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/xls/Cell.h"
#include "formats/xls/Workbook.h"
#include "formats/xlsx/Workbook.h"

namespace varnel::engine::excel {

// The catalogue names of the workbook at `path`, an .xls or an .xlsx workbook
// (told apart by its content, WorkbookFormat.h). A file that cannot be read
// is a failed Result whose message names the file and the problem.
Result<std::vector<std::string>> listCatalogue(const std::string& path);

// The catalogue names of an open workbook.
std::vector<std::string> catalogueOf(const xls::Workbook& book);
std::vector<std::string> catalogueOf(const xlsx::Workbook& book);

// What a table name stands for: a whole sheet (its used range), or an area of
// a sheet (a defined name or a range address).
struct TableLocation {
    size_t sheet = 0;
    std::optional<xls::Area> area;  // nothing: the sheet's used range
};

// The table `name` of the workbook; NotFound (message naming the workbook
// and the table) when it has none of that name.
Result<TableLocation> findTable(const xls::Workbook& book, const std::string& name);
Result<TableLocation> findTable(const xlsx::Workbook& book, const std::string& name);

}  // namespace varnel::engine::excel
