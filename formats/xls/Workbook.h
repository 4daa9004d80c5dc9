// Workbook: an .xls file opened for reading.
//
// open() reads the workbook globals: sheets (BOUNDSHEET), defined names
// (NAME), the shared strings (SST), number formats and XFs (which cells are
// dates), the date system and the code page. Cells are read sheet by sheet
// with SheetReader, straight from the file, so memory stays bounded by the
// shared strings plus one row.
//
// BIFF8 (Excel 97 to 2003, and every later Excel, WPS or LibreOffice saving
// .xls) and BIFF5/7 (Excel 5.0/95, text in the file's code page) are read.
// Everything that cannot be read is a failed Result whose message names the
// file and the problem; no input makes it crash or loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "formats/sheet/SheetTypes.h"
#include "formats/xls/ByteSource.h"
#include "formats/xls/Cell.h"
#include "formats/xls/TextCodec.h"

namespace varnel::sheet {
struct WorkbookFile;
}

namespace varnel::xls {

using sheet::DefinedName;
using sheet::NameTarget;
using sheet::SheetType;
using sheet::SheetVisibility;

struct SheetInfo {
    std::string name;  // UTF-8
    SheetType type = SheetType::Worksheet;
    SheetVisibility visibility = SheetVisibility::Visible;
    uint32_t offset = 0;  // stream position of the sheet's BOF record
};

class Workbook {
  public:
    static Result<std::unique_ptr<Workbook>> open(const std::string& path);
    static Result<std::unique_ptr<Workbook>> openBytes(std::vector<uint8_t> bytes,
                                                       const std::string& displayName);
    ~Workbook();

    const std::string& path() const { return path_; }
    int biffVersion() const { return biff_; }  // 5 or 8
    bool uses1904() const { return uses1904_; }
    uint16_t codePage() const { return codePage_; }
    bool inCompoundFile() const { return inCompoundFile_; }

    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    const std::vector<DefinedName>& names() const { return names_; }
    // The index of the sheet named `name`, compared as Excel compares sheet
    // names (without regard to case).
    std::optional<size_t> findSheet(std::string_view name) const;

    size_t sharedStringCount() const { return sstStarts_.empty() ? 0 : sstStarts_.size() - 1; }
    std::string_view sharedString(size_t index) const;
    // True when the cell format `xf` shows numbers as dates.
    bool isDateXf(uint16_t xf) const { return xf < xfIsDate_.size() && xfIsDate_[xf]; }

    // The workbook stream, for SheetReader.
    ByteSource& stream() { return *stream_; }
    // Appends BIFF5 text (code page bytes) as UTF-8.
    void appendCodePageText(std::string& out, const uint8_t* bytes, size_t count);

    Status truncatedAt(uint64_t position) const;
    Status damagedAt(uint64_t position) const;
    Status unreadableAt(uint64_t position) const;

  private:
    Workbook() = default;
    static Result<std::unique_ptr<Workbook>> read(sheet::WorkbookFile file,
                                                  const std::string& path);
    Status readGlobals();

    std::string path_;
    std::unique_ptr<ByteSource> stream_;
    bool bookStream_ = false;
    bool inCompoundFile_ = true;
    int biff_ = 8;
    bool uses1904_ = false;
    uint16_t codePage_ = 1252;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::vector<SheetInfo> sheets_;
    std::vector<DefinedName> names_;
    std::string sstText_;
    std::vector<uint32_t> sstStarts_;  // string i is sstText_[starts[i], starts[i+1])
    std::vector<bool> xfIsDate_;

    friend class WorkbookReaderDetail;
};

}  // namespace varnel::xls
