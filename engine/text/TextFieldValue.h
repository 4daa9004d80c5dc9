// TextFieldValue: the value of one field of a text file in a column of a
// declared type.
//
// A text file holds only text; schema.ini may declare a column a number, a
// date or a boolean. A field that reads as such becomes a value of that kind;
// a field that does not (a note in a number column) stays text, so nothing is
// lost to a declared type. An empty field is NULL whatever the type.
#pragma once

#include <string_view>

#include "engine/Driver.h"

namespace varnel::engine {

// Sets `value` (reusing its text's storage) from `field` for a column of `type`.
void setValueOfField(std::string_view field, bool isNull, ColumnType type, Value& value);

}  // namespace varnel::engine
