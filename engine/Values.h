// How values and column types are stored in a work database.
//
// Every stored value is text except the identity column's integers:
//   number  -> its shortest exact decimal text in fixed notation ("123", "0.1",
//              "1234567.891"), so a number key equals the same number typed as text;
//   date    -> "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss";
//   boolean -> "TRUE" / "FALSE";
//   empty   -> NULL.
// A column's declared type carries its logical type (declaredType()), and
// every column except the identity one compares with the Varnel collation
// (Collation.h): letters without regard to case, trailing blanks ignored.
#pragma once

#include <string>
#include <string_view>

#include "engine/Driver.h"

namespace varnel::engine {

// "123", "-0.5", "1234567.891"; NaN and infinities give "".
std::string formatNumber(double value);

// The declared type written for a column of `type` (without the collation):
// "TEXT", "DOUBLE TEXT", "DATE TEXT", "BOOLEAN TEXT", "INTEGER".
const char* declaredType(ColumnType type);
// The logical type of a declared type, ours or a Jet type name written in a
// CREATE TABLE (text, varchar, double, long, datetime, bit, counter ...).
ColumnType columnTypeOfDeclared(std::string_view declared);

// The stored text of a value (see above); `isNull` set for Null.
std::string storedText(const Value& value, bool* isNull = nullptr);
// A stored text read back as a value of a column of `type`. Text that does
// not fit the type (a later value of a number column that is not a number)
// comes back as Text.
Value valueOfStored(std::string_view text, ColumnType type);

}  // namespace varnel::engine
