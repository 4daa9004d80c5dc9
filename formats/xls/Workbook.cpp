#include "formats/xls/Workbook.h"

#include <algorithm>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/RecordReader.h"
#include "formats/xls/SharedStrings.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

namespace {

const char* const kBuiltInNames[] = {
    "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",         "Database",
    "Criteria",         "Print_Area",      "Print_Titles", "Recorder",        "Data_Form",
    "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase",
};

// A NAME record kept until the globals are read (BIFF5 puts NAME records
// before the sheets they refer to).
struct RawName {
    Bytes data;
};

struct ExternSheetEntry {
    uint16_t supBook = 0;
    uint16_t firstSheet = 0;
    uint16_t lastSheet = 0;
};

// The first six bytes of a BOUNDSHEET record, the same in BIFF5 and BIFF8:
// the stream position of the sheet's BOF, its visibility and its type.
SheetInfo boundSheetHead(const uint8_t* data) {
    SheetInfo sheet;
    sheet.offset = getU32(data);
    const uint8_t state = data[4] & 0x03;
    sheet.visibility = state == 1   ? SheetVisibility::Hidden
                       : state == 2 ? SheetVisibility::VeryHidden
                                    : SheetVisibility::Visible;
    const uint8_t kind = data[5];
    sheet.type = kind == 0   ? SheetType::Worksheet
                 : kind == 1 ? SheetType::MacroSheet
                 : kind == 2 ? SheetType::Chart
                 : kind == 6 ? SheetType::VisualBasicModule
                             : SheetType::Other;
    return sheet;
}

}  // namespace

// Parsing state of the globals that does not outlive open().
class WorkbookReaderDetail {
  public:
    explicit WorkbookReaderDetail(Workbook& book) : book_(book) {}

    Status run();

  private:
    Status fail(ReadOutcome outcome, uint64_t position) const;
    void readFormat(const Record& r);
    void readXf(const Record& r);
    Status readBoundSheet(const Record& r);
    void readSupBook(const Record& r);
    void readExternSheet(const Bytes& data);
    Status readSst(RecordReader& reader, const Record& first);
    void resolveNames();
    std::optional<NameTarget> targetOf(const uint8_t* formula, size_t size, int scope) const;
    std::string text8(const uint8_t* bytes, size_t count);

    Workbook& book_;
    std::vector<std::pair<uint16_t, std::string>> formats_;
    std::vector<uint16_t> xfFormats_;
    std::vector<RawName> rawNames_;
    std::vector<bool> supBookIsSelf_;
    std::vector<ExternSheetEntry> externSheets_;
};

Workbook::~Workbook() = default;

Result<std::unique_ptr<Workbook>> Workbook::open(const std::string& path) {
    auto file = openWorkbookFile(path);
    if (!file) return file.status();
    return read(std::move(file.value()), path);
}

Result<std::unique_ptr<Workbook>> Workbook::openBytes(std::vector<uint8_t> bytes,
                                                      const std::string& displayName) {
    auto file = openWorkbookBytes(std::move(bytes), displayName);
    if (!file) return file.status();
    return read(std::move(file.value()), displayName);
}

Result<std::unique_ptr<Workbook>> Workbook::read(WorkbookFile file, const std::string& path) {
    std::unique_ptr<Workbook> book(new Workbook());
    book->path_ = path;
    book->stream_ = std::move(file.stream);
    book->bookStream_ = file.bookStream;
    book->inCompoundFile_ = file.inCompoundFile;
    WorkbookReaderDetail detail(*book);
    Status status = detail.run();
    if (!status) return status;
    return book;
}

std::optional<size_t> Workbook::findSheet(std::string_view name) const {
    const std::u16string wanted = foldSheetName(utf8ToUtf16(name));
    for (size_t i = 0; i < sheets_.size(); ++i) {
        if (foldSheetName(utf8ToUtf16(sheets_[i].name)) == wanted) return i;
    }
    return std::nullopt;
}

std::string_view Workbook::sharedString(size_t index) const {
    if (index + 1 >= sstStarts_.size()) return {};
    return std::string_view(sstText_).substr(sstStarts_[index],
                                             sstStarts_[index + 1] - sstStarts_[index]);
}

void Workbook::appendCodePageText(std::string& out, const uint8_t* bytes, size_t count) {
    if (!decoder_) decoder_ = std::make_unique<CodePageDecoder>(codePage_);
    decoder_->append(out, bytes, count);
}

Status Workbook::truncatedAt(uint64_t position) const {
    return readError(path_, ErrorKind::Corrupt, problem::truncatedAt(position));
}
Status Workbook::damagedAt(uint64_t position) const {
    return readError(path_, ErrorKind::Corrupt, problem::damagedAt(position));
}
Status Workbook::unreadableAt(uint64_t position) const {
    return readError(path_, ErrorKind::Corrupt, problem::unreadableAt(position));
}

// ------------------------------------------------------------ the globals

Status WorkbookReaderDetail::fail(ReadOutcome outcome, uint64_t position) const {
    switch (outcome) {
        case ReadOutcome::IoError:
            return book_.unreadableAt(position);
        case ReadOutcome::End:
        case ReadOutcome::Truncated:
        default:
            return book_.truncatedAt(position);
    }
}

std::string WorkbookReaderDetail::text8(const uint8_t* bytes, size_t count) {
    std::string out;
    book_.appendCodePageText(out, bytes, count);
    return out;
}

Status WorkbookReaderDetail::run() {
    RecordReader reader(book_.stream());
    Record r;
    ReadOutcome outcome = reader.next(r);
    if (outcome != ReadOutcome::Record) {
        if (book_.stream().size() == 0)
            return readError(book_.path_, ErrorKind::Corrupt, problem::kNotWorkbook);
        return fail(outcome, 0);
    }
    if (r.id == biff::kBofBiff2 || r.id == biff::kBofBiff3 || r.id == biff::kBofBiff4) {
        return readError(book_.path_, ErrorKind::Unsupported, problem::kTooOld);
    }
    if (r.id != biff::kBof || r.size < 4) {
        return readError(book_.path_, ErrorKind::Corrupt, problem::kNotWorkbook);
    }
    const uint16_t version = getU16(r.data);
    const uint16_t type = getU16(r.data + 2);
    if (version == biff::kVersionBiff5) {
        book_.biff_ = 5;
    } else if (version == biff::kVersionBiff8) {
        book_.biff_ = 8;
    } else if (version > 0 && version < biff::kVersionBiff5) {
        return readError(book_.path_, ErrorKind::Unsupported, problem::kTooOld);
    } else {
        book_.biff_ = book_.bookStream_ ? 5 : 8;
    }
    if (type != biff::kSubstreamGlobals) {
        return readError(book_.path_, ErrorKind::Unsupported, problem::kTooOld);
    }
    book_.codePage_ = book_.biff_ == 8 ? 1200 : 0;

    // The code page must be known before BIFF5 names are decoded, so sheet
    // and format names of BIFF5 are kept as bytes until the end.
    struct Pending {
        size_t index;
        Bytes bytes;
    };
    std::vector<Pending> pendingSheetNames;
    std::vector<Pending> pendingFormats;

    for (;;) {
        outcome = reader.next(r);
        if (outcome != ReadOutcome::Record) return fail(outcome, reader.position());
        if (r.id == biff::kEof) break;
        switch (r.id) {
            case biff::kFilePass:
                return readError(book_.path_, ErrorKind::Unsupported, problem::kEncrypted);
            case biff::kCodePage:
                if (r.size >= 2) book_.codePage_ = getU16(r.data);
                break;
            case biff::kDateMode:
                if (r.size >= 2) book_.uses1904_ = getU16(r.data) == 1;
                break;
            case biff::kFormat:
            case biff::kFormatBiff4:
                if (book_.biff_ == 5 && r.size >= 3) {
                    const size_t count = std::min<size_t>(r.data[2], r.size - 3);
                    formats_.emplace_back(getU16(r.data), std::string());
                    pendingFormats.push_back(
                        {formats_.size() - 1, Bytes(r.data + 3, r.data + 3 + count)});
                } else {
                    readFormat(r);
                }
                break;
            case biff::kXf:
                readXf(r);
                break;
            case biff::kBoundSheet: {
                if (book_.biff_ == 5) {
                    if (r.size < 7) return book_.damagedAt(r.position);
                    SheetInfo sheet = boundSheetHead(r.data);
                    const size_t count = std::min<size_t>(r.data[6], r.size - 7);
                    book_.sheets_.push_back(sheet);
                    pendingSheetNames.push_back(
                        {book_.sheets_.size() - 1, Bytes(r.data + 7, r.data + 7 + count)});
                } else {
                    Status status = readBoundSheet(r);
                    if (!status) return status;
                }
                break;
            }
            case biff::kName:
                rawNames_.push_back({Bytes(r.data, r.data + r.size)});
                break;
            case biff::kSupBook:
                readSupBook(r);
                break;
            case biff::kExternSheet: {
                Bytes data(r.data, r.data + r.size);
                Record more;
                while (reader.next(more) == ReadOutcome::Record) {
                    if (more.id != biff::kContinue) {
                        reader.unread();
                        break;
                    }
                    data.insert(data.end(), more.data, more.data + more.size);
                }
                if (book_.biff_ == 8) readExternSheet(data);
                break;
            }
            case biff::kSst: {
                Status status = readSst(reader, r);
                if (!status) return status;
                break;
            }
            case biff::kBof:
                // A sheet's BOF before the globals' EOF: the globals ended
                // without one. Everything needed has been read.
                goto done;
            default:
                break;
        }
    }
done:
    if (book_.biff_ == 5) {
        // Byte strings need a code page. Without a usable one (none, 0, or
        // one of Unicode's, 1200 or 65001, which BIFF5 strings never are)
        // they are taken to be in the ANSI code page of this program's users,
        // as text files are.
        if (book_.codePage_ == 0 || book_.codePage_ == 1200 || book_.codePage_ == 65001)
            book_.codePage_ = kUsersCodePage;
        if (!CodePageDecoder::known(book_.codePage_)) {
            return readError(book_.path_, ErrorKind::Unsupported,
                             "工作簿的文字用代码页 " + std::to_string(book_.codePage_) +
                                 " 保存，本程序不认识这种编码，无法读出其中的文字。"
                                 "请在 Excel 中把它另存为“Excel 97-2003 工作簿 (*.xls)”后再试。");
        }
    }
    for (auto& p : pendingSheetNames)
        book_.sheets_[p.index].name = text8(p.bytes.data(), p.bytes.size());
    for (auto& p : pendingFormats) formats_[p.index].second = text8(p.bytes.data(), p.bytes.size());

    book_.xfIsDate_.resize(xfFormats_.size());
    for (size_t i = 0; i < xfFormats_.size(); ++i) {
        const uint16_t id = xfFormats_[i];
        const auto custom = std::find_if(formats_.rbegin(), formats_.rend(),
                                         [id](const auto& f) { return f.first == id; });
        book_.xfIsDate_[i] = custom != formats_.rend() ? isDateFormatString(custom->second)
                                                       : isBuiltInDateFormat(id);
    }
    resolveNames();
    return Status::ok();
}

void WorkbookReaderDetail::readFormat(const Record& r) {
    if (r.size < 5) return;
    ContinuedData data;
    data.append(r.data + 2, r.size - 2);
    ContinuedCursor cursor;
    std::string text;
    if (!readContinuedString(data, cursor, text, 2)) return;
    formats_.emplace_back(getU16(r.data), std::move(text));
}

void WorkbookReaderDetail::readXf(const Record& r) {
    if (r.size < 4) {
        xfFormats_.push_back(0);
        return;
    }
    xfFormats_.push_back(getU16(r.data + 2));
}

Status WorkbookReaderDetail::readBoundSheet(const Record& r) {
    if (r.size < 8) return book_.damagedAt(r.position);
    SheetInfo sheet = boundSheetHead(r.data);
    ContinuedData data;
    data.append(r.data + 6, r.size - 6);
    ContinuedCursor cursor;
    if (!readContinuedString(data, cursor, sheet.name, 1)) return book_.damagedAt(r.position);
    book_.sheets_.push_back(std::move(sheet));
    return Status::ok();
}

void WorkbookReaderDetail::readSupBook(const Record& r) {
    // The workbook's own SUPBOOK: sheet count, then 0x0401.
    supBookIsSelf_.push_back(r.size == 4 && getU16(r.data + 2) == 0x0401);
}

void WorkbookReaderDetail::readExternSheet(const Bytes& data) {
    if (data.size() < 2) return;
    const size_t count = std::min<size_t>(getU16(data.data()), (data.size() - 2) / 6);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data.data() + 2 + 6 * i;
        externSheets_.push_back({getU16(p), getU16(p + 2), getU16(p + 4)});
    }
}

Status WorkbookReaderDetail::readSst(RecordReader& reader, const Record& first) {
    // The records are gathered first and joined once: a table can run to
    // tens of megabytes.
    std::vector<Bytes> records;
    size_t total = first.size;
    records.emplace_back(first.data, first.data + first.size);
    Record r;
    for (;;) {
        const ReadOutcome outcome = reader.next(r);
        if (outcome != ReadOutcome::Record) return fail(outcome, reader.position());
        if (r.id != biff::kContinue) {
            reader.unread();
            break;
        }
        records.emplace_back(r.data, r.data + r.size);
        total += r.size;
    }
    ContinuedData data;
    data.data.reserve(total);
    data.segmentEnds.reserve(records.size());
    for (auto& record : records) {
        data.append(record.data(), record.size());
        Bytes().swap(record);
    }
    SharedStringTable table = parseSharedStrings(data, false);
    book_.sstText_ = std::move(table.text);
    book_.sstStarts_ = std::move(table.starts);
    return Status::ok();
}

// ------------------------------------------------------------------ names

void WorkbookReaderDetail::resolveNames() {
    const bool biff8 = book_.biff_ == 8;
    for (const RawName& raw : rawNames_) {
        const Bytes& d = raw.data;
        if (d.size() < 14) continue;
        const uint16_t flags = getU16(d.data());
        const size_t nameChars = d[3];
        const size_t formulaSize = getU16(d.data() + 4);
        const uint16_t scope = getU16(d.data() + 8);  // one-based sheet index, 0 = workbook
        DefinedName name;
        name.hidden = flags & 0x0001;
        name.macro = (flags & 0x0002) || (flags & 0x0004) || (flags & 0x0008);
        name.builtIn = flags & 0x0020;
        size_t position = 14;
        std::string text;
        if (biff8) {
            if (position >= d.size()) continue;
            const bool wide = d[position] & 0x01;
            ++position;
            const size_t bytes = nameChars * (wide ? 2 : 1);
            if (bytes > d.size() - position) continue;
            if (wide) {
                appendUtf16leAsUtf8(text, d.data() + position, nameChars);
            } else {
                appendLatin1AsUtf8(text, d.data() + position, nameChars);
            }
            position += bytes;
        } else {
            if (nameChars > d.size() - position) continue;
            text = text8(d.data() + position, nameChars);
            position += nameChars;
        }
        if (name.builtIn && nameChars == 1) {
            // A built-in name is stored as one character: its code.
            const unsigned char code = d[biff8 ? 15 : 14];
            name.name = code < std::size(kBuiltInNames) ? kBuiltInNames[code] : text;
        } else {
            name.name = std::move(text);
        }
        if (name.name.empty()) continue;
        name.sheet = (scope >= 1 && scope <= book_.sheets_.size()) ? scope - 1 : -1;
        if (formulaSize <= d.size() - position && !name.macro) {
            name.target = targetOf(d.data() + position, formulaSize, name.sheet);
        }
        book_.names_.push_back(std::move(name));
    }
}

std::optional<NameTarget> WorkbookReaderDetail::targetOf(const uint8_t* f, size_t size, int) const {
    if (size == 0) return std::nullopt;
    const uint8_t token = f[0];
    const uint8_t base = token & 0x1F;  // the token class lives in bits 5-6
    const bool is3d = token >= 0x20 && token < 0x80;
    if (!is3d) return std::nullopt;
    Area area;
    size_t sheet = 0;
    if (book_.biff_ == 8) {
        uint16_t ixti;
        if (base == 0x1B && size == 11) {  // tArea3d
            ixti = getU16(f + 1);
            area.firstRow = getU16(f + 3);
            area.lastRow = getU16(f + 5);
            area.firstColumn = getU16(f + 7) & 0x3FFF;
            area.lastColumn = getU16(f + 9) & 0x3FFF;
        } else if (base == 0x1A && size == 7) {  // tRef3d
            ixti = getU16(f + 1);
            area.firstRow = area.lastRow = getU16(f + 3);
            area.firstColumn = area.lastColumn = getU16(f + 5) & 0x3FFF;
        } else {
            return std::nullopt;
        }
        if (ixti >= externSheets_.size()) return std::nullopt;
        const ExternSheetEntry& e = externSheets_[ixti];
        if (e.supBook >= supBookIsSelf_.size() || !supBookIsSelf_[e.supBook]) return std::nullopt;
        if (e.firstSheet != e.lastSheet) return std::nullopt;
        sheet = e.firstSheet;
    } else {
        int16_t externIndex;
        uint16_t firstSheet, lastSheet;
        if (base == 0x1B && size == 21) {  // tArea3d, BIFF5
            externIndex = static_cast<int16_t>(getU16(f + 1));
            firstSheet = getU16(f + 11);
            lastSheet = getU16(f + 13);
            area.firstRow = getU16(f + 15) & 0x3FFF;
            area.lastRow = getU16(f + 17) & 0x3FFF;
            area.firstColumn = f[19];
            area.lastColumn = f[20];
        } else if (base == 0x1A && size == 18) {  // tRef3d, BIFF5
            externIndex = static_cast<int16_t>(getU16(f + 1));
            firstSheet = getU16(f + 11);
            lastSheet = getU16(f + 13);
            area.firstRow = area.lastRow = getU16(f + 15) & 0x3FFF;
            area.firstColumn = area.lastColumn = f[17];
        } else {
            return std::nullopt;
        }
        if (externIndex >= 0 || firstSheet != lastSheet) return std::nullopt;
        sheet = firstSheet;
    }
    if (sheet >= book_.sheets_.size()) return std::nullopt;
    if (area.firstRow > area.lastRow || area.firstColumn > area.lastColumn) return std::nullopt;
    if (area.firstColumn >= biff::kMaxColumns) return std::nullopt;
    area.lastColumn = std::min<uint16_t>(area.lastColumn, biff::kMaxColumns - 1);
    return NameTarget{sheet, area};
}

}  // namespace varnel::xls
