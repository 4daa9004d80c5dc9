// SchemaIni: the schema.ini file that describes the text files of one folder.
//
// schema.ini is an INI file beside the text files. Each section is named after
// one file ("[a.csv]") and says how to read it:
//   ColNameHeader=False        whether the first line holds column names (default True)
//   CharacterSet=ANSI          ANSI, 936, 65001, UTF-8, UNICODE or 1200
//   Format=CSVDelimited        CSVDelimited, TabDelimited or Delimited(x)
//   Col1=F1 text               column number, name (quoted when it has blanks), type
// Section names match file names exactly (file names on Linux are
// case-sensitive); keys match case-insensitively.
//
// The import writes a section for the file it reads (writeSchemaIniSection);
// sections for other files in the same folder are kept, in their order, so two
// files of one folder can be imported one after the other. The file is written
// atomically and in UTF-8 (a file found in GBK is converted, every section
// keeping its meaning). Nothing here reads the text files themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "formats/csv/TextDecoder.h"

namespace varnel::csv {

// The message shown when schema.ini cannot be written. The import still goes
// on and reads the file with whatever description the folder already holds.
extern const char* const kSchemaIniWriteFailedMessage;

// The most columns a description may declare: more than a table can hold, and
// small enough that a mistyped count cannot fill the disk with column lines.
constexpr int kMaxDeclaredColumns = 2000;

// The column count typed by the user, as an integer: leading blanks, an
// optional sign and the digits that follow; text without leading digits is 0.
// Values beyond the int range saturate.
int columnCountFromText(std::string_view text);

// The lines of the import's section for `fileName`, each ended by CRLF:
// the section header, ColNameHeader=False, CharacterSet=ANSI,
// Format=CSVDelimited, then "ColN=FN text" for N = 1 .. count (none when the
// count is 0 or less). With `titleLine` the section says ColNameHeader=True:
// the file's first line holds the column names.
std::string schemaIniSectionText(std::string_view fileName, int columnCount,
                                 bool titleLine = false);

// Writes `directory` + "schema.ini" with the import's section for `fileName`
// and `columnCountText`, replacing that file's old section in place (or adding
// it at the end) and keeping every other section. `directory` is "" or ends in
// '/'. On failure nothing changes on disk and the Status carries
// kSchemaIniWriteFailedMessage (or, for a count above kMaxDeclaredColumns, a
// message saying so).
Status writeSchemaIniSection(const std::string& directory, const std::string& fileName,
                             std::string_view columnCountText, bool titleLine = false);

struct SchemaIniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // key, value; in file order
    // Where it was read from, for messages: the schema.ini file and the line
    // of each entry (empty when the section was made in memory).
    std::string path;
    std::vector<int> lines;

    // The value of the last entry with this key (case-insensitive), blanks trimmed.
    std::optional<std::string> value(std::string_view key) const;
};

// The sections of `directory` + "schema.ini". A folder without the file gives
// no sections; a file that cannot be read or is not text is an error naming it.
Result<std::vector<SchemaIniSection>> readSchemaIni(const std::string& directory);

// The type a description gives a column.
enum class DeclaredType { Text, Number, Date, Boolean };

struct DeclaredColumn {
    std::string name;
    DeclaredType type = DeclaredType::Text;
    std::string typeWord;  // the type as written ("Long", "" when none)
};

// How to read one text file, as its section describes it.
struct TextFileFormat {
    bool headerRow = true;
    char delimiter = ',';
    CharacterSet characterSet = CharacterSet::Ansi;
    std::vector<DeclaredColumn> columns;  // empty: taken from the file's first line
};

// Reads a `Format` value (CSVDelimited, TabDelimited, Delimited(x)) into a
// delimiter; `fileName` is named in the error.
Result<char> delimiterOfFormat(std::string_view format, const std::string& fileName);

// Interprets `section` (nullptr: the folder has no section for the file, so
// the defaults hold: header row, commas, ANSI, columns from the header).
Result<TextFileFormat> describeTextFile(const SchemaIniSection* section,
                                        const std::string& fileName);

}  // namespace varnel::csv
