// The one text comparison of the work databases, registered on every
// connection as the collation "VARNEL" and named by every column except the
// identity one, so that =, IN, DISTINCT, GROUP BY and indexes all use it.
//
// Letters compare without regard to case (ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and full-width Latin letters), trailing U+0020 blanks are
// ignored, leading blanks count; otherwise code point order (UTF-8 byte order).
// A total order: a == b exactly when their folded, right-trimmed texts match.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace varnel::engine {

inline constexpr const char* kCollationName = "VARNEL";

// <0, 0, >0 as a is before, equal to or after b.
int compareText(std::string_view a, std::string_view b);

// A text that two values share exactly when they compare equal: the folded
// code points of the right-trimmed text. For grouping values in memory the
// way the work databases group them.
std::string collationKey(std::string_view text);
// The same into `key` (its old content replaced), reusing its memory.
void collationKeyInto(std::string_view text, std::string& key);

// Registers the collation on `db`; SQLite's result code.
int registerCollation(sqlite3* db);

}  // namespace varnel::engine
