// TextDriver: the engine's driver for tables kept in delimited text files.
//
// An external table [Text;FMT=Delimited;DATABASE=/dir/].[name.csv] is the file
// /dir/name.csv. As a source it is described by the section for "name.csv" in
// /dir/schema.ini (header line or not, character set, delimiter, columns and
// their types); without such a section the first line gives the column names,
// every column is text, and FMT may give the delimiter. A line with fewer
// fields than columns gets NULLs, fields beyond the last column are ignored,
// and when the section declares no columns the first line's fields decide how
// many there are. Rows stream from the file; nothing holds the whole table.
//
// As a target the file is written by CsvWriter: UTF-8 with a byte-order mark,
// a header of field names, CRLF, numbers as their shortest exact text. An
// existing file of that name is replaced, but only once the new one is
// complete; the save dialog has asked the user before. Nothing is left behind
// when the write fails or is aborted.
//
// Errors are Chinese messages naming the file (see formats/csv).
#pragma once

#include <memory>
#include <vector>

#include "engine/Driver.h"

namespace varnel::engine {

class TextDriver : public Driver {
  public:
    Result<std::unique_ptr<SourceTable>> openSource(const ExternalTable& where) override;
    Result<std::unique_ptr<TargetTable>> createTarget(const ExternalTable& where,
                                                      const std::vector<Column>& columns) override;
    // DATABASE names the folder; the file is the table's name in it.
    std::string fileOf(const ExternalTable& where) const override;
};

// Registers a TextDriver under the name "Text" with DriverRegistry::instance().
void registerTextDriver();

}  // namespace varnel::engine
