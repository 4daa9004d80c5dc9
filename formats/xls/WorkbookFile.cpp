/*
 * Tells whether a file that is no compound file can still be read as a workbook stream, and picks
 * the error when it cannot. Both open functions pass checkOther to the shared openers in
 * varnel::sheet. It accepts a bare BIFF5/8 stream by its BOF record and hands other heads to
 * classifyOther, which returns an error from each of its branches.
 */
#include "formats/xls/WorkbookFile.h"

#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

namespace {

// What the first bytes of a file that is no compound file say it is.
Status classifyOther(const std::string& path, const uint8_t* head, size_t size) {
    if (size == 0) return readError(path, ErrorKind::Corrupt, problem::kEmptyFile);
    if (size >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) {
        return readError(path, ErrorKind::Unsupported, problem::kXlsx);
    }
    if (size >= 4) {
        const uint16_t id = getU16(head);
        if (id == biff::kBofBiff2 || id == biff::kBofBiff3 || id == biff::kBofBiff4) {
            return readError(path, ErrorKind::Unsupported, problem::kTooOld);
        }
    }
    // Skip a byte-order mark and blanks, then look for markup.
    size_t i = 0;
    if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
    // The UTF-16 marks must be caught before the scan below, which compares single bytes and would
    // misread two-byte characters.
    if (size >= 2 &&
        ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        return readError(path, ErrorKind::Corrupt, problem::kNotWorkbook);
    }
    // A head of nothing but blanks runs to size and ends as kNotWorkbook.
    while (i < size && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    if (i < size && head[i] == '<')
        return readError(path, ErrorKind::Unsupported, problem::kWebPage);
    return readError(path, ErrorKind::Corrupt, problem::kNotWorkbook);
}

bool looksLikeBareBiff(const uint8_t* head, size_t size) {
    // Eight bytes cover the record id, its length and the version read at offset 4.
    if (size < 8) return false;
    if (getU16(head) != biff::kBof) return false;
    const uint16_t length = getU16(head + 2);
    const uint16_t version = getU16(head + 4);
    return length >= 8 && (version == biff::kVersionBiff5 || version == biff::kVersionBiff8);
}

// A bare BIFF5/8 stream is read as it is; anything else is refused.
Status checkOther(const std::string& path, const uint8_t* head, size_t size) {
    if (looksLikeBareBiff(head, size)) return Status::ok();
    return classifyOther(path, head, size);
}

}  // namespace

Result<WorkbookFile> openWorkbookFile(const std::string& path) {
    return sheet::openWorkbookFile(path, checkOther);
}

Result<WorkbookFile> openWorkbookBytes(std::vector<uint8_t> bytes, const std::string& displayName) {
    return sheet::openWorkbookBytes(std::move(bytes), displayName, checkOther);
}

}  // namespace varnel::xls
