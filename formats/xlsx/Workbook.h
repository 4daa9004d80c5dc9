// Workbook: an .xlsx file (Office Open XML workbook) opened for reading.
//
// open() reads the package's catalogue: the workbook part (found through the
// package relationships), its sheets in tab order with their parts, the
// defined names and the date system; the styles (which cells are dates) and
// the shared strings. Cells are read sheet by sheet with SheetReader, streamed
// out of the zip entry, so memory stays bounded by the shared strings plus a
// block of rows.
//
// Every file that cannot be read is a failed Result whose message names the
// file and the problem: not a zip, a truncated zip, a zip that holds no
// workbook, an encrypted workbook (an OLE2 file holding an EncryptedPackage),
// damaged XML, a zip bomb. No input makes it crash or loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "formats/sheet/Cell.h"
#include "formats/sheet/SheetTypes.h"
#include "formats/xlsx/Zip.h"

namespace varnel::xlsx {

using sheet::Area;
using sheet::Cell;
using sheet::DefinedName;
using sheet::NameTarget;
using sheet::SheetType;
using sheet::SheetVisibility;

// The largest sheet Excel has.
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;

struct SheetInfo {
    std::string name;  // UTF-8
    SheetType type = SheetType::Worksheet;
    SheetVisibility visibility = SheetVisibility::Visible;
    std::string part;  // zip entry name of the sheet's part ("xl/worksheets/sheet1.xml")
};

class Workbook {
  public:
    static Result<std::unique_ptr<Workbook>> open(const std::string& path);
    static Result<std::unique_ptr<Workbook>> openBytes(std::vector<uint8_t> bytes,
                                                       const std::string& displayName);
    ~Workbook();

    const std::string& path() const { return path_; }
    bool uses1904() const { return uses1904_; }

    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    const std::vector<DefinedName>& names() const { return names_; }
    // The index of the sheet named `name`, compared as Excel compares sheet
    // names (without regard to case).
    std::optional<size_t> findSheet(std::string_view name) const;

    size_t sharedStringCount() const {
        return stringStarts_.empty() ? 0 : stringStarts_.size() - 1;
    }
    std::string_view sharedString(size_t index) const;
    // True when cell style `style` (the cell's s attribute) shows numbers as dates.
    bool isDateStyle(uint32_t style) const {
        return style < styleIsDate_.size() && styleIsDate_[style];
    }

    const ZipReader& zip() const { return *zip_; }
    // The workbook part's entry name ("xl/workbook.xml").
    const std::string& workbookPart() const { return workbookPart_; }

  private:
    Workbook() = default;
    static Result<std::unique_ptr<Workbook>> read(std::unique_ptr<ZipReader> zip,
                                                  const std::string& path);
    Status readPackage();
    Status readStyles(size_t entry);
    Status readSharedStrings(size_t entry);

    std::string path_;
    std::unique_ptr<ZipReader> zip_;
    std::string workbookPart_;
    bool uses1904_ = false;
    std::vector<SheetInfo> sheets_;
    std::vector<DefinedName> names_;
    std::string stringText_;
    std::vector<uint64_t> stringStarts_;  // string i is stringText_[starts[i], starts[i+1])
    std::vector<bool> styleIsDate_;

    friend class WorkbookPartReader;
};

// What the first bytes of a file say it is.
enum class FileKind {
    Missing,     // no such file
    Unreadable,  // cannot be opened or read
    Empty,       // 0 bytes
    Zip,         // PK\3\4 (or an empty zip's PK\5\6): .xlsx and other zip packages
    Compound,    // an OLE2 compound file: .xls, or an encrypted .xlsx
    Other,
};
FileKind sniffFile(const std::string& path);

// Relationships of a package part.
struct Relationship {
    std::string id;
    std::string type;    // the full type URI
    std::string target;  // resolved to a zip entry name; empty for external targets
};
// The relationships of part `part` (from "<folder>/_rels/<name>.rels"); none
// when that part does not exist.
Result<std::vector<Relationship>> readRelationships(const ZipReader& zip, const std::string& part);
// The entry name of the relationships part of `part`.
std::string relationshipsPartOf(const std::string& part);
// `target` of a relationship of `part`, as a zip entry name.
std::string resolveTarget(const std::string& part, const std::string& target);
// True when the relationship type URI ends with "/<kind>".
bool relationshipIs(const std::string& type, std::string_view kind);

}  // namespace varnel::xlsx
