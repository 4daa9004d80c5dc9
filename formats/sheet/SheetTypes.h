// The kinds of sheets and the defined names of a workbook, as the .xls and
// .xlsx readers give them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "formats/sheet/Cell.h"

namespace varnel::sheet {

enum class SheetType { Worksheet, MacroSheet, Chart, VisualBasicModule, Other };
enum class SheetVisibility { Visible, Hidden, VeryHidden };

struct NameTarget {
    size_t sheet = 0;  // index into sheets()
    Area area;
};

struct DefinedName {
    std::string name;  // UTF-8; a built-in name by its English name ("Print_Titles")
    int sheet = -1;    // index into sheets() of a sheet-level name; -1 for a workbook-level one
    bool builtIn = false;
    bool hidden = false;
    bool macro = false;  // names a macro or function, not cells
    // The one rectangle of cells the name stands for, when it stands for one.
    std::optional<NameTarget> target;
};

}  // namespace varnel::sheet
