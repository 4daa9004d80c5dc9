// The three comparison buttons of a comparison page.
//
// Each button first indexes the two key columns, then runs its comparison
// into a result table of the result database and writes that table to the
// file the user names: an .xls workbook (a new sheet named after the result
// table) or a .csv / .txt text file. The user is told what happened: the
// completion texts appear only once the file really was written.
#pragma once

#include "operations/Statements.h"
#include "pages/PageContext.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {

using ops::ComparisonKind;

// Checks that both keys are chosen (telling the user when not) and indexes
// the key column the comparison `kind` looks rows up by. False when a key is
// missing.
bool createKeyIndexes(PageContext& page, const SelectionControls& controls, ComparisonKind kind);

// The files the two tables were read from: a result is never written into
// one of them.
struct ComparedFiles {
    std::string tableOne, tableTwo;
};

// The message that refuses `target`, one of the files being compared or
// cleaned (`what`: "正在对比的表一"), as the result's file; `again` says what
// to do ("请重新对比").
std::string sourceTargetMessage(const std::string& target, const std::string& what,
                                const std::string& again);

// One comparison, from the save dialog to the closing message.
void runComparison(PageContext& page, const SelectionControls& controls, const char* saveDialog,
                   ComparisonKind kind, const ComparedFiles& sources);

// The handler of a comparison button: the key index step, then the comparison.
void compareButton(PageContext& page, const SelectionControls& controls, const char* saveDialog,
                   ComparisonKind kind, const ComparedFiles& sources);

}  // namespace varnel::pages
