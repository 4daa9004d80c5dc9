// The .xls report: BIFF8 in a compound file. Each sheet's row blocks wait
// in a temporary file (SheetStream), the texts of all sheets in one shared
// string table; finish() writes the globals (fonts with a bold one, the cell
// formats of ReportBackend.h with a solid fill for marked cells, one
// BOUNDSHEET a sheet, the table) and then the sheets, each with its column
// widths (COLINFO) and its frozen title row (WINDOW2, PANE).
#include <unistd.h>

#include <cerrno>

#include "common/PendingFile.h"
#include "formats/report/ReportBackend.h"
#include "formats/xls/BiffRecords.h"
#include "formats/xls/BiffString.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SheetStream.h"
#include "formats/xls/WorkbookGlobals.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::report::detail {

namespace {

using xls::appendU16;
using xls::appendU8;
using xls::Bytes;
using xls::RawRecord;
namespace biff = xls::biff;

// XFs 0-14 are the style XFs that makeGlobals() writes first, so a report style's XF is its number
// plus 15: kTitle is 23.
constexpr uint16_t kFirstXf = 15;
constexpr uint16_t kBoldFont = 6;  // the sixth FONT record (index 4 is skipped)
// Workbook streams under this size would go into the mini stream, which
// Excel does not read them from.
constexpr uint64_t kMinimumStreamSize = 4096;

// An empty cell without a style gets XF 0; the sum would give 14 for it. A marked date is style 1
// + 4 = 5, hence XF 20.
uint16_t xfOf(int style) {
    return style == kNoStyle ? 0 : static_cast<uint16_t>(kFirstXf + style);
}

// The fields have no tags, only positions, so the order of the appends is the layout. Bold is told
// twice, by the bit and by the weight of 700 instead of 400, and both must agree.
RawRecord fontRecord(bool bold) {
    RawRecord font{biff::kFont, {}};
    appendU16(font.data, 220);           // 11 points
    appendU16(font.data, bold ? 1 : 0);  // bit 0: bold, for readers that look here

    appendU16(font.data, 0x7FFF);
    appendU16(font.data, bold ? 700 : 400);
    appendU16(font.data, 0);
    appendU8(font.data, 0);
    appendU8(font.data, 2);     // family: roman
    appendU8(font.data, 0x86);  // character set: GB2312
    appendU8(font.data, 0);
    const Bytes name = xls::biffString("宋体", 1);
    font.data.insert(font.data.end(), name.begin(), name.end());
    return font;
}

// The cell XF of report style `style`.
RawRecord cellXf(int style) {
    // Must come first: kTitle is 8, which the arithmetic below would take for a marked general
    // cell (8 % 4 = 0, 8 >= 4) and fill in yellow.
    if (style == kTitle) return xls::xfRecord(kBoldFont, 0, false, 0x08);
    // Splits the style into its plain one and the mark: 6 gives 2, a date with time, marked.
    const int plain = style % kMarked;
    const uint16_t format = plain == kDate       ? biff::kFirstUserFormat
                            : plain == kDateTime ? biff::kFirstUserFormat + 1
                            : plain == kText     ? 49  // "@", built in
                                                 : 0;
    const bool marked = style >= kMarked;
    // The last argument says which attributes the XF sets itself: 0x04 the number format, 0x40 the
    // fill. The title above has 0x08, the font.
    RawRecord xf = xls::xfRecord(0, format, false,
                                 static_cast<uint8_t>((format ? 0x04 : 0) | (marked ? 0x40 : 0)));
    if (marked) {
        // Solid pattern (bits 26-31 of the fourth border word), the palette
        // colour in front, the system window colour behind.
        xls::putU32(xf.data.data() + 14, 1u << 26);
        // Two palette indexes of seven bits share this word: 43 in bits 0-6 and 0x41 in bits 7-13,
        // together 0x20AB.
        xls::putU16(xf.data.data() + 18, static_cast<uint16_t>(kMarkPaletteIndex | (0x41 << 7)));
    }
    return xf;
}

// Passes bytes on and counts them, so that the finished stream can be filled up to the minimum
// size.
class CountingSink final : public xls::StreamSink {
  public:
    explicit CountingSink(xls::StreamSink& inner) : inner_(inner) {}
    bool write(const uint8_t* data, size_t size) override {
        written_ += size;
        return inner_.write(data, size);
    }
    // Called once the last sheet is written: after 3,000 bytes it adds 1,096 zeros, after 4,096 or
    // more nothing. The zeros lie behind the sheets and move none of their positions.
    bool pad() {
        if (written_ >= kMinimumStreamSize) return true;
        const Bytes zeros(kMinimumStreamSize - written_, 0);
        return write(zeros.data(), zeros.size());
    }

  private:
    xls::StreamSink& inner_;
    uint64_t written_ = 0;
};

// Collects sheets and texts while rows come in, and builds the workbook in finish(), since the
// globals at its start need every sheet's size and the complete string table. The calls must come
// in the order open(), then for each sheet beginSheet(), writeTitles(), its rows and endSheet(),
// then finish().
class XlsBackend final : public Backend {
  public:
    explicit XlsBackend(std::string path) : path_(std::move(path)) {}

    Status open() {
        // Records the file at the path as it is when the report begins; finish() hands this to
        // writeCompoundFile().
        seen_ = FileStamp::ofPath(path_);
        const size_t slash = path_.find_last_of('/');
        // "r.xls" gives ".", "/r.xls" gives "/" (cutting at the slash would leave an empty name),
        // "/a/r.xls" gives "/a".
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path_.substr(0, slash);
        // Asked now so that a folder that is missing or takes no files is reported before any rows
        // are written, not at the end.
        if (::access(folder.c_str(), W_OK) != 0)
            return xls::writeError(path_, ErrorKind::IoError, xls::problem::fromErrno(errno));
        return Status::ok();
    }

    uint32_t maxRows() const override { return biff::kMaxRows; }
    uint32_t maxColumns() const override { return biff::kMaxColumns; }

    Status beginSheet(const std::string& name, const std::vector<bool>& textColumns) override {
        names_.push_back(name);
        // Each sheet gets its own stream, but all are given the same string table, so a text that
        // occurs in several sheets can be stored once.
        sheets_.push_back(std::make_unique<xls::SheetStream>(strings_, 0, xls::CellFormats{}, 0.0));
        textColumns_ = textColumns;
        return Status::ok();
    }

    Status writeTitles(const std::vector<std::string>& titles) override {
        cells_.resize(titles.size());
        // assign() and not resize(), because the buffer still holds the XFs of the previous
        // sheet's last row.
        xfs_.assign(titles.size(), xfOf(kTitle));
        for (size_t i = 0; i < titles.size(); ++i) cells_[i] = xls::Cell::ofText(titles[i]);
        return add();
    }

    Status writeRow(const std::vector<ReportCell>& cells) override {
        cells_.resize(cells.size());
        xfs_.resize(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            cells_[i] = cells[i].value;
            // The index is checked first, as a row may have more cells than there are text flags;
            // cells beyond them count as ordinary columns.
            xfs_[i] = xfOf(styleOf(cells[i], i < textColumns_.size() && textColumns_[i]));
        }
        return add();
    }

    // The layout can only be set here, after the last row, because the widths depend on all of
    // them.
    Status endSheet(const std::vector<double>& widths) override {
        xls::SheetStream& sheet = *sheets_.back();
        Status status = sheet.close();
        if (!status) return xls::writeError(path_, status.kind(), status.message());
        xls::SheetLayout layout;
        layout.frozenRows = 1;
        layout.columns.resize(widths.size());
        for (size_t i = 0; i < widths.size(); ++i) {
            // Widths are stored in 1/256 of a character: 12.5 becomes 3200. The cap of 60 gives
            // 15360, well within 16 bits.
            layout.columns[i].width = static_cast<uint16_t>(widths[i] * 256);
            // Gives the column itself the text format, so that what a user types into its blank
            // cells stays text too.
            if (i < textColumns_.size() && textColumns_[i]) layout.columns[i].xf = xfOf(kText);
        }
        sheet.setLayout(std::move(layout));
        return Status::ok();
    }

    // Each BOUNDSHEET holds the place where its sheet starts in the stream, so the positions are
    // worked out before a byte is written. With globals of 2,000 bytes and sheets of 500 and 700,
    // they are 2,000 and 2,500, and the stream ends at 3,200.
    Status finish() override {
        xls::Globals globals = makeGlobals();
        std::vector<uint64_t> positions;
        uint64_t at = globals.size();
        for (const auto& sheet : sheets_) {
            positions.push_back(at);
            at += sheet->size();
        }
        // Positions are 32-bit fields. Testing the end of the last sheet covers every start, so
        // the narrowing below loses nothing.
        if (at > 0xFFFFFFFFull) {
            return xls::writeError(path_, ErrorKind::Invalid,
                                   "工作簿太大（超过 4 GB），.xls 工作簿放不下。请改存为 .xlsx。");
        }
        // All positions but the last, which is passed on its own, matching how makeGlobals() lists
        // the BOUNDSHEET records. Needs at least one sheet, which ReportWorkbook::finish() sees
        // to.
        std::vector<uint32_t> earlier(positions.begin(), positions.end() - 1);
        const Bytes head = globals.bytes(earlier, 0, positions.back());
        xls::CompoundWrite what;
        what.destination = path_;
        what.seen = seen_;
        return xls::writeCompoundFile(what, [&](xls::StreamSink& out) -> Status {
            CountingSink sink(out);
            if (!sink.write(head.data(), head.size())) return diskFull();
            // The sheets must follow the globals without a gap and in the order used for
            // `positions`, or the BOUNDSHEET records would point to the wrong places.
            for (size_t i = 0; i < sheets_.size(); ++i) {
                Status status = sheets_[i]->writeTo(sink, positions[i], i == 0);
                if (!status) return xls::writeError(path_, status.kind(), status.message());
            }
            if (!sink.pad()) return diskFull();
            return Status::ok();
        });
    }

  private:
    // Writes the row held in `cells_` and `xfs_` to the current sheet, and puts the workbook's
    // path into the message of a failure.
    Status add() {
        Status status = sheets_.back()->addRow(cells_, &xfs_);
        if (!status) return xls::writeError(path_, status.kind(), status.message());
        return Status::ok();
    }

    // The sink reports only success or failure, so a failed write is told as a full disk.
    Status diskFull() const {
        return xls::writeError(path_, ErrorKind::IoError, xls::problem::fromErrno(ENOSPC));
    }

    // Builds the records before the first sheet, in the order they are written. It must run after
    // the last row, when the string table and the list of sheets are complete; the sheet positions
    // are left for Globals::bytes() to fill in.
    xls::Globals makeGlobals() const {
        xls::Globals g;
        auto& out = g.records;
        {
            RawRecord bof{biff::kBof, {}};
            appendU16(bof.data, biff::kVersionBiff8);
            appendU16(bof.data, biff::kSubstreamGlobals);
            appendU16(bof.data, 0x0DBB);
            appendU16(bof.data, 0x07CC);
            xls::appendU32(bof.data, 0);
            xls::appendU32(bof.data, 6);
            out.push_back(std::move(bof));
        }
        out.push_back(xls::u16Record(biff::kInterfaceHdr, 0x04B0));
        out.push_back(xls::u16Record(biff::kMms, 0));
        out.push_back({biff::kInterfaceEnd, {}});
        {
            RawRecord access{biff::kWriteAccess, xls::biffString("Varnel", 2)};
            // The name field has a fixed size, so it is filled with spaces to 112 bytes.
            access.data.resize(112, ' ');
            out.push_back(std::move(access));
        }
        out.push_back(xls::u16Record(biff::kCodePage, 1200));
        out.push_back(xls::u16Record(biff::kDsf, 0));
        {
            RawRecord tabs{biff::kTabId, {}};
            // Sheet ids count from 1 in sheet order: three sheets give 1, 2, 3.
            for (size_t i = 0; i < sheets_.size(); ++i)
                appendU16(tabs.data, static_cast<uint16_t>(i + 1));
            out.push_back(std::move(tabs));
        }
        out.push_back(xls::u16Record(biff::kFnGroupCount, 14));
        out.push_back(xls::u16Record(biff::kWindowProtect, 0));
        out.push_back(xls::u16Record(biff::kProtect, 0));
        out.push_back(xls::u16Record(biff::kPassword, 0));
        out.push_back(xls::u16Record(biff::kProt4Rev, 0));
        out.push_back(xls::u16Record(biff::kProt4RevPass, 0));
        out.push_back(xls::u16Record(biff::kBackup, 0));
        out.push_back(xls::u16Record(biff::kHideObj, 0));
        {
            RawRecord window{biff::kWindow1, {}};
            for (uint16_t v : {0, 0, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258})
                appendU16(window.data, v);
            out.push_back(std::move(window));
        }
        // 0 selects the 1900 date system, which the date serials of the cells are counted in.
        out.push_back(xls::u16Record(biff::kDateMode, 0));
        out.push_back(xls::u16Record(biff::kPrecision, 1));
        out.push_back(xls::u16Record(biff::kRefreshAll, 0));
        out.push_back(xls::u16Record(biff::kBookBool, 0));
        // Five plain fonts (readers skip index 4: fonts 0-3 and 5), then the
        // bold one (6); 宋体 11 points, the default of Chinese Excel.
        for (int i = 0; i < 5; ++i) out.push_back(fontRecord(false));
        out.push_back(fontRecord(true));
        // These two ids are the ones cellXf() uses for dates and for dates with a time; both
        // places must change together.
        out.push_back(xls::formatRecord(biff::kFirstUserFormat, xls::kDateFormat));
        out.push_back(xls::formatRecord(biff::kFirstUserFormat + 1, xls::kDateTimeFormat));
        // Style XFs 0-14 as Excel writes them, then the report's cell XFs.
        out.push_back(xls::xfRecord(0, 0, true, 0x00));
        // With the one before the loop this makes exactly 15 style XFs. One more or less would
        // shift every cell XF away from the number xfOf() gives.
        for (uint16_t i = 1; i < 15; ++i)
            out.push_back(xls::xfRecord(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4));
        // In the order of the Style numbers, since xfOf() finds an XF by adding the style to
        // kFirstXf.
        for (int style = 0; style < kStyleCount; ++style) out.push_back(cellXf(style));
        {
            RawRecord style{biff::kStyle, {}};
            appendU16(style.data, 0x8000);  // built-in style, XF 0
            appendU8(style.data, 0);        // Normal
            appendU8(style.data, 0xFF);
            out.push_back(std::move(style));
        }
        out.push_back(xls::u16Record(biff::kUseSelfs, 1));
        // Notes each record's index before it is appended, so that its sheet position can be
        // filled in later. With three sheets the first two go to `oldBoundSheets` and the third to
        // `newBoundSheet`.
        for (size_t i = 0; i < names_.size(); ++i) {
            if (i + 1 < names_.size()) {
                g.oldBoundSheets.push_back(out.size());
            } else {
                g.newBoundSheet = out.size();
            }
            out.push_back(xls::boundSheetRecord(names_[i]));
        }
        {
            RawRecord country{biff::kCountry, {}};
            appendU16(country.data, 86);
            appendU16(country.data, 86);
            out.push_back(std::move(country));
        }
        // The entries keep their order, because cells refer to a text by its index in this table.
        for (uint32_t i = 0; i < strings_.count(); ++i)
            g.sst.append(strings_.entry(i), strings_.entrySize(i));
        // Uses first, then distinct texts: one text in three cells counts as 3 and 1.
        g.sst.setCounts(strings_.references(), strings_.count());
        g.addSst(g.sst);
        out.push_back({biff::kEof, {}});
        return g;
    }

    std::string path_;
    FileStamp seen_;
    // Declared before `sheets_`, so it is destroyed after the streams that were given it.
    xls::NewStrings strings_;
    std::vector<std::string> names_;
    // Index for index with `names_`; the last one is the sheet being written.
    std::vector<std::unique_ptr<xls::SheetStream>> sheets_;
    std::vector<bool> textColumns_;
    // The row being written, with its XFs in `xfs_` index for index. Both are members so that
    // their memory is reused from row to row.
    std::vector<xls::Cell> cells_;
    std::vector<uint16_t> xfs_;
};

}  // namespace

// Hands out a backend only after open() has found the folder writable.
Result<std::unique_ptr<Backend>> makeXlsBackend(const std::string& path) {
    auto backend = std::make_unique<XlsBackend>(path);
    Status status = backend->open();
    if (!status) return status;
    return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace varnel::report::detail
