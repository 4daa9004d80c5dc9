/*
 * Checks report rows against the limits of the workbook format, splits sheets that grow too long,
 * measures column widths, and passes the rows on to a Backend that writes .xlsx or .xls. create()
 * settles what can be refused from the path alone and picks the backend; after it come
 * beginSheet(), writeRow() and one finish(). Everything in between lives in Impl: the current
 * sheet, the names used so far and the first failure, which later calls return again. A sheet is
 * ended by the next beginSheet(), by a spill or by finish(), and only then are its column widths
 * known and handed over.
 */
#include "formats/report/ReportWorkbook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "common/PendingFile.h"
#include "formats/report/ReportBackend.h"
#include "formats/xls/SheetName.h"
#include "formats/xls/TextCodec.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::report {

namespace {

constexpr size_t kMaxTextLength = 32767;  // UTF-16 units, as Excel counts
constexpr size_t kMaxSheetNameLength = 31;
constexpr double kMaxWidth = 60;
constexpr double kMinWidth = 6;
constexpr double kPadding = 2;

// Lower-cases ASCII letters only, so the locale plays no part. A dot counts only after the last
// slash: "/a/r.XLSX" gives "xlsx", while "/a.b/report" gives "".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Whether code point `c` takes two columns (East Asian wide and full-width
// characters: CJK ideographs, kana, hangul, full-width forms).
bool isWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The widest line of `text` in columns, counted no further than the cap.
double textWidth(const std::string& text) {
    // `line` is the line being counted and `widest` the longest one ended by a newline; "ab\n中文字"
    // gives 2, then 6, and returns 6.
    double widest = 0, line = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            if (c == '\n') {
                widest = std::max(widest, line);
                line = 0;
            } else {
                line += 1;
            }
        } else {
            uint32_t code = 0;
            size_t length = 1;
            // The length checks keep the reads inside the string when it ends in the middle of a
            // character. Such a cut sequence falls through to the two-byte branch, which reads
            // nothing further and merely steps past the end, where the loop stops.
            if (c >= 0xF0 && i + 3 < text.size()) {
                code = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 |
                       (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
                length = 4;
            } else if (c >= 0xE0 && i + 2 < text.size()) {
                code = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
                length = 3;
            } else if (c >= 0xC0) {
                // Two-byte characters end at U+07FF, below the first wide range at U+1100, so any
                // narrow value serves and the real code point is not worked out.
                code = 0x80;
                length = 2;
            }
            i += length;
            line += isWide(code) ? 2 : 1;
        }
        // A column gets no wider than this, so the rest of a long text need not be scanned.
        if (line >= kMaxWidth) return kMaxWidth;
    }
    return std::max(widest, line);
}

double cellWidth(const xls::Cell& cell) {
    using Kind = xls::Cell::Kind;
    switch (cell.kind) {
        case Kind::Text:
        case Kind::Error:
            return textWidth(cell.text);
        case Kind::Number: {
            char buffer[32];
            // The shortest form that reads back as the same number: 0.1 counts 3, while 1/3 has 18
            // characters and is cut to 15, so that long fractions do not stretch the column.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell.number);
            return ec == std::errc() ? static_cast<double>(std::min<ptrdiff_t>(end - buffer, 15))
                                     : 11;
        }
        case Kind::Date:
            // The lengths of "yyyy-mm-dd hh:mm:ss" and "yyyy-mm-dd".
            return detail::hasTime(cell.number) ? 19 : 10;
        case Kind::Boolean:
            return 5;
        case Kind::Empty:
            return 0;
    }
    return 0;
}

std::string withThousands(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: 1048576 gets one with 6 left and one with 3 left, giving 1,048,576.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

// State of one workbook. The sheet fields below are replaced at each beginSheet(); a spill keeps
// the name, titles and text columns and starts the widths and row count afresh.
struct ReportWorkbook::Impl {
    std::string path;
    std::unique_ptr<detail::Backend> backend;
    uint32_t rowLimit = 0;
    // Tests true as long as nothing has failed; from the first failure on it holds that failure's
    // message.
    Status failed;
    bool finished = false;
    std::vector<std::string> names;
    // The entries of `names` in folded form, index for index, for comparing without case.
    std::vector<std::u16string> foldedNames;

    // The sheet being written.
    bool inSheet = false;
    // The name as the caller gave it. Spill names are built from it and not from the previous
    // part, so numbers do not pile up as "A (2) (3)".
    std::string baseName;
    // Number of the current part; the sheet under its own name is 1, so the first spill is "(2)".
    int part = 1;
    std::vector<std::string> titles;
    std::vector<bool> textColumns;
    // Widest content of each column so far, without padding; endSheet() adds that.
    std::vector<double> widths;
    uint32_t rows = 0;  // the title row counted

    Status fail(ErrorKind kind, const std::string& problem) {
        return fail(xls::writeError(path, kind, problem));
    }
    // Keeps the first failure and returns it, so a later problem cannot hide the original cause.
    Status fail(Status status) {
        if (failed) failed = std::move(status);
        return failed;
    }

    // Spilled sheets are in the list too: once "A" has gone on in "A (2)", a caller's own sheet "a
    // (2)" is refused.
    bool nameTaken(const std::string& name) const {
        const std::u16string folded = xls::foldSheetName(xls::utf8ToUtf16(name));
        return std::find(foldedNames.begin(), foldedNames.end(), folded) != foldedNames.end();
    }

    // "NAME (n)", the name shortened (by whole characters) to leave room
    // for the number.
    std::string spillName(int n) const {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // Room in UTF-16 units, as the name limit counts them: " (2)" leaves 27 of the 31, " (10)"
        // leaves 26.
        const size_t room = kMaxSheetNameLength - suffix.size();
        std::string base;
        size_t units = 0;
        for (size_t i = 0; i < baseName.size();) {
            size_t length = 1;
            const unsigned char c = static_cast<unsigned char>(baseName[i]);
            if (c >= 0xF0) {
                length = 4;
            } else if (c >= 0xE0) {
                length = 3;
            } else if (c >= 0xC0) {
                length = 2;
            }
            // A four-byte UTF-8 character is a surrogate pair in UTF-16 and so takes two units;
            // shorter ones take one.
            const size_t need = length == 4 ? 2 : 1;
            if (units + need > room) break;
            base.append(baseName, i, length);
            units += need;
            i += length;
        }
        while (!base.empty() && (base.back() == ' ' || base.back() == '\'')) base.pop_back();
        return base + suffix;
    }

    // Used for new and continued sheets alike. The name is recorded only after the backend has
    // taken both sheet and titles, so a sheet that failed to start is not listed.
    Status startSheet(const std::string& name) {
        Status status = backend->beginSheet(name, textColumns);
        if (status) status = backend->writeTitles(titles);
        if (!status) return fail(status);
        names.push_back(name);
        foldedNames.push_back(xls::foldSheetName(xls::utf8ToUtf16(name)));
        widths.assign(titles.size(), 0);
        for (size_t i = 0; i < titles.size(); ++i) widths[i] = textWidth(titles[i]);
        rows = 1;
        inSheet = true;
        return Status::ok();
    }

    // Does nothing when no sheet is open, which lets the first beginSheet() call it too. Content 3
    // wide becomes 5 with padding and is raised to 6; content 59 wide becomes 61 and is cut to 60.
    Status endSheet() {
        if (!inSheet) return Status::ok();
        inSheet = false;
        std::vector<double> columns(widths.size());
        for (size_t i = 0; i < widths.size(); ++i)
            columns[i] = std::clamp(widths[i] + kPadding, kMinWidth, kMaxWidth);
        Status status = backend->endSheet(columns);
        if (!status) return fail(status);
        return Status::ok();
    }

    // Passes over numbers already in use: if the caller began a sheet "A (2)" earlier, a spill of
    // "A" goes to "A (3)".
    Status spill() {
        Status status = endSheet();
        if (!status) return status;
        std::string name;
        do {
            name = spillName(++part);
        } while (nameTaken(name));
        return startSheet(name);
    }

    // `row` counts from 1 as the user sees it, `column` from 0.
    std::string where(size_t row, size_t column) const {
        return "工作表“" + names.back() + "”第 " + std::to_string(row) + " 行第 " +
               std::to_string(column + 1) + " 列";
    }
};

ReportWorkbook::ReportWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; the unique_ptr could not delete it from the header.
ReportWorkbook::~ReportWorkbook() = default;

Result<std::unique_ptr<ReportWorkbook>> ReportWorkbook::create(const std::string& path) {
    return create(path, ReportOptions{});
}

Result<std::unique_ptr<ReportWorkbook>> ReportWorkbook::create(const std::string& path,
                                                               const ReportOptions& options) {
    const std::string ext = lowerExtension(path);
    if (ext != "xlsx" && ext != "xls") {
        return xls::writeError(path, ErrorKind::Invalid,
                               "报告只能存为 Excel 工作簿（.xlsx 或 .xls）。"
                               "请把文件名的扩展名改为 .xlsx 或 .xls。");
    }
    // Problems with the target are found now, before the caller has produced any rows. That
    // nothing exists at the path is the normal case, so ENOENT passes.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return xls::writeError(path, ErrorKind::Invalid, xls::problem::fromErrno(EISDIR));
        if (!S_ISREG(info.st_mode))
            return xls::writeError(path, ErrorKind::Invalid, xls::problem::kNotRegular);
        if (PendingFile::replaceable(path, info) != 0) {
            return xls::writeError(path, ErrorKind::IoError,
                                   "文件是只读的，不能替换。请另选一个文件名。");
        }
    } else if (errno != ENOENT) {
        return xls::writeError(path, ErrorKind::IoError, xls::problem::fromErrno(errno));
    }
    auto backend =
        ext == "xlsx" ? detail::makeXlsxBackend(path, options.sync) : detail::makeXlsBackend(path);
    if (!backend) return backend.status();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->backend = std::move(*backend);
    impl->rowLimit = impl->backend->maxRows();
    // A limit below 2 would leave no room for a row under the title and is ignored, as is one that
    // does not lower the format's own. With 2, each data row gets a sheet of its own.
    if (options.rowLimit >= 2 && options.rowLimit < impl->rowLimit)
        impl->rowLimit = options.rowLimit;
    return std::unique_ptr<ReportWorkbook>(new ReportWorkbook(std::move(impl)));
}

Status ReportWorkbook::beginSheet(const std::string& name, const std::vector<std::string>& titles,
                                  const std::vector<bool>& textColumns) {
    Impl& m = *impl_;
    if (!m.failed) return m.failed;
    // Returned without being recorded, so `failed` goes on telling how finish() itself went.
    if (m.finished) return xls::writeError(m.path, ErrorKind::Internal, "写入已经结束。");
    if (Status status = xls::checkSheetName(name); !status)
        return m.fail(status.kind(), status.message());
    if (m.nameTaken(name)) {
        return m.fail(ErrorKind::Exists, "工作簿中已经有名为“" + name +
                                             "”的工作表（工作表名不区分大小写），报告没有写出。");
    }
    // Titles and text flags may differ in number; the larger count is checked, and the missing
    // flags are filled with false below.
    const size_t columns = std::max(titles.size(), textColumns.size());
    if (columns > m.backend->maxColumns()) {
        return m.fail(ErrorKind::Invalid, "工作表“" + name + "”有 " + withThousands(columns) +
                                              " 列，超过了这种工作簿最多 " +
                                              withThousands(m.backend->maxColumns()) +
                                              " 列的限制，报告没有写出。");
    }
    for (size_t i = 0; i < titles.size(); ++i) {
        // UTF-8 never has fewer bytes than UTF-16 has units, so a text of at most 32,767 bytes
        // fits and the slower count is skipped.
        if (titles[i].size() > kMaxTextLength && xls::utf16Length(titles[i]) > kMaxTextLength) {
            return m.fail(ErrorKind::Invalid, "工作表“" + name + "”第 " + std::to_string(i + 1) +
                                                  " 列的标题超过了 Excel 单元格最多能放的 32,767 "
                                                  "个字符，报告没有写出。");
        }
    }
    // The previous sheet must be ended while its widths are still here; startSheet() overwrites
    // them.
    Status status = m.endSheet();
    if (!status) return status;
    m.baseName = name;
    m.part = 1;
    m.titles = titles;
    m.textColumns = textColumns;
    m.textColumns.resize(columns, false);
    return m.startSheet(name);
}

Status ReportWorkbook::writeRow(const std::vector<ReportCell>& cells) {
    Impl& m = *impl_;
    if (!m.failed) return m.failed;
    if (m.finished) return xls::writeError(m.path, ErrorKind::Internal, "写入已经结束。");
    if (!m.inSheet) return m.fail(ErrorKind::Internal, "还没有开始任何工作表，不能写入行。");
    // Blank unmarked cells at the end of the row count neither toward the column limit nor toward
    // the widths. A marked blank counts, since its fill is visible.
    size_t used = cells.size();
    while (used > 0 && cells[used - 1].value.isEmpty() && !cells[used - 1].marked) --used;
    if (used > m.backend->maxColumns()) {
        return m.fail(ErrorKind::Invalid, "工作表“" + m.names.back() + "”的一行有 " +
                                              withThousands(used) + " 列，超过了这种工作簿最多 " +
                                              withThousands(m.backend->maxColumns()) +
                                              " 列的限制，报告没有写出。");
    }
    // Spills when a further row arrives, not when the sheet fills up, so a sheet that ends exactly
    // at the limit leaves no continuation with only titles. It comes before the text check so that
    // a message names the sheet and row where the text would have stood.
    if (m.rows >= m.rowLimit) {
        Status status = m.spill();
        if (!status) return status;
    }
    for (size_t i = 0; i < used; ++i) {
        const xls::Cell& v = cells[i].value;
        if (v.kind != xls::Cell::Kind::Text || v.text.size() <= kMaxTextLength) continue;
        const size_t units = xls::utf16Length(v.text);
        if (units > kMaxTextLength) {
            return m.fail(ErrorKind::Invalid,
                          m.where(m.rows + 1, i) + "的文字有 " + withThousands(units) +
                              " 个字符，超过了 Excel 单元格最多能放的 32,767 个字符。"
                              "为了不丢失文字，报告没有写出。");
        }
    }
    // Rows may have more cells than there are titles; the added columns start at width 0.
    if (m.widths.size() < used) m.widths.resize(used, 0);
    for (size_t i = 0; i < used; ++i) {
        // A column already at the cap cannot grow, so its cells are no longer measured.
        if (m.widths[i] >= kMaxWidth) continue;
        m.widths[i] = std::max(m.widths[i], cellWidth(cells[i].value));
    }
    Status status = m.backend->writeRow(cells);
    if (!status) return m.fail(status);
    ++m.rows;
    return Status::ok();
}

// A repeated call returns the failure if there was one, and otherwise an error of its own.
Status ReportWorkbook::finish() {
    Impl& m = *impl_;
    if (m.finished && !m.failed) return m.failed;
    if (m.finished) return xls::writeError(m.path, ErrorKind::Internal, "写入已经结束。");
    // Set before the work starts, so a finish() that fails cannot be run a second time.
    m.finished = true;
    if (!m.failed) return m.failed;
    // The backends may count on at least one sheet; the .xls one takes the last sheet's position
    // without checking.
    if (m.names.empty()) {
        return m.fail(ErrorKind::Internal, "报告中没有任何工作表，没有写出。");
    }
    Status status = m.endSheet();
    if (!status) return status;
    status = m.backend->finish();
    if (!status) return m.fail(status);
    return Status::ok();
}

std::vector<std::string> ReportWorkbook::sheetNames() const {
    return impl_->names;
}

}  // namespace varnel::report
