// CsvWriter: writes a table as a comma-separated text file.
//
// The file is UTF-8 with a byte-order mark, so that the spreadsheet programs
// of Chinese office users open it without garbling; a header row of field
// names comes first, then one line per record; fields are separated by commas,
// lines end with CRLF, and a field is quoted (with "" for a quote) only when it
// holds a comma, a quote, a CR or a LF. A NULL is an empty field. Fields are
// text: the caller chooses how numbers and dates are spelled.
//
// The file is written through an AtomicFile: nothing appears at the path until
// finish() succeeds, an existing file there is replaced only then, and any
// failure, abort() or destruction without finish() leaves the path as it was.
// Errors are failed Statuses with a Chinese message naming the file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "formats/csv/AtomicFile.h"

namespace varnel::csv {

class CsvWriter {
  public:
    static Result<std::unique_ptr<CsvWriter>> create(const std::string& path,
                                                     const std::vector<std::string>& header);

    // One record; std::nullopt is NULL. Records may have any number of fields.
    Status write(const std::vector<std::optional<std::string_view>>& fields);
    Status finish();
    void abort();

  private:
    explicit CsvWriter(std::unique_ptr<AtomicFile> file) : file_(std::move(file)) {}
    void appendField(std::string_view field);

    std::unique_ptr<AtomicFile> file_;
    std::string line_;
};

}  // namespace varnel::csv
