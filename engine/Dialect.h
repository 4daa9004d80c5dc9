// The Jet SQL dialect that Connection::execute accepts, and helpers to write
// statements that cannot be changed by the values spliced into them.
//
// Accepted (keywords in any case, any spacing):
//   SELECT [DISTINCT] list INTO target FROM ...     make-table query; fails,
//                                                   creating nothing, when the target exists
//   SELECT [DISTINCT] list FROM ...                 plain query (rows for the console)
//   CREATE TABLE t (c type, ...)    CREATE [UNIQUE] INDEX i ON t (c, ...)
//   ALTER TABLE t ADD [COLUMN] c type | c int identity(seed, step)
//   ALTER TABLE t DROP [COLUMN] c       ALTER TABLE t RENAME TO n
//   INSERT INTO t [(c, ...)] VALUES (...) | SELECT ...
//   DROP TABLE t     DROP INDEX i [ON t]
// Names: [name] with "]]" for "]", bare names (CJK included); columns as
// t.c or [t]![c]. Strings in '...' or "...". External tables, as source or
// make-table target:
//   [Excel 8.0;HDR=NO;IMEX=1;DATABASE=/path/a.xls].[Sheet1$]
//   [Text;FMT=Delimited;DATABASE=/dir/].name.csv   or   .[name.csv]
// The part before the first ';' names the driver (Driver.h); DATABASE= takes
// the rest of the brackets, so a path may hold ';'.
// Anything else (LIKE with Jet wildcards, &, #dates#, TOP, IIF, several
// statements ...) is refused with a message, never mistranslated.
#pragma once

#include <string>
#include <string_view>

#include "engine/Driver.h"

namespace varnel::engine {

// "[" + name with every "]" doubled + "]": a table, column or file name that
// stays one name whatever it holds.
std::string bracketName(std::string_view name);

// The text naming an external table, safe for any path or name:
//   [Text;DATABASE=/out/].[r.csv]    [Excel 8.0;HDR=NO;DATABASE=/a.xls].[Sheet1$]
// Options are written in the map's order, DATABASE last.
std::string externalTableText(const ExternalTable& table);

}  // namespace varnel::engine
