// The three comparisons of a comparison page and the export of their result.
//
// Each button first indexes the two key columns, then runs its comparison
// statement into a result table of the result database and writes that table
// to the file the user names: an .xls workbook (a new sheet named after the
// result table) or a .csv / .txt text file. The user is told what happened:
// the completion texts appear only once the file really was written.
#pragma once

#include <string>

#include "pages/PageContext.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {

enum class ComparisonKind {
    Intersection,        // 表一表二共有数: row pairs with equal keys
    TableOneDifference,  // 表一中不含表二数: rows of 表一 whose key 表二 lacks
    TableTwoDifference,  // 表二中不含表一数: rows of 表二 whose key 表一 lacks
};

// The name of the result table a comparison makes.
const char* resultTableOf(ComparisonKind kind);

// The comparison statement for a column list and the two keys.
std::string comparisonStatement(ComparisonKind kind, const std::string& columnList,
                                const std::string& keyOne, const std::string& keyTwo);

// The export statement for a result file, or "" when the path's extension
// (matched without regard to case) is none of xls, csv, txt.
std::string exportStatement(const std::string& resultPath, ComparisonKind kind);

// Checks that both keys are chosen (telling the user when not) and indexes
// the key columns of 表一 and 表二. False when a key is missing.
bool createKeyIndexes(PageContext& page, const SelectionControls& controls);

// One comparison, from the save dialog to the closing message.
void runComparison(PageContext& page, const SelectionControls& controls, const char* saveDialog,
                   ComparisonKind kind);

// The handler of a comparison button: the key index step, then the comparison.
void compareButton(PageContext& page, const SelectionControls& controls, const char* saveDialog,
                   ComparisonKind kind);

}  // namespace varnel::pages
