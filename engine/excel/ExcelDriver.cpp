/*
 * Reads a worksheet or a cell area as a table of typed rows, and writes rows to a sheet. When a
 * source is opened, the table is located, the header row taken and the first records buffered to
 * settle the column types; next() serves that buffer before it goes on with the reader. A target
 * is created with its header already written and takes rows until finish() or abort(), after which
 * it refuses more. The workbook's format picks the template arguments, so .xls and .xlsx share the
 * rest of the code.
 */
#include "engine/excel/ExcelDriver.h"

#include <cmath>
#include <deque>

#include "common/Text.h"
#include "engine/Values.h"
#include "engine/excel/Catalogue.h"
#include "engine/excel/WorkbookFormat.h"
#include "engine/text/OutOfMemory.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"
#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/SheetWriter.h"

namespace varnel::engine {

namespace {

using xls::Cell;

Status missingWorkbook() {
    return Status::error(ErrorKind::Invalid, "没有指定 Excel 工作簿（缺少 DATABASE=路径）。");
}

Value valueOf(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Text:
        case Cell::Kind::Error:
            return Value::ofText(cell.text);
        case Cell::Kind::Number:
            return Value::ofNumber(cell.number);
        case Cell::Kind::Date: {
            std::string text = xls::serialToDateText(cell.number);
            // A serial without a date text is kept as its number rather than lost.
            if (text.empty()) return Value::ofNumber(cell.number);
            return Value::ofDate(std::move(text));
        }
        case Cell::Kind::Boolean:
            return Value::ofBoolean(cell.number != 0);
        case Cell::Kind::Empty:
            break;
    }
    return Value::null();
}

// The text a header cell gives as a column name.
std::string headerText(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Text:
        case Cell::Kind::Error:
            return cell.text;
        case Cell::Kind::Number:
            return formatNumber(cell.number);
        case Cell::Kind::Date:
            // An empty text here has the same effect as an empty cell: prepare() names the column
            // by its position.
            return xls::serialToDateText(cell.number);
        case Cell::Kind::Boolean:
            return cell.number != 0 ? "TRUE" : "FALSE";
        case Cell::Kind::Empty:
            break;
    }
    return {};
}

// Rows of a sheet of either kind of workbook: Book and Reader are
// xls::Workbook / xls::SheetReader or xlsx::Workbook / xlsx::SheetReader.
template <typename Book, typename Reader>
class ExcelSource final : public SourceTable {
  public:
    static Result<std::unique_ptr<SourceTable>> open(const ExternalTable& where) {
        return failingWithoutMemory([&] { return openSheet(where); });
    }

    const std::vector<Column>& columns() const override { return columns_; }

    Result<bool> next(std::vector<Value>& row) override {
        return failingWithoutMemory([&] { return takeRow(row); });
    }

  private:
    ExcelSource() = default;

    static Result<std::unique_ptr<SourceTable>> openSheet(const ExternalTable& where) {
        const std::string path = where.option("DATABASE");
        if (path.empty()) return missingWorkbook();
        const std::string hdr = asciiUpper(where.option("HDR", "YES"));
        // Only NO, FALSE and 0, in any letter case, turn the header off; an unknown value counts
        // as yes.
        const bool header = !(hdr == "NO" || hdr == "FALSE" || hdr == "0");

        std::unique_ptr<ExcelSource> source(new ExcelSource());
        auto book = Book::open(path);
        if (!book) return book.status();
        // The workbook moves into the source before the reader is opened on it, so it lives as
        // long as the source does.
        source->book_ = std::move(*book);
        auto location = excel::findTable(*source->book_, where.table);
        if (!location) return location.status();
        auto reader = Reader::open(*source->book_, location->sheet);
        if (!reader) return reader.status();
        source->reader_ = std::move(*reader);
        // Comes last because it already reads rows through reader_.
        Status status = source->prepare(*location, header);
        if (!status) return status;
        return std::unique_ptr<SourceTable>(std::move(source));
    }

    Result<bool> takeRow(std::vector<Value>& row) {
        // The buffer has to be tested before exhausted_: on a short sheet prepare() has already
        // reached the end while its records still wait here, and the other order would lose them.
        if (!buffered_.empty()) {
            toValues(buffered_.front(), row);
            buffered_.pop_front();
            return true;
        }
        // After the reader has reported the end it is not asked again, however often next() is
        // called.
        if (exhausted_) return false;
        auto more = reader_->next(cells_);
        if (!more) return more.status();
        if (!*more) {
            exhausted_ = true;
            return false;
        }
        toValues(cells_, row);
        return true;
    }

    // Settles the area, the column names and the types, in that order. The area is set before the
    // first row is read, and the header row is taken before the records, or its texts would count
    // in the type guess.
    Status prepare(const excel::TableLocation& location, bool header) {
        const auto& used = reader_->usedRange();
        size_t width = 1;
        if (location.area) {
            // A defined name or range: its area, without the rows and columns
            // past the last ones that hold values (names often span whole
            // columns or rows).
            xls::Area area = *location.area;
            if (used) {
                // Columns A:IV with values up to C become A:C. An area to the right of all values
                // keeps its first column, so E:G with values up to C becomes E alone and the width
                // stays at least 1.
                area.lastColumn =
                    std::max(area.firstColumn, std::min(area.lastColumn, used->lastColumn));
                area.lastRow = std::min(area.lastRow, used->lastRow);
            }
            width = area.columnCount();
            // Rows have no such lower bound: an area that starts below the last used row now has
            // firstRow > lastRow. It gives a table with columns but no records, as does any area
            // on an empty sheet.
            if (used && area.firstRow <= area.lastRow) {
                reader_->setArea(area);
            } else {
                exhausted_ = true;
            }
        } else if (used) {
            width = used->columnCount();
        } else {
            exhausted_ = true;  // an empty sheet: one column F1, no records
        }

        std::vector<std::string> names(width);
        if (header && !exhausted_) {
            auto more = reader_->next(cells_);
            if (!more) return more.status();
            if (*more) {
                // A short header row leaves the remaining names empty, and cells past the width
                // are ignored.
                for (size_t i = 0; i < width && i < cells_.size(); ++i)
                    names[i] = headerText(cells_[i]);
            } else {
                exhausted_ = true;
            }
        }
        // The first records decide the types; they are kept to be served.
        while (!exhausted_ && buffered_.size() < excel::kTypeGuessRecords) {
            auto more = reader_->next(cells_);
            if (!more) return more.status();
            if (!*more) {
                exhausted_ = true;
                break;
            }
            // Stored as a copy, because cells_ is filled again by the next read.
            buffered_.push_back(cells_);
        }
        columns_.resize(width);
        for (size_t i = 0; i < width; ++i) {
            // An empty third header gives "F3". Without a header row every name is empty, so the
            // columns are F1, F2 and so on.
            columns_[i].name = names[i].empty() ? "F" + std::to_string(i + 1) : names[i];
            columns_[i].type = typeOf(i);
        }
        return Status::ok();
    }

    // A type needs the agreement of all non-empty buffered cells: 5, empty, 7 make a Number
    // column, while 5 and "x" make a Text one. Later rows do not change the type, and toValues()
    // keeps each cell's own kind, so a Number column can still deliver a text.
    ColumnType typeOf(size_t column) const {
        bool any = false, numbers = true, dates = true, booleans = true;
        for (const auto& cells : buffered_) {
            if (column >= cells.size() || cells[column].isEmpty()) continue;
            any = true;
            const Cell::Kind kind = cells[column].kind;
            numbers = numbers && kind == Cell::Kind::Number;
            dates = dates && kind == Cell::Kind::Date;
            booleans = booleans && kind == Cell::Kind::Boolean;
        }
        // Without this test an empty column would become Number, since all three flags are still
        // true.
        if (!any) return ColumnType::Text;
        if (numbers) return ColumnType::Number;
        if (dates) return ColumnType::Date;
        if (booleans) return ColumnType::Boolean;
        return ColumnType::Text;
    }

    // Fills `row` from `cells`, taking their texts (the cells are read
    // once; the row's old text buffers go back to them for reuse).
    void toValues(std::vector<Cell>& cells, std::vector<Value>& row) const {
        // The row always gets the table's width: a short row is filled up with nulls, and cells
        // past the last column are dropped.
        row.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            Value& v = row[i];
            if (i >= cells.size()) {
                v.kind = Value::Kind::Null;
                continue;
            }
            Cell& cell = cells[i];
            switch (cell.kind) {
                case Cell::Kind::Text:
                case Cell::Kind::Error:
                    v.kind = Value::Kind::Text;
                    // The cell now holds the row's former text, so it must be filled again before
                    // anyone reads it.
                    v.text.swap(cell.text);
                    break;
                case Cell::Kind::Empty:
                    v.kind = Value::Kind::Null;
                    v.text.clear();
                    break;
                default:
                    v = valueOf(cell);
                    break;
            }
        }
    }

    std::unique_ptr<Book> book_;
    // Declared after book_ and so destroyed before the workbook it was opened on.
    std::unique_ptr<Reader> reader_;
    std::vector<Column> columns_;
    std::deque<std::vector<Cell>> buffered_;
    std::vector<Cell> cells_;
    // Says that the reader has nothing more to give; buffered_ may still hold records.
    bool exhausted_ = false;
};

// What a kind of workbook's sheets take.
struct SheetLimits {
    // Counts the rows below the header, as write() compares it with records_.
    uint32_t records;
    size_t columns;
    const char* kindName;  // in messages
    const char* instead;   // the formats that hold more, in messages
};
constexpr SheetLimits kXlsLimits{excel::kMaxRecords, 256, "Excel 97-2003 工作表",
                                 ".xlsx、.csv 或 .txt"};
constexpr SheetLimits kXlsxLimits{excel::kMaxXlsxRecords, 16384, "Excel 工作表", ".csv 或 .txt"};

std::string withSeparators(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "65535" gets one at i =
        // 2, with three left, giving "65,535". The test i > 0 keeps "123" from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Writer is xls::SheetWriter or xlsx::SheetWriter.
template <typename Writer>
class ExcelTarget final : public TargetTable {
  public:
    ExcelTarget(std::unique_ptr<Writer> writer, std::vector<Column> columns, std::string path,
                std::string sheet, SheetLimits limits)
        : writer_(std::move(writer)),
          columns_(std::move(columns)),
          path_(std::move(path)),
          sheet_(std::move(sheet)),
          limits_(limits) {}

    // A target dropped without finish() gives up its writing. After finish() there is no writer
    // left, and this does nothing.
    ~ExcelTarget() override { abort(); }

    // Goes straight to the writer and leaves records_ at 0, so the header does not count against
    // the limit. It has to run before the first write(), which createTargetOf() sees to.
    Status writeHeader() {
        std::vector<Cell> cells;
        for (const auto& c : columns_) cells.push_back(Cell::ofText(c.name));
        return writer_->writeRow(cells);
    }

    Status write(const std::vector<Value>& row) override {
        // An empty writer_ is the mark that finish() or abort() has run.
        if (!writer_)
            return Status::error(ErrorKind::Internal, "工作表“" + sheet_ + "”的写入已经结束。");
        // Tested before the row is passed on: with a limit of n, record n is still written and
        // record n + 1 is refused.
        if (records_ >= limits_.records) {
            return Status::error(ErrorKind::Invalid,
                                 "结果超过 " + withSeparators(limits_.records) + " 条记录，" +
                                     limits_.kindName + "放不下，没有写入“" + path_ +
                                     "”。请改存为 " + limits_.instead + " 文件。");
        }
        cells_.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            // Each sheet row gets one cell per column; missing values become empty cells and
            // surplus ones are ignored.
            cells_[i] = i < row.size() ? cellOf(row[i], columns_[i].type) : Cell();
        }
        Status status = writer_->writeRow(cells_);
        // A row that the writer refused is not counted.
        if (status) ++records_;
        return status;
    }

    Status finish() override {
        if (!writer_)
            return Status::error(ErrorKind::Internal, "工作表“" + sheet_ + "”的写入已经结束。");
        Status status = writer_->finish();
        // Dropped whether or not finishing worked, so finish() runs at most once on a writer and
        // the destructor does not abort it afterwards.
        writer_.reset();
        return status;
    }

    void abort() override {
        // May be called repeatedly or after finish(), when no writer is left to abort.
        if (writer_) writer_->abort();
        writer_.reset();
    }

  private:
    static Cell cellOf(const Value& value, ColumnType type) {
        switch (value.kind) {
            case Value::Kind::Null:
                return Cell();
            case Value::Kind::Number:
                // NaN and infinities become empty cells, just as storedText() makes them NULL.
                if (!std::isfinite(value.number)) return Cell();
                // In a Boolean column 0 is written as false and any other number, such as -1, as
                // true.
                if (type == ColumnType::Boolean) return Cell::ofBoolean(value.number != 0);
                return Cell::ofNumber(value.number);
            case Value::Kind::Boolean:
                return Cell::ofBoolean(value.number != 0);
            case Value::Kind::Date:
                // A date text that has no serial is written as text, so its content is kept.
                if (auto serial = xls::dateTextToSerial(value.text)) return Cell::ofDate(*serial);
                return value.text.empty() ? Cell() : Cell::ofText(value.text);
            case Value::Kind::Text:
                if (value.text.empty()) return Cell();
                // Text is interpreted for a Date column only. Elsewhere it is written as it
                // stands, so "007" keeps its zeros even in a Number column.
                if (type == ColumnType::Date) {
                    if (auto serial = xls::dateTextToSerial(value.text))
                        return Cell::ofDate(*serial);
                }
                return Cell::ofText(value.text);
        }
        return Cell();
    }

    std::unique_ptr<Writer> writer_;
    std::vector<Column> columns_;
    std::string path_;
    std::string sheet_;
    SheetLimits limits_;
    std::vector<Cell> cells_;
    uint32_t records_ = 0;
};

template <typename Writer>
Result<std::unique_ptr<TargetTable>> createTargetOf(const std::string& path,
                                                    const std::string& sheet,
                                                    const std::vector<Column>& columns,
                                                    SheetLimits limits) {
    // Comes before Writer::create(), so a table that is too wide is refused before there is any
    // writer to abort.
    if (columns.size() > limits.columns) {
        return Status::error(ErrorKind::Invalid, "要写入的表有 " + std::to_string(columns.size()) +
                                                     " 列，" + limits.kindName + "最多只能有 " +
                                                     withSeparators(limits.columns) +
                                                     " 列，没有写入“" + path + "”。请改存为 " +
                                                     limits.instead + " 文件。");
    }
    auto writer = Writer::create(path, sheet);
    if (!writer) return writer.status();
    auto target =
        std::make_unique<ExcelTarget<Writer>>(std::move(*writer), columns, path, sheet, limits);
    Status status = target->writeHeader();
    // On failure the target goes out of scope here, and its destructor aborts the writer.
    if (!status) return status;
    return std::unique_ptr<TargetTable>(std::move(target));
}

}  // namespace

Result<std::unique_ptr<SourceTable>> ExcelDriver::openSource(const ExternalTable& where) {
    // A missing DATABASE option needs no test here: whichever source class is chosen, its
    // openSheet() answers with missingWorkbook().
    if (excel::workbookFormatOf(where.option("DATABASE")) == excel::WorkbookFormat::Xlsx)
        return ExcelSource<xlsx::Workbook, xlsx::SheetReader>::open(where);
    return ExcelSource<xls::Workbook, xls::SheetReader>::open(where);
}

Result<std::unique_ptr<TargetTable>> ExcelDriver::createTarget(const ExternalTable& where,
                                                               const std::vector<Column>& columns) {
    const std::string path = where.option("DATABASE");
    if (path.empty()) return missingWorkbook();
    // A sheet without columns would have neither a header nor cells, so it is refused before the
    // format is looked at.
    if (columns.empty()) {
        return Status::error(ErrorKind::Invalid, "要写入“" + path + "”的表没有任何列。");
    }
    if (excel::workbookFormatOf(path) == excel::WorkbookFormat::Xlsx) {
        // A new package is a plain workbook; under an .xlsm name Excel would
        // refuse to open it.
        const bool macroName =
            path.size() >= 5 && (path.compare(path.size() - 5, 5, ".xlsm") == 0 ||
                                 path.compare(path.size() - 5, 5, ".XLSM") == 0);
        // Only a missing file is refused; an existing .xlsm workbook is passed on to the writer.
        if (macroName && xlsx::sniffFile(path) == xlsx::FileKind::Missing) {
            return Status::error(ErrorKind::Invalid, "不能新建启用宏的工作簿“" + path +
                                                         "”。请把扩展名改为 .xlsx 后再试。");
        }
        return createTargetOf<xlsx::SheetWriter>(path, where.table, columns, kXlsxLimits);
    }
    return createTargetOf<xls::SheetWriter>(path, where.table, columns, kXlsLimits);
}

// Both names share one driver object, and neither decides the format. openSource() and
// createTarget() ask workbookFormatOf() about the file itself, so an .xlsx workbook addressed as
// "Excel 8.0" is still handled as .xlsx.
void registerExcelDriver() {
    auto driver = std::make_shared<ExcelDriver>();
    DriverRegistry::instance().add("Excel 8.0", driver);
    DriverRegistry::instance().add("Excel 12.0 Xml", driver);
}

}  // namespace varnel::engine
