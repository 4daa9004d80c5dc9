/*
 * Loads sheets and text files into tables of a work database and answers questions about them. A
 * sheet import is one statement; a text import first writes a private schema.ini, from which that
 * statement learns the file's columns and delimiter. Both then go through importInto, which drops
 * an old table if asked, runs the statement, counts the rows and removes a table that stayed
 * empty. The functions that read or fill a table open a WorkSession of their own, so calls share
 * no connection. The worksheet listings read the workbook directly and touch no work database.
 */
#include "operations/Import.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/Connection.h"
#include "engine/ConnectionString.h"
#include "engine/Dialect.h"
#include "engine/Recordset.h"
#include "engine/Values.h"
#include "engine/excel/Catalogue.h"
#include "engine/excel/WorkbookFormat.h"
#include "formats/csv/PathFunctions.h"
#include "formats/csv/SchemaIni.h"
#include "formats/csv/TextDecoder.h"
#include "formats/xls/SheetReader.h"
#include "formats/xlsx/SheetReader.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"
#include "workdb/Compaction.h"

namespace varnel::ops {
namespace {

// ADO's variable-length text types: adVarChar, adLongVarChar, adVarWChar and adLongVarWChar. The
// fixed-length adChar and adWChar do not count as text here.
bool isTextType(int adoType) {
    return adoType == 200 || adoType == 201 || adoType == 202 || adoType == 203;
}

// Cuts the last character of a UTF-8 text, however many bytes it takes.
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last character.
    // "ab表" has 5 bytes: end goes 4, 3, 2 and "ab" remains. "Sheet1$" just loses its last byte.
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Runs an import statement into `table` of an open session and counts what
// arrived.
Result<long long> importInto(WorkSession& session, const std::string& table,
                             const std::string& statement, Existing existing,
                             const std::string& emptyMessage) {
    // With Existing::Fail nothing is dropped, so it is the statement itself that fails on a table
    // already there.
    if (existing == Existing::Replace)
        if (Status s = session.dropIfPresent(table); !s) return s;
    if (Status s = session.run(statement); !s) return s;
    Result<long long> rows = session.countRows(table);
    // A failed count skips this branch and is returned below as it is, with the table left in
    // place.
    if (rows && rows.value() == 0) {
        // The statement has made the table although no row came. Left there, it would make the
        // next import with Existing::Fail stop. The caller is told about the empty source,
        // whatever the drop gives.
        session.dropIfPresent(table);
        return Status::error(ErrorKind::Invalid, emptyMessage);
    }
    return rows;
}

// Collects the first row's values as text.
class FirstRow : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        // Further rows are accepted and ignored, so a statement that gives more than one row still
        // succeeds.
        if (seen) return Status::ok();
        seen = true;
        // A null becomes "" instead of being left out, so texts has one entry per field and
        // positions match the field list.
        for (const engine::Value& v : values)
            texts.push_back(v.isNull() ? std::string() : engine::storedText(v));
        return Status::ok();
    }
    bool seen = false;
    std::vector<std::string> texts;
};

}  // namespace

std::vector<std::string> sheetEntries(const std::vector<std::string>& catalogue) {
    std::vector<std::string> entries;
    for (const std::string& name : catalogue) {
        // Compared exactly, case included: "Sheet1$_" is not skipped and is listed as "Sheet1$".
        if (name == "sheet1$_" || name == "sheet1$Print_Titles") continue;
        entries.push_back(withoutLastCharacter(name));
    }
    return entries;
}

Result<std::vector<std::string>> listSheets(const std::string& path) {
    Result<std::vector<std::string>> catalogue = engine::excel::listCatalogue(path);
    if (!catalogue) return catalogue.status();
    return sheetEntries(catalogue.value());
}

namespace {

// Serves both workbook formats, which describe their sheets with the same xls types. Any
// visibility other than Visible counts as hidden.
template <typename Book>
std::vector<WorksheetEntry> worksheetsOf(const Book& book) {
    std::vector<WorksheetEntry> entries;
    for (const auto& sheet : book.sheets())
        if (sheet.type == xls::SheetType::Worksheet)
            entries.push_back({sheet.name, sheet.visibility != xls::SheetVisibility::Visible});
    return entries;
}

// Book and Reader must be of the same format. The name is turned into an index first, so an
// unknown sheet gives NotFound before a reader is opened; a sheet without a used range gives 0.
template <typename Book, typename Reader>
Result<long long> rowsOf(Book& book, const std::string& name) {
    const std::optional<size_t> index = book.findSheet(name);
    if (!index)
        return Status::error(ErrorKind::NotFound,
                             "工作簿“" + book.path() + "”里没有工作表“" + name + "”。");
    auto reader = Reader::open(book, *index);
    if (!reader) return reader.status();
    const auto& used = reader.value()->usedRange();
    return used ? static_cast<long long>(used->rowCount()) : 0LL;
}

}  // namespace

Result<std::vector<WorksheetEntry>> listWorksheets(const std::string& path) {
    // Whatever is not Xlsx goes to the xls reader, whose error is then the one reported.
    if (engine::excel::workbookFormatOf(path) == engine::excel::WorkbookFormat::Xlsx) {
        auto book = xlsx::Workbook::open(path);
        if (!book) return book.status();
        return worksheetsOf(*book.value());
    }
    auto book = xls::Workbook::open(path);
    if (!book) return book.status();
    return worksheetsOf(*book.value());
}

Result<long long> worksheetRows(const std::string& path, const std::string& name) {
    if (engine::excel::workbookFormatOf(path) == engine::excel::WorkbookFormat::Xlsx) {
        auto book = xlsx::Workbook::open(path);
        if (!book) return book.status();
        return rowsOf<xlsx::Workbook, xlsx::SheetReader>(*book.value(), name);
    }
    auto book = xls::Workbook::open(path);
    if (!book) return book.status();
    return rowsOf<xls::Workbook, xls::SheetReader>(*book.value(), name);
}

// HDR=NO makes the first row data, and IMEX=1 asks for columns of mixed kinds as text. A title
// above the numbers 12 and 15 thus makes a text column, while the numbers alone make a numeric
// one.
HeaderRow checkHeaderRow(const std::string& workbookPath, const std::string& sheet) {
    engine::Connection connection;
    connection.open(
        "provider=microsoft.jet.oledb.4.0;extended properties='Excel 8.0;HDR=NO;IMEX=1;';data "
        "source=" +
        engine::ConnectionString::quote(workbookPath));
    engine::Recordset records;
    // The result of opening is not looked at above; a connection that failed shows here, when the
    // recordset cannot attach to it.
    if (!records.attach(connection)) return HeaderRow::NotConnected;
    // A sheet that cannot be opened has no columns, which the check treats
    // like a column that is not text.
    records.open(engine::bracketName(sheet + "$"));
    const int count = records.fieldCount();
    // Starts false when there are no columns, so an unopened sheet never passes as AllText. The
    // loop stops at the first column that is not text.
    bool allText = count > 0;
    for (int i = 0; i < count && allText; ++i) allText = isTextType(records.fieldType(i));
    return allText ? HeaderRow::AllText : HeaderRow::NotAllText;
}

Result<long long> importSheet(const std::string& runDir, workdb::WorkDatabase which,
                              const std::string& table, const std::string& workbookPath,
                              const std::string& sheet, Existing existing, bool titleRow) {
    WorkSession session;
    if (Status s = session.open(runDir, which, WhenMissing::Create); !s) return s;
    return importInto(
        session, table, sheetImportStatement(table, workbookPath, sheet, titleRow), existing,
        "工作表“" + sheet + "”是空的（没有任何单元格），没有读入。请选择有数据的工作表。");
}

// The closing slash is part of the result: "schema.ini" is appended to it directly. For "/run" and
// 表一 it gives "/run/.varnel-schema/表一/".
std::string runDirectorySchemaFolder(const std::string& runDir, const std::string& table) {
    return runDir + "/.varnel-schema/" + table + "/";
}

namespace {

// The Format line of a description for `delimiter`.
std::string formatLine(char delimiter) {
    if (delimiter == ',') return "Format=CSVDelimited";
    if (delimiter == '\t') return "Format=TabDelimited";
    return std::string("Format=Delimited(") + delimiter + ")";
}

// Writes the description of `file` into `folder`/schema.ini, a folder of the
// run directory that holds nothing else.
Status describeTextFile(const std::string& folder, const std::string& file, std::string_view count,
                        bool titleLine, char delimiter) {
    // Options of an external table are split at ';', so a folder holding one
    // cannot be named there.
    if (folder.find(';') != std::string::npos)
        return Status::error(ErrorKind::Invalid, csv::kSchemaIniWriteFailedMessage);
    // With an error_code a folder that cannot be made does not throw, and one already there is no
    // error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (Status s = csv::writeSchemaIniSection(folder, file, count, titleLine); !s) return s;
    if (delimiter == ',') return Status::ok();
    // The section says CSVDelimited; another delimiter replaces that line.
    const std::string path = folder + "schema.ini";
    // Read and written in binary, so the line ends of the section stay as they are.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string csvLine = formatLine(',');
    // Without the line to replace, the file would be split at commas, so its absence is an error.
    // For ';' the line becomes "Format=Delimited(;)".
    const size_t at = text.find(csvLine);
    if (at == std::string::npos)
        return Status::error(ErrorKind::Internal, csv::kSchemaIniWriteFailedMessage);
    text.replace(at, csvLine.size(), formatLine(delimiter));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the last bytes, so the stream is tested after it; a full disk may show only
    // then.
    out.close();
    if (!out) return Status::error(ErrorKind::IoError, csv::kSchemaIniWriteFailedMessage);
    return Status::ok();
}

}  // namespace

TextImport importTextFile(const std::string& runDir, const std::string& table,
                          const std::string& textPath, std::string_view columnCountText,
                          const TextImportOptions& options) {
    TextImport outcome;
    const std::string file = csv::fileNameOfPath(textPath);
    // With a title line the given count is dropped for "0", which means the columns the file has.
    const std::string_view count = options.titleLine ? std::string_view("0") : columnCountText;
    const std::string schemaFolder = runDirectorySchemaFolder(runDir, table);
    outcome.description =
        describeTextFile(schemaFolder, file, count, options.titleLine, options.delimiter);
    if (!outcome.description) {
        // The failure is copied to import, so a caller that looks at import alone sees it too. No
        // session has been opened and no table touched.
        outcome.import = outcome.description;
        return outcome;
    }
    outcome.describedInRunDirectory = true;
    WorkSession session;
    outcome.import = session.open(runDir, options.database, WhenMissing::Create);
    if (!outcome.import) return outcome;
    Result<long long> rows = importInto(
        session, table, textImportStatement(table, textPath, schemaFolder), options.existing,
        "文件“" + file + "”是空的（没有任何数据行），没有读入。请选择有数据的文件。");
    outcome.import = rows.status();
    if (!rows) return outcome;
    outcome.rows = rows.value();
    // The import has succeeded by now. If the encoding cannot be determined, the name stays empty
    // and the import still counts as done.
    if (options.nameEncoding)
        if (Result<csv::EncodingChoice> e = csv::chooseEncoding(textPath, csv::CharacterSet::Ansi))
            outcome.encoding = csv::encodingName(e->encoding);
    return outcome;
}

Result<std::vector<std::string>> listFields(const std::string& runDir, workdb::WorkDatabase which,
                                            const std::string& table) {
    WorkSession session;
    if (Status s = session.open(runDir, which); !s) return s;
    return session.fields(table);
}

Result<std::vector<std::string>> firstRowValues(const std::string& runDir,
                                                workdb::WorkDatabase which,
                                                const std::string& table) {
    WorkSession session;
    if (Status s = session.open(runDir, which); !s) return s;
    // A table without rows leaves the sink untouched, and the caller gets an empty list, not a
    // list of empty texts.
    FirstRow sink;
    if (Status s = session.run(firstRowStatement(table), &sink); !s) return s;
    return sink.texts;
}

Result<long long> tableRows(const std::string& runDir, workdb::WorkDatabase which,
                            const std::string& table) {
    WorkSession session;
    if (Status s = session.open(runDir, which); !s) return s;
    return session.countRows(table);
}

int compactWorkDatabase(const std::string& runDir, workdb::WorkDatabase which) {
    return workdb::compactDatabase(workdb::databasePath(runDir, which));
}

}  // namespace varnel::ops
