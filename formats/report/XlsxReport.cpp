// The .xlsx report: each sheet's rows are turned into XML and deflated as
// they come into one temporary file (a piece of raw deflate stream per
// sheet, ended with a sync flush so that pieces can be joined); the deflating
// runs on a second thread while the next rows are turned into XML. finish()
// writes the package: the workbook, its relationships, the styles, then
// each sheet as its head (views, frozen title row, column widths), its
// piece copied still compressed, and its tail, joined into one deflate
// stream whose CRC-32 is combined from the three parts'.
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "formats/report/ReportBackend.h"
#include "formats/xlsx/CellAddress.h"
#include "formats/xlsx/XlsxErrors.h"
#include "formats/xlsx/Xml.h"
#include "formats/xlsx/Zip.h"

namespace varnel::report::detail {

namespace {

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// kRelNs qualifies the r:id attributes inside the workbook, while kPackageRelNs is the namespace
// of the .rels parts themselves. The two are not interchangeable.
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Size of XML at which endRow() hands the buffer to the deflater. It is tested only at the end of
// a row, so a buffer can run past it by up to one row.
constexpr size_t kFlushSize = 256 * 1024;
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;

// Builds the styles part. A cell's s attribute is an index into cellXfs, so the order in which xfs
// is filled must match the style numbers given to startCell(), and the entries must number
// kStyleCount: 2 × 4 from the loop plus the title style makes 9.
std::string styles() {
    // Has no opening <font> tag on purpose: the caller adds it, with <b/> after it for the second,
    // bold font, which the title style picks with fontId 1.
    const std::string font =
        "<sz val=\"11\"/><name val=\"宋体\"/><family val=\"3\"/>"
        "<charset val=\"134\"/></font>";
    std::string xfs;
    for (int marked = 0; marked < 2; ++marked) {
        // General, date, date with time, then text (49 is the built-in text format; 164 and 165
        // are defined in numFmts below). The marked round repeats the same four, so a marked style
        // is its plain one plus 4: date is 1, marked date is 5.
        for (const char* format : {"0", "164", "165", "49"}) {
            xfs += "<xf numFmtId=\"";
            xfs += format;
            xfs += marked ? "\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\""
                          : "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
            if (std::strcmp(format, "0") != 0) xfs += " applyNumberFormat=\"1\"";
            xfs += "/>";
        }
    }
    xfs +=
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>";
    // Fills 0 and 1 are reserved by the format for "none" and "gray125", which is why the mark
    // colour sits third and marked styles use fillId 2. The count attributes are written by hand
    // and must follow any entry added.
    return std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs +
           "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>"
           "<fonts count=\"2\"><font>" +
           font + "<font><b/>" + font +
           "</fonts><fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" +
           kMarkColour +
           "\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"" +
           std::to_string(kStyleCount) + "\">" + xfs +
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\"/>"
           "</styleSheet>";
}

std::string attr(std::string_view text) {
    std::string out;
    xlsx::appendAttributeEscaped(out, text);
    return out;
}

// Deflates XML into the spool on a thread of its own: the caller hands over
// a filled buffer and goes on filling another while this one is deflated.
// The spool gets the same bytes as deflating each buffer in turn would give.
class SpoolDeflater {
  public:
    // Keeps a reference to `path`, not a copy, and does not own `spool`; both must outlive this
    // object.
    SpoolDeflater(const std::string& path, std::FILE* spool) : path_(path), spool_(spool) {}
    // The thread must be joined before deflateEnd(), since it uses z_ until it ends. A buffer
    // still waiting is dealt with first, because work() looks at waiting_ before it gives up.
    // After a failed open() there may be no thread, or no stream, to clean up.
    ~SpoolDeflater() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (zReady_) deflateEnd(&z_);
    }

    Status open() {
        std::memset(&z_, 0, sizeof z_);
        // Negative window bits give raw deflate without the zlib header and trailer, which is what
        // a zip entry holds. Level 1 favours speed over size.
        if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return xlsx::writeError(path_, ErrorKind::Internal, "无法初始化压缩。");
        zReady_ = true;
        out_.resize(256 * 1024);
        // The thread captures `this`, so the object must stay at one address from here on. It
        // starts last, when the stream and the output buffer are ready.
        thread_ = std::thread([this] { work(); });
        return Status::ok();
    }

    // Starts a new piece of deflate stream (no buffer may be waiting).
    void beginPiece() {
        // Forgets the earlier window, so that the new piece never refers back to bytes of another
        // sheet. This runs on the caller's thread and touches state the deflating thread uses,
        // hence the need for drain() first. spooled_ is not reset: it counts over all pieces and
        // gives the next one its offset.
        deflateReset(&z_);
        crc_ = crc32(0, nullptr, 0);
        size_ = 0;
    }

    // Hands `xml` over to be deflated with `flush`; `xml` comes back empty
    // (the buffer deflated before). The first failure so far, if any.
    Status give(std::string& xml, int flush) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !waiting_; });
        if (!failure_) return failure_;
        // Two strings trade places over and over, so their capacity is reused rather than
        // allocated for each buffer.
        std::swap(xml, job_);
        xml.clear();
        flush_ = flush;
        waiting_ = true;
        lock.unlock();
        wake_.notify_one();
        return Status::ok();
    }

    // Waits until every buffer handed over is in the spool.
    Status drain() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !waiting_; });
        return failure_;
    }

    // After drain(): the piece's XML bytes and their CRC-32, and the spool's length.
    uint32_t crc() const { return crc_; }
    uint64_t size() const { return size_; }
    uint64_t spooled() const { return spooled_; }

  private:
    // Thread body. The lock is dropped while deflating so that the caller is not held up. That
    // leaves job_, flush_ and the stream to this thread as long as waiting_ is true, since give()
    // and drain() both wait for it to become false.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return waiting_ || stop_; });
            if (!waiting_) return;
            lock.unlock();
            // After the first failure later buffers are dropped, not deflated, yet waiting_ is
            // still cleared below, so callers never hang and failure_ keeps the first error.
            // Reading failure_ without the lock works because no other thread writes it.
            Status s = failure_ ? deflateJob() : Status::ok();
            lock.lock();
            if (!s) failure_ = s;
            waiting_ = false;
            done_.notify_all();
        }
    }

    Status deflateJob() {
        // CRC and size are taken over the XML before compression, as a zip entry records them;
        // spooled_ below counts compressed bytes.
        crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(job_.data()),
                                           static_cast<uInt>(job_.size())));
        size_ += job_.size();
        z_.next_in = reinterpret_cast<Bytef*>(job_.data());
        z_.avail_in = static_cast<uInt>(job_.size());
        do {
            z_.next_out = reinterpret_cast<Bytef*>(out_.data());
            z_.avail_out = static_cast<uInt>(out_.size());
            // Only Z_STREAM_ERROR is a failure. If the output exactly filled out_ last time, the
            // extra round may have nothing left to do and gets Z_BUF_ERROR, which is harmless.
            if (deflate(&z_, flush_) == Z_STREAM_ERROR)
                return xlsx::writeError(path_, ErrorKind::Internal, "压缩数据时出错。");
            const size_t produced = out_.size() - z_.avail_out;
            if (produced && std::fwrite(out_.data(), 1, produced, spool_) != produced)
                return xlsx::writeError(
                    path_, ErrorKind::IoError,
                    "临时文件写入失败：" + xlsx::problem::fromErrno(errno ? errno : ENOSPC));
            // A full output buffer means deflate() may hold more, so it is called again with the
            // same flush value until it leaves room. With 262144 bytes of room, 300000 bytes of
            // output take two rounds.
            spooled_ += produced;
        } while (z_.avail_out == 0);
        return Status::ok();
    }

    const std::string& path_;
    std::FILE* const spool_;
    z_stream z_{};
    bool zReady_ = false;
    std::vector<char> out_;
    // Written by the deflating thread only while a buffer waits; read by
    // the caller after drain().
    uint32_t crc_ = 0;
    uint64_t size_ = 0, spooled_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::string job_;
    int flush_ = Z_NO_FLUSH;
    bool waiting_ = false, stop_ = false;
    Status failure_ = Status::ok();
    std::thread thread_;
};

class XlsxBackend final : public Backend {
  public:
    XlsxBackend(std::string path, bool sync) : path_(std::move(path)), sync_(sync) {}
    // Also cleans up after a failed open(), when some of these members are still null, and after a
    // finish() that returned early without discarding the package.
    ~XlsxBackend() override {
        deflater_.reset();  // its thread writes into the spool
        if (spool_) std::fclose(spool_);
        if (zip_) zip_->discard();
    }

    // Must succeed before any other call, as the rest use zip_, spool_ and deflater_ without
    // checking them.
    Status open() {
        auto zip = xlsx::ZipWriter::create(path_, {}, sync_);
        if (!zip) return zip.status();
        zip_ = std::move(*zip);
        spool_ = std::tmpfile();
        if (!spool_) return spoolError();
        out_.resize(256 * 1024);
        deflater_ = std::make_unique<SpoolDeflater>(path_, spool_);
        return deflater_->open();
    }

    // writeRow() does not check these limits itself; keeping within them is up to the caller.
    uint32_t maxRows() const override { return kMaxRows; }
    uint32_t maxColumns() const override { return kMaxColumns; }

    Status beginSheet(const std::string& name, const std::vector<bool>& textColumns) override {
        // The deflater must be idle before its total is read as this sheet's start and before
        // beginPiece() resets the stream.
        if (Status s = deflater_->drain(); !s) return s;
        Sheet sheet;
        sheet.name = name;
        sheet.spoolStart = deflater_->spooled();
        sheets_.push_back(std::move(sheet));
        textColumns_ = textColumns;
        row_ = 0;
        xml_.clear();
        deflater_->beginPiece();
        return Status::ok();
    }

    Status writeTitles(const std::vector<std::string>& titles) override {
        startRow();
        for (size_t i = 0; i < titles.size(); ++i) {
            // An empty title gets no cell, but the whole title count goes to endRow(), so row 1 is
            // written even when all the titles are empty.
            if (titles[i].empty()) continue;
            startCell(i, kTitle);
            appendText(titles[i]);
        }
        return endRow(titles.size());
    }

    Status writeRow(const std::vector<ReportCell>& cells) override {
        startRow();
        size_t used = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const ReportCell& cell = cells[i];
            // textColumns_ may be shorter than the row; columns beyond its end count as not being
            // text.
            const int style = styleOf(cell, i < textColumns_.size() && textColumns_[i]);
            if (style == kNoStyle) continue;
            used = i + 1;
            const xls::Cell& v = cell.value;
            // Empty text is treated like an empty cell: the cell is written for its style alone.
            // This also keeps appendText() from being given an empty string.
            const bool empty = v.isEmpty() || (v.kind == xls::Cell::Kind::Text && v.text.empty());
            startCell(i, style);
            if (empty) {
                xml_ += "/>";
                continue;
            }
            switch (v.kind) {
                case xls::Cell::Kind::Text:
                    appendText(v.text);
                    break;
                case xls::Cell::Kind::Number:
                case xls::Cell::Kind::Date:
                    // Dates are written as plain numbers; the cell's style makes them show as
                    // dates. Infinity and NaN have no numeric form in a sheet, so they become a
                    // #NUM! error cell.
                    if (std::isfinite(v.number)) {
                        xml_ += "><v>";
                        appendNumber(v.number);
                        xml_ += "</v></c>";
                    } else {
                        xml_ += " t=\"e\"><v>#NUM!</v></c>";
                    }
                    break;
                case xls::Cell::Kind::Boolean:
                    xml_ += v.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
                    break;
                case xls::Cell::Kind::Error:
                    xml_ += " t=\"e\"><v>";
                    xlsx::appendEscaped(xml_, v.text);
                    xml_ += "</v></c>";
                    break;
                case xls::Cell::Kind::Empty:
                    break;
            }
        }
        return endRow(used);
    }

    // Must follow the sheet's last row. The widths arrive only now, after the rows have been
    // deflated, which is why the sheet's head is made in finish() and not written ahead of them.
    Status endSheet(const std::vector<double>& widths) override {
        Sheet& sheet = sheets_.back();
        // Called even if xml_ is empty: the sync flush pushes out what deflate still holds and
        // ends the piece on a byte boundary without marking the stream as finished, so the tail
        // can follow it.
        Status status = deflater_->give(xml_, Z_SYNC_FLUSH);
        if (status) status = deflater_->drain();
        if (!status) return status;
        sheet.crc = deflater_->crc();
        sheet.size = deflater_->size();
        sheet.spoolLength = deflater_->spooled() - sheet.spoolStart;
        // Counts the rows left out for having no cells too, so it is the last row number used.
        sheet.rows = row_;
        sheet.widths = widths;
        sheet.textColumns = textColumns_;
        return Status::ok();
    }

    Status finish() override {
        if (Status s = deflater_->drain(); !s) return s;
        // The spool is read from here on. Flushing brings out write errors that were still
        // buffered, and C requires a flush or a seek between writing and reading the same stream.
        if (std::fflush(spool_) != 0) return spoolError();
        std::string contentTypes =
            std::string(kXmlHead) +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        std::string workbook = std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs +
                               "\" xmlns:r=\"" + kRelNs +
                               "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
        std::string rels =
            std::string(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelNs + "\">";
        for (size_t i = 0; i < sheets_.size(); ++i) {
            // Sheet numbers start at 1 and tie four places together: the part name, the content
            // type, sheetId and the relationship id. With three sheets, rId1 to rId3 are sheets
            // and the styles get rId4.
            const std::string n = std::to_string(i + 1);
            contentTypes += "<Override PartName=\"/xl/worksheets/sheet" + n +
                            ".xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
            workbook += "<sheet name=\"" + attr(sheets_[i].name) + "\" sheetId=\"" + n +
                        "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/worksheet\" Target=\"worksheets/sheet" +
                    n + ".xml\"/>";
        }
        contentTypes += "</Types>";
        workbook += "</sheets></workbook>";
        rels += "<Relationship Id=\"rId" + std::to_string(sheets_.size() + 1) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/styles\" Target=\"styles.xml\"/></Relationships>";
        const std::string packageRels =
            std::string(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelNs +
            "\"><Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        xlsx::ZipWriter& zip = *zip_;
        // Each step runs only if those before it succeeded, so the first failure is the one
        // returned, and the package is then discarded instead of committed.
        Status status = zip.addEntry("[Content_Types].xml", contentTypes);
        if (status) status = zip.addEntry("_rels/.rels", packageRels);
        if (status) status = zip.addEntry("xl/workbook.xml", workbook);
        if (status) status = zip.addEntry("xl/_rels/workbook.xml.rels", rels);
        if (status) status = zip.addEntry("xl/styles.xml", styles());
        for (size_t i = 0; i < sheets_.size() && status; ++i) status = writeSheet(i);
        if (status) status = zip.commit();
        if (!status) zip.discard();
        return status;
    }

  private:
    // What endSheet() leaves for finish() to build the sheet from. spoolStart and spoolLength
    // locate the compressed piece in the spool, while size is its length before compression.
    struct Sheet {
        std::string name;
        uint64_t spoolStart = 0, spoolLength = 0;
        uint32_t crc = 0;   // of the XML in the spool
        uint64_t size = 0;  // of the XML in the spool
        uint32_t rows = 0;
        std::vector<double> widths;
        std::vector<bool> textColumns;
    };

    Status spoolError() const {
        return xlsx::writeError(
            path_, ErrorKind::IoError,
            "临时文件写入失败：" + xlsx::problem::fromErrno(errno ? errno : ENOSPC));
    }

    // Remembers where the row begins so that endRow() can cut it off again. That position stays
    // valid because the buffer is handed over only in endRow(), never in the middle of a row.
    void startRow() {
        ++row_;
        rowText_ = std::to_string(row_);
        rowStart_ = xml_.size();
        xml_ += "<row r=\"";
        xml_ += rowText_;
        xml_ += "\">";
    }

    // Only whether `used` is zero matters. A row left out still uses up its number: if row 2 of 3
    // has no cells, the sheet holds r="1" and r="3", and the later rows keep their places.
    Status endRow(size_t used) {
        if (used == 0) {
            xml_.resize(rowStart_);  // a row without cells is left out
        } else {
            xml_ += "</row>";
        }
        if (xml_.size() >= kFlushSize) return deflater_->give(xml_, Z_NO_FLUSH);
        return Status::ok();
    }

    // Leaves the <c tag open, so the caller must add the type and content, or "/>" for a blank
    // cell. Column 2 in row 7 with style 3 gives <c r="C7" s="3".
    void startCell(size_t column, int style) {
        // Column names are worked out once and kept across sheets; `column` counts from 0.
        if (column >= columnNames_.size()) {
            for (size_t c = columnNames_.size(); c <= column; ++c) {
                std::string name;
                xlsx::appendColumnName(name, static_cast<uint32_t>(c));
                columnNames_.push_back(std::move(name));
            }
        }
        xml_ += "<c r=\"";
        xml_ += columnNames_[column];
        xml_ += rowText_;
        xml_ += '"';
        // A cell without s takes style 0, so leaving it out relies on kGeneral being the first
        // cellXfs entry.
        if (style != kGeneral) {
            xml_ += " s=\"";
            xml_ += std::to_string(style);
            xml_ += '"';
        }
    }

    // `text` must not be empty, as its first and last characters are read. The text is stored in
    // the cell itself rather than in a shared string table, which would have to be gathered over
    // all the sheets.
    void appendText(const std::string& text) {
        const char first = text.front(), last = text.back();
        // Without xml:space="preserve", a reader may drop white space at the ends of the text.
        const bool spaced = first == ' ' || first == '\t' || first == '\n' || last == ' ' ||
                            last == '\t' || last == '\n';
        xml_ +=
            spaced ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
        xlsx::appendEscaped(xml_, text);
        xml_ += "</t></is></c>";
    }

    void appendNumber(double value) {
        char buffer[32];
        // Gives the shortest digits that read back as the same double, whatever the locale: 0.1
        // becomes "0.1". No double needs more than 24 characters this way, so the buffer is large
        // enough.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        xml_.append(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0);
    }

    // Deflates `text` alone into `into` (a piece of raw deflate stream,
    // ended by `flush`).
    Status deflatePiece(const std::string& text, int flush, std::string& into) {
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return xlsx::writeError(path_, ErrorKind::Internal, "无法初始化压缩。");
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out_.data());
            z.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z, flush);
            into.append(out_.data(), out_.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        deflateEnd(&z);
        return Status::ok();
    }

    std::string sheetHead(size_t index) const {
        const Sheet& sheet = sheets_[index];
        const size_t columns = sheet.widths.size();
        std::string head = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMainNs +
                           "\" xmlns:r=\"" + kRelNs + "\"><dimension ref=\"A1";
        // A range needs two corners; a lone cell stays "A1". Five columns and 101 rows give
        // "A1:E101", and three columns without rows give "A1:C1" because the row is at least 1.
        if (columns > 0 && (columns > 1 || sheet.rows > 1)) {
            head += ':';
            xlsx::appendColumnName(head, static_cast<uint32_t>(columns - 1));
            head += std::to_string(std::max<uint32_t>(sheet.rows, 1));
        }
        head += "\"/><sheetViews><sheetView ";
        // Only the first sheet is selected, matching activeTab="0" in the workbook.
        if (index == 0) head += "tabSelected=\"1\" ";
        head +=
            "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
            "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
            "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"13.5\"/>";
        // The format does not allow an empty <cols>, so it is left out when there are no widths.
        if (columns > 0) {
            head += "<cols>";
            for (size_t i = 0; i < columns; ++i) {
                char width[32];
                std::snprintf(width, sizeof width, "%.2f", sheet.widths[i]);
                const std::string n = std::to_string(i + 1);
                head += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + width +
                        "\" customWidth=\"1\"";
                // The style on the column also covers the cells that were not written, so text
                // typed there later stays text.
                if (i < sheet.textColumns.size() && sheet.textColumns[i])
                    head += " style=\"" + std::to_string(kText) + "\"";
                head += "/>";
            }
            head += "</cols>";
        }
        head += "<sheetData>";
        return head;
    }

    // The entry is one deflate stream made of three pieces: the head and the rows end with a sync
    // flush on a byte boundary, and only the tail, made with Z_FINISH, carries the final block.
    // Any other order or flush value would break the stream.
    Status writeSheet(size_t index) {
        const Sheet& sheet = sheets_[index];
        xlsx::ZipWriter& zip = *zip_;
        const std::string head = sheetHead(index);
        const std::string tail =
            "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
            "header=\"0.3\" footer=\"0.3\"/></worksheet>";
        std::string headData, tailData;
        Status status = deflatePiece(head, Z_SYNC_FLUSH, headData);
        if (status) status = deflatePiece(tail, Z_FINISH, tailData);
        if (status)
            status =
                zip.beginDeflatedEntry("xl/worksheets/sheet" + std::to_string(index + 1) + ".xml");
        if (status) status = zip.writeDeflated(headData.data(), headData.size());
        if (!status) return status;
        if (std::fseek(spool_, static_cast<long>(sheet.spoolStart), SEEK_SET) != 0)
            return spoolError();
        uint64_t left = sheet.spoolLength;
        while (left > 0) {
            // The compressed bytes are copied unchanged, a buffer at a time: 600000 bytes go as
            // 262144, 262144 and 75712.
            const size_t count = static_cast<size_t>(std::min<uint64_t>(left, out_.size()));
            if (std::fread(out_.data(), 1, count, spool_) != count)
                return xlsx::writeError(path_, ErrorKind::IoError, "临时文件读取失败。");
            status = zip.writeDeflated(out_.data(), count);
            if (!status) return status;
            left -= count;
        }
        status = zip.writeDeflated(tailData.data(), tailData.size());
        if (!status) return status;
        const auto crcOf = [](const std::string& text) {
            return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()),
                         static_cast<uInt>(text.size()));
        };
        // crc32_combine() takes the uncompressed length of the second part. With a head of 1000
        // bytes, rows of 500000 and a tail of 150, the first call gets 500000, the second 150, and
        // the entry's size is 501150.
        uLong crc = crc32_combine(crcOf(head), sheet.crc, static_cast<z_off_t>(sheet.size));
        crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
        return zip.endDeflatedEntry(static_cast<uint32_t>(crc),
                                    head.size() + sheet.size + tail.size());
    }

    std::string path_;
    bool sync_ = true;
    std::unique_ptr<xlsx::ZipWriter> zip_;
    std::FILE* spool_ = nullptr;
    std::unique_ptr<SpoolDeflater> deflater_;
    // Scratch space for the caller's thread only, used by deflatePiece() and for copying the
    // spool; the deflating thread has its own.
    std::vector<char> out_;
    std::vector<Sheet> sheets_;
    std::vector<bool> textColumns_;
    std::vector<std::string> columnNames_;
    std::string xml_;
    std::string rowText_;
    size_t rowStart_ = 0;
    // Number of the row started last, counted from 1; 0 before the titles.
    uint32_t row_ = 0;
};

}  // namespace

Result<std::unique_ptr<Backend>> makeXlsxBackend(const std::string& path, bool sync) {
    auto backend = std::make_unique<XlsxBackend>(path, sync);
    Status status = backend->open();
    // Returning here destroys the backend, whose destructor releases whatever open() had already
    // set up.
    if (!status) return status;
    return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace varnel::report::detail
