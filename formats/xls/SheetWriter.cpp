#include "formats/xls/SheetWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/RecordReader.h"
#include "formats/xls/SharedStrings.h"
#include "formats/xls/SharedStringsWriter.h"
#include "formats/xls/SheetStream.h"
#include "formats/xls/TextCodec.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
const char* const kDateFormat = "yyyy-mm-dd";
const char* const kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";
// Smaller workbook streams would go into the compound file's mini stream,
// which Excel does not read them from.
constexpr size_t kMinimumStreamSize = 4096;

struct RawRecord {
    uint16_t id = 0;
    Bytes data;
};

// BIFF8 string: character count (1 or 2 bytes), flags, characters.
Bytes unicodeString(std::string_view utf8, int countSize) {
    const std::u16string units = utf8ToUtf16(utf8);
    const bool wide = std::any_of(units.begin(), units.end(), [](char16_t c) { return c > 0xFF; });
    Bytes out;
    if (countSize == 1) {
        appendU8(out, static_cast<uint8_t>(units.size()));
    } else {
        appendU16(out, static_cast<uint16_t>(units.size()));
    }
    appendU8(out, wide ? 1 : 0);
    for (char16_t c : units) {
        if (wide) {
            appendU16(out, c);
        } else {
            appendU8(out, static_cast<uint8_t>(c));
        }
    }
    return out;
}

RawRecord u16Record(uint16_t id, uint16_t value) {
    RawRecord r{id, {}};
    appendU16(r.data, value);
    return r;
}

RawRecord formatRecord(uint16_t id, const char* format) {
    RawRecord r{biff::kFormat, {}};
    appendU16(r.data, id);
    const Bytes text = unicodeString(format, 2);
    r.data.insert(r.data.end(), text.begin(), text.end());
    return r;
}

// A cell XF (or a style XF) with the workbook's first font and no borders.
RawRecord xfRecord(uint16_t fontIndex, uint16_t formatId, bool style, uint8_t usedAttributes) {
    RawRecord r{biff::kXf, {}};
    appendU16(r.data, fontIndex);
    appendU16(r.data, formatId);
    appendU16(r.data, style ? 0xFFF5 : 0x0001);  // locked; style XFs have no parent
    appendU8(r.data, 0x20);                      // bottom-aligned
    appendU8(r.data, 0);
    appendU8(r.data, 0);
    appendU8(r.data, usedAttributes);
    appendU32(r.data, 0);
    appendU32(r.data, 0);
    appendU16(r.data, 0x20C0);  // automatic pattern colours
    return r;
}

RawRecord boundSheetRecord(const std::string& name) {
    RawRecord r{biff::kBoundSheet, {}};
    appendU32(r.data, 0);  // patched once positions are known
    appendU8(r.data, 0);   // visible
    appendU8(r.data, 0);   // worksheet
    const Bytes text = unicodeString(name, 1);
    r.data.insert(r.data.end(), text.begin(), text.end());
    return r;
}

Status asWriteError(const Status& status) {
    static const std::string kRead = "无法读取工作簿";
    std::string message = status.message();
    if (message.compare(0, kRead.size(), kRead) == 0)
        message = "无法写入工作簿" + message.substr(kRead.size());
    return Status::error(status.kind(), message);
}

// ------------------------------------------- an existing workbook's globals

struct ExistingXf {
    bool style;
    uint16_t format;
};

struct Existing {
    std::vector<RawRecord> records;  // through the globals' EOF
    uint64_t end = 0;                // stream position after that EOF
    bool uses1904 = false;
    std::vector<uint32_t> sheetOffsets;
    size_t lastBoundSheet = kNone, tabId = kNone, selfSupBook = kNone;
    size_t sst = kNone, sstRecords = 0, extSst = kNone;
    size_t lastFormat = kNone, firstXf = kNone, lastXf = kNone, eof = kNone;
    std::vector<ExistingXf> xfs;
    uint16_t nextFormatId = biff::kFirstUserFormat;
    std::optional<uint16_t> dateFormatId, dateTimeFormatId;
    SharedStringTable strings;
    ContinuedData sstData;

    // What the new sheet's cells use, and what has to be added for it.
    CellFormats formats;
    bool addGeneralXf = false;
    bool addDateXf = false, addDateTimeXf = false;
    bool addDateFormat = false, addDateTimeFormat = false;
    uint16_t newDateFormatId = 0, newDateTimeFormatId = 0;
};

Result<Existing> analyze(ByteSource& stream, const std::string& path,
                         const std::string& sheetName) {
    Existing e;
    RecordReader reader(stream);
    Record r;
    const auto broken = [&](ReadOutcome outcome) {
        return writeError(path, ErrorKind::Corrupt,
                          outcome == ReadOutcome::IoError
                              ? problem::unreadableAt(reader.position())
                              : problem::truncatedAt(reader.position()));
    };
    ReadOutcome outcome = reader.next(r);
    if (outcome != ReadOutcome::Record) return broken(outcome);
    if (r.id != biff::kBof || r.size < 4 || getU16(r.data + 2) != biff::kSubstreamGlobals) {
        return writeError(path, ErrorKind::Corrupt, problem::kNotWorkbook);
    }
    if (getU16(r.data) != biff::kVersionBiff8) {
        return writeError(
            path, ErrorKind::Unsupported,
            "这是 Excel 5.0/95 或更早版本的工作簿，不能向其中添加工作表。"
            "请在 Excel 中把它另存为“Excel 97-2003 工作簿 (*.xls)”，或另选一个文件名。");
    }
    e.records.push_back({r.id, Bytes(r.data, r.data + r.size)});
    const std::u16string wanted = foldSheetName(utf8ToUtf16(sheetName));
    uint16_t mainId = r.id;
    for (;;) {
        outcome = reader.next(r);
        if (outcome != ReadOutcome::Record) return broken(outcome);
        const size_t index = e.records.size();
        e.records.push_back({r.id, Bytes(r.data, r.data + r.size)});
        const Bytes& d = e.records.back().data;
        if (r.id != biff::kContinue) mainId = r.id;
        switch (r.id) {
            case biff::kFilePass:
                return writeError(path, ErrorKind::Unsupported, problem::kEncrypted);
            case biff::kProtect:
                if (d.size() >= 2 && getU16(d.data()) != 0) {
                    return writeError(path, ErrorKind::Unsupported,
                                      "工作簿的结构受保护，不能向其中添加工作表。"
                                      "请在 Excel 中撤消工作簿保护后再试，或另选一个文件名。");
                }
                break;
            case biff::kDateMode:
                e.uses1904 = d.size() >= 2 && getU16(d.data()) == 1;
                break;
            case biff::kBoundSheet: {
                if (d.size() < 8)
                    return writeError(path, ErrorKind::Corrupt, problem::damagedAt(r.position));
                ContinuedData name;
                name.append(d.data() + 6, d.size() - 6);
                ContinuedCursor cursor;
                std::string text;
                if (!readContinuedString(name, cursor, text, 1)) {
                    return writeError(path, ErrorKind::Corrupt, problem::damagedAt(r.position));
                }
                if (foldSheetName(utf8ToUtf16(text)) == wanted) {
                    return writeError(path, ErrorKind::Exists,
                                      "工作簿中已经有名为“" + text +
                                          "”的工作表（工作表名不区分大小写）。"
                                          "请换一个工作簿或删除那个工作表。");
                }
                e.sheetOffsets.push_back(getU32(d.data()));
                e.lastBoundSheet = index;
                break;
            }
            case biff::kTabId:
                e.tabId = index;
                break;
            case biff::kSupBook:
                if (d.size() == 4 && getU16(d.data() + 2) == 0x0401 && e.selfSupBook == kNone) {
                    e.selfSupBook = index;
                }
                break;
            case biff::kSst:
                if (e.sst == kNone) {
                    e.sst = index;
                    e.sstRecords = 1;
                }
                break;
            case biff::kContinue:
                if (mainId == biff::kSst && e.sst != kNone && index == e.sst + e.sstRecords)
                    ++e.sstRecords;
                break;
            case biff::kExtSst:
                e.extSst = index;
                break;
            case biff::kFormat: {
                e.lastFormat = index;
                if (d.size() < 5) break;
                const uint16_t id = getU16(d.data());
                e.nextFormatId = std::max<uint16_t>(e.nextFormatId, static_cast<uint16_t>(id + 1));
                ContinuedData text;
                text.append(d.data() + 2, d.size() - 2);
                ContinuedCursor cursor;
                std::string format;
                if (readContinuedString(text, cursor, format, 2)) {
                    if (format == kDateFormat && !e.dateFormatId) e.dateFormatId = id;
                    if (format == kDateTimeFormat && !e.dateTimeFormatId) e.dateTimeFormatId = id;
                }
                break;
            }
            case biff::kXf:
                if (e.firstXf == kNone) e.firstXf = index;
                e.lastXf = index;
                e.xfs.push_back({d.size() >= 6 && (d[4] & 0x04) != 0,
                                 d.size() >= 4 ? getU16(d.data() + 2) : uint16_t(0)});
                break;
            case biff::kBof:
                return writeError(path, ErrorKind::Corrupt, problem::damagedAt(r.position));
            default:
                break;
        }
        if (r.id == biff::kEof) {
            e.eof = index;
            break;
        }
    }
    e.end = reader.position();
    if (e.xfs.empty() || e.lastBoundSheet == kNone) {
        return writeError(path, ErrorKind::Corrupt, problem::kNotWorkbook);
    }
    if (e.sst != kNone) {
        for (size_t i = 0; i < e.sstRecords; ++i) {
            const Bytes& d = e.records[e.sst + i].data;
            e.sstData.append(d.data(), d.size());
        }
        e.strings = parseSharedStrings(e.sstData, true);
        if (!e.strings.complete) {
            return writeError(path, ErrorKind::Corrupt, "文件已损坏（共享字符串表不完整）。");
        }
        // Bytes after the last string (seen in some writers' output) are
        // dropped, so that the strings added follow the last one.
        ContinuedData kept;
        for (size_t i = 0; i < e.sstData.segmentEnds.size(); ++i) {
            const size_t start = e.sstData.segmentStart(i);
            const size_t end = std::min(e.sstData.segmentEnds[i], e.strings.end);
            if (end <= start && i > 0) break;
            kept.append(e.sstData.data.data() + start, end > start ? end - start : 0);
        }
        e.sstData = std::move(kept);
    }

    // The formats of the new cells: existing XFs where there are fitting
    // ones, new ones appended after the last XF otherwise.
    uint16_t next = static_cast<uint16_t>(e.xfs.size());
    const auto cellXfWithFormat = [&](uint16_t format) -> std::optional<uint16_t> {
        if (e.xfs.size() > 15 && !e.xfs[15].style && e.xfs[15].format == format) return 15;
        for (size_t i = 0; i < e.xfs.size(); ++i) {
            if (!e.xfs[i].style && e.xfs[i].format == format) return static_cast<uint16_t>(i);
        }
        return std::nullopt;
    };
    if (auto general = cellXfWithFormat(0)) {
        e.formats.general = *general;
    } else {
        e.addGeneralXf = true;
        e.formats.general = next++;
    }
    std::optional<uint16_t> dateXf =
        e.dateFormatId ? cellXfWithFormat(*e.dateFormatId) : std::nullopt;
    std::optional<uint16_t> dateTimeXf =
        e.dateTimeFormatId ? cellXfWithFormat(*e.dateTimeFormatId) : std::nullopt;
    uint16_t nextFormat = e.nextFormatId;
    if (dateXf) {
        e.formats.date = *dateXf;
    } else {
        e.addDateXf = true;
        e.formats.date = next++;
        if (e.dateFormatId) {
            e.newDateFormatId = *e.dateFormatId;
        } else {
            e.addDateFormat = true;
            e.newDateFormatId = nextFormat++;
        }
    }
    if (dateTimeXf) {
        e.formats.dateTime = *dateTimeXf;
    } else {
        e.addDateTimeXf = true;
        e.formats.dateTime = next++;
        if (e.dateTimeFormatId) {
            e.newDateTimeFormatId = *e.dateTimeFormatId;
        } else {
            e.addDateTimeFormat = true;
            e.newDateTimeFormatId = nextFormat++;
        }
    }
    return e;
}

// ---------------------------------------------- the globals being written

struct Globals {
    std::vector<RawRecord> records;
    std::vector<size_t> oldBoundSheets;
    size_t newBoundSheet = kNone;
    size_t sstFirst = kNone;
    size_t extSst = kNone;
    SstLayout sst;

    void addSst(const SstLayout& layout) {
        sstFirst = records.size();
        for (size_t i = 0; i < layout.records().size(); ++i) {
            records.push_back({i == 0 ? biff::kSst : biff::kContinue, layout.records()[i]});
        }
        extSst = records.size();
        records.push_back({biff::kExtSst, Bytes(layout.extSstSize(), 0)});
    }

    uint64_t size() const {
        uint64_t total = 0;
        for (const auto& r : records) total += biff::kRecordHeaderSize + r.data.size();
        return total;
    }

    // Fills in the stream positions and returns the bytes.
    Bytes bytes(const std::vector<uint32_t>& oldOffsets, int64_t shift, uint64_t newSheetAt) {
        std::vector<uint64_t> positions;
        uint64_t at = 0;
        for (const auto& r : records) {
            positions.push_back(at);
            at += biff::kRecordHeaderSize + r.data.size();
        }
        for (size_t i = 0; i < oldBoundSheets.size() && i < oldOffsets.size(); ++i) {
            putU32(records[oldBoundSheets[i]].data.data(),
                   static_cast<uint32_t>(oldOffsets[i] + shift));
        }
        putU32(records[newBoundSheet].data.data(), static_cast<uint32_t>(newSheetAt));
        if (sstFirst != kNone) {
            std::vector<uint64_t> sstPositions(
                positions.begin() + static_cast<std::ptrdiff_t>(sstFirst),
                positions.begin() + static_cast<std::ptrdiff_t>(extSst));
            records[extSst].data = sst.extSst(sstPositions);
        }
        Bytes out;
        out.reserve(at);
        for (const auto& r : records) {
            appendU16(out, r.id);
            appendU16(out, static_cast<uint16_t>(r.data.size()));
            out.insert(out.end(), r.data.begin(), r.data.end());
        }
        return out;
    }
};

Globals freshGlobals(const std::string& sheetName, const NewStrings& strings) {
    Globals g;
    auto& out = g.records;
    {
        RawRecord bof{biff::kBof, {}};
        appendU16(bof.data, biff::kVersionBiff8);
        appendU16(bof.data, biff::kSubstreamGlobals);
        appendU16(bof.data, 0x0DBB);
        appendU16(bof.data, 0x07CC);
        appendU32(bof.data, 0);
        appendU32(bof.data, 6);
        out.push_back(std::move(bof));
    }
    out.push_back(u16Record(biff::kInterfaceHdr, 0x04B0));
    out.push_back(u16Record(biff::kMms, 0));
    out.push_back({biff::kInterfaceEnd, {}});
    {
        RawRecord access{biff::kWriteAccess, unicodeString("Varnel", 2)};
        access.data.resize(112, ' ');
        out.push_back(std::move(access));
    }
    out.push_back(u16Record(biff::kCodePage, 1200));
    out.push_back(u16Record(biff::kDsf, 0));
    out.push_back(u16Record(biff::kTabId, 1));
    out.push_back(u16Record(biff::kFnGroupCount, 14));
    out.push_back(u16Record(biff::kWindowProtect, 0));
    out.push_back(u16Record(biff::kProtect, 0));
    out.push_back(u16Record(biff::kPassword, 0));
    out.push_back(u16Record(biff::kProt4Rev, 0));
    out.push_back(u16Record(biff::kProt4RevPass, 0));
    out.push_back(u16Record(biff::kBackup, 0));
    out.push_back(u16Record(biff::kHideObj, 0));
    {
        RawRecord window{biff::kWindow1, {}};
        for (uint16_t v : {0, 0, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258})
            appendU16(window.data, v);
        out.push_back(std::move(window));
    }
    out.push_back(u16Record(biff::kDateMode, 0));
    out.push_back(u16Record(biff::kPrecision, 1));
    out.push_back(u16Record(biff::kRefreshAll, 0));
    out.push_back(u16Record(biff::kBookBool, 0));
    // Five fonts (readers skip index 4, so these are fonts 0-3 and 5): 宋体
    // 11 points, the default of Chinese Excel.
    for (int i = 0; i < 5; ++i) {
        RawRecord font{biff::kFont, {}};
        appendU16(font.data, 220);
        appendU16(font.data, 0);
        appendU16(font.data, 0x7FFF);
        appendU16(font.data, 400);
        appendU16(font.data, 0);
        appendU8(font.data, 0);
        appendU8(font.data, 2);     // family: roman
        appendU8(font.data, 0x86);  // character set: GB2312
        appendU8(font.data, 0);
        const Bytes name = unicodeString("宋体", 1);
        font.data.insert(font.data.end(), name.begin(), name.end());
        out.push_back(std::move(font));
    }
    out.push_back(formatRecord(biff::kFirstUserFormat, kDateFormat));
    out.push_back(formatRecord(biff::kFirstUserFormat + 1, kDateTimeFormat));
    // Style XFs 0-14 as Excel writes them, then the cell XFs 15-17.
    out.push_back(xfRecord(0, 0, true, 0x00));
    for (uint16_t i = 1; i < 15; ++i)
        out.push_back(xfRecord(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4));
    out.push_back(xfRecord(0, 0, false, 0x00));
    out.push_back(xfRecord(0, biff::kFirstUserFormat, false, 0x04));
    out.push_back(xfRecord(0, biff::kFirstUserFormat + 1, false, 0x04));
    {
        RawRecord style{biff::kStyle, {}};
        appendU16(style.data, 0x8000);  // built-in style, XF 0
        appendU8(style.data, 0);        // Normal
        appendU8(style.data, 0xFF);
        out.push_back(std::move(style));
    }
    out.push_back(u16Record(biff::kUseSelfs, 1));
    g.newBoundSheet = out.size();
    out.push_back(boundSheetRecord(sheetName));
    {
        RawRecord country{biff::kCountry, {}};
        appendU16(country.data, 86);
        appendU16(country.data, 86);
        out.push_back(std::move(country));
    }
    for (uint32_t i = 0; i < strings.count(); ++i)
        g.sst.append(strings.entry(i), strings.entrySize(i));
    g.sst.setCounts(strings.references(), strings.count());
    g.addSst(g.sst);
    out.push_back({biff::kEof, {}});
    return g;
}

Globals editedGlobals(Existing& e, const std::string& sheetName, const NewStrings& strings,
                      bool usesDates) {
    Globals g;
    if (e.sst != kNone) {
        g.sst = SstLayout(e.sstData, e.strings.placements);
    }
    for (uint32_t i = 0; i < strings.count(); ++i)
        g.sst.append(strings.entry(i), strings.entrySize(i));
    g.sst.setCounts(static_cast<uint32_t>(e.strings.declaredTotal + strings.references()),
                    static_cast<uint32_t>(e.strings.count() + strings.count()));
    const bool needSst = e.sst != kNone || strings.count() > 0;

    std::vector<RawRecord> newFormats;
    std::vector<RawRecord> newXfs;
    if (e.addGeneralXf) newXfs.push_back(xfRecord(0, 0, false, 0x00));
    if (usesDates) {
        if (e.addDateFormat) newFormats.push_back(formatRecord(e.newDateFormatId, kDateFormat));
        if (e.addDateTimeFormat)
            newFormats.push_back(formatRecord(e.newDateTimeFormatId, kDateTimeFormat));
        if (e.addDateXf) newXfs.push_back(xfRecord(0, e.newDateFormatId, false, 0x04));
        if (e.addDateTimeXf) newXfs.push_back(xfRecord(0, e.newDateTimeFormatId, false, 0x04));
    }

    auto& out = g.records;
    for (size_t i = 0; i < e.records.size(); ++i) {
        if (i == e.sst) {
            g.addSst(g.sst);
            i += e.sstRecords - 1;
            continue;
        }
        if (i == e.extSst && e.sst != kNone) continue;  // written with the SST
        if (i == e.eof && e.sst == kNone && needSst) g.addSst(g.sst);
        if (i == e.firstXf && e.lastFormat == kNone) {
            for (auto& f : newFormats) out.push_back(f);
        }
        RawRecord record = std::move(e.records[i]);
        if (i == e.tabId) {
            uint16_t highest = 0;
            for (size_t k = 0; k + 1 < record.data.size(); k += 2) {
                highest = std::max(highest, getU16(record.data.data() + k));
            }
            appendU16(record.data, static_cast<uint16_t>(highest + 1));
        } else if (i == e.selfSupBook) {
            putU16(record.data.data(), static_cast<uint16_t>(getU16(record.data.data()) + 1));
        } else if (record.id == biff::kBoundSheet) {
            g.oldBoundSheets.push_back(out.size());
        }
        out.push_back(std::move(record));
        if (i == e.lastFormat) {
            for (auto& f : newFormats) out.push_back(f);
        }
        if (i == e.lastXf) {
            for (auto& x : newXfs) out.push_back(x);
        }
        if (i == e.lastBoundSheet) {
            g.newBoundSheet = out.size();
            out.push_back(boundSheetRecord(sheetName));
        }
    }
    return g;
}

// The end of a sheet's substream (after its EOF), or nothing when it has none.
std::optional<uint64_t> substreamEnd(const Bytes& stream, uint64_t start,
                                     std::vector<uint64_t>* indexes) {
    uint64_t at = start;
    int depth = 0;
    while (at + biff::kRecordHeaderSize <= stream.size()) {
        const uint16_t id = getU16(&stream[at]);
        const uint16_t size = getU16(&stream[at + 2]);
        if (at + biff::kRecordHeaderSize + size > stream.size()) return std::nullopt;
        if (at == start && id != biff::kBof) return std::nullopt;
        if (id == biff::kBof) ++depth;
        if (id == biff::kIndex && depth == 1 && indexes) indexes->push_back(at);
        at += biff::kRecordHeaderSize + size;
        if (id == biff::kEof && --depth == 0) return at;
    }
    return std::nullopt;
}

}  // namespace

Status checkSheetName(const std::string& name) {
    const auto bad = [&](const std::string& why) {
        return Status::error(ErrorKind::Invalid, "工作表名“" + name + "”不能使用：" + why);
    };
    const std::u16string units = utf8ToUtf16(name);
    if (units.empty()) return Status::error(ErrorKind::Invalid, "工作表名不能为空。");
    if (units.size() > biff::kMaxSheetNameChars) return bad("Excel 的工作表名最多 31 个字符。");
    for (char16_t c : units) {
        if (c < 0x20) return bad("含有控制字符。");
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' ||
            c == u']') {
            return bad("工作表名不能含有 : \\ / ? * [ ] 这些字符。");
        }
        if (c == 0xFFFD) return bad("含有无效的字符。");
    }
    if (units.front() == u'\'' || units.back() == u'\'')
        return bad("工作表名不能以单引号开头或结尾。");
    if (foldSheetName(units) == u"HISTORY") return bad("“History”是 Excel 保留的名称。");
    return Status::ok();
}

// ------------------------------------------------------------- SheetWriter

struct SheetWriter::Impl {
    std::string path;
    std::string sheetName;
    bool existing = false;
    uint32_t sstBase = 0;
    CellFormats formats;
    double dateOffset = 0;
    NewStrings strings;
    std::unique_ptr<SheetStream> sheet;
    bool done = false;

    Status finishNew();
    Status finishExisting();
};

SheetWriter::SheetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SheetWriter::~SheetWriter() = default;

Result<std::unique_ptr<SheetWriter>> SheetWriter::create(const std::string& path,
                                                         const std::string& sheetName) {
    Status nameStatus = checkSheetName(sheetName);
    if (!nameStatus) return writeError(path, nameStatus.kind(), nameStatus.message().substr(0));
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->sheetName = sheetName;

    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return writeError(path, ErrorKind::Invalid, problem::fromErrno(EISDIR));
        }
        // A read-only workbook is not changed, although its folder would let
        // a new file take its place.
        if (::access(path.c_str(), W_OK) != 0) {
            return writeError(path, ErrorKind::IoError,
                              "文件是只读的，不能向其中添加工作表。请另选一个文件名。");
        }
        auto file = openWorkbookFile(path);
        if (!file) return asWriteError(file.status());
        if (file->bookStream) {
            return writeError(
                path, ErrorKind::Unsupported,
                "这是 Excel 5.0/95 或更早版本的工作簿，不能向其中添加工作表。"
                "请在 Excel 中把它另存为“Excel 97-2003 工作簿 (*.xls)”，或另选一个文件名。");
        }
        auto existing = analyze(*file->stream, path, sheetName);
        if (!existing) return existing.status();
        impl->existing = true;
        impl->sstBase = static_cast<uint32_t>(existing->strings.count());
        impl->formats = existing->formats;
        impl->dateOffset = existing->uses1904 ? k1904Offset : 0.0;
    } else if (errno != ENOENT) {
        return writeError(path, ErrorKind::IoError, problem::fromErrno(errno));
    }
    // Find out now, before the rows, whether the folder takes a new file.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK) != 0)
        return writeError(path, ErrorKind::IoError, problem::fromErrno(errno));

    impl->sheet = std::make_unique<SheetStream>(impl->strings, impl->sstBase, impl->formats,
                                                impl->dateOffset);
    return std::unique_ptr<SheetWriter>(new SheetWriter(std::move(impl)));
}

Status SheetWriter::writeRow(const std::vector<Cell>& cells) {
    if (impl_->done) return writeError(impl_->path, ErrorKind::Internal, "写入已经结束。");
    Status status = impl_->sheet->addRow(cells);
    if (!status) return writeError(impl_->path, status.kind(), status.message());
    return Status::ok();
}

uint32_t SheetWriter::rowCount() const {
    return impl_->sheet->rowCount();
}

void SheetWriter::abort() {
    impl_->done = true;
    impl_->sheet.reset();
}

Status SheetWriter::finish() {
    if (impl_->done) return writeError(impl_->path, ErrorKind::Internal, "写入已经结束。");
    impl_->done = true;
    Status status = impl_->sheet->close();
    if (!status) return writeError(impl_->path, status.kind(), status.message());
    status = impl_->existing ? impl_->finishExisting() : impl_->finishNew();
    impl_->sheet.reset();
    return status;
}

namespace {

class PaddedSink final : public StreamSink {
  public:
    explicit PaddedSink(StreamSink& inner) : inner_(inner) {}
    bool write(const uint8_t* data, size_t size) override {
        written_ += size;
        return inner_.write(data, size);
    }
    bool pad() {
        if (written_ >= kMinimumStreamSize) return true;
        const Bytes zeros(kMinimumStreamSize - written_, 0);
        return write(zeros.data(), zeros.size());
    }

  private:
    StreamSink& inner_;
    uint64_t written_ = 0;
};

Status streamFailure(const std::string& path) {
    return writeError(path, ErrorKind::IoError, problem::fromErrno(ENOSPC));
}

}  // namespace

Status SheetWriter::Impl::finishNew() {
    Globals globals = freshGlobals(sheetName, strings);
    const uint64_t sheetAt = globals.size();
    const Bytes head = globals.bytes({}, 0, sheetAt);
    CompoundWrite what;
    what.destination = path;
    return writeCompoundFile(what, [&](StreamSink& out) -> Status {
        PaddedSink sink(out);
        if (!sink.write(head.data(), head.size())) return streamFailure(path);
        Status status = sheet->writeTo(sink, sheetAt, true);
        if (!status) return writeError(path, status.kind(), status.message());
        if (!sink.pad()) return streamFailure(path);
        return Status::ok();
    });
}

Status SheetWriter::Impl::finishExisting() {
    // Read the workbook again: it is rewritten from what is on disk now.
    auto file = openWorkbookFile(path);
    if (!file) return asWriteError(file.status());
    Bytes old;
    if (!readAll(*file->stream, old))
        return writeError(path, ErrorKind::IoError, problem::unreadableAt(0));
    const bool inCompoundFile = file->inCompoundFile;
    file->stream.reset();

    MemorySource source(old);
    auto analysis = analyze(source, path, sheetName);
    if (!analysis) return analysis.status();
    Existing& e = *analysis;
    if (e.strings.count() != sstBase ||
        !(e.formats.general == formats.general && e.formats.date == formats.date &&
          e.formats.dateTime == formats.dateTime)) {
        return writeError(path, ErrorKind::IoError, "写入期间工作簿被其他程序修改了，请再试一次。");
    }

    // The sheets' substreams, and where the last of them ends. Bytes after
    // it (padding) are not carried over: the new sheet follows directly.
    std::vector<uint64_t> indexRecords;
    uint64_t bodyEnd = e.end;
    for (uint32_t offset : e.sheetOffsets) {
        if (offset < e.end) return writeError(path, ErrorKind::Corrupt, problem::damagedAt(offset));
        auto end = substreamEnd(old, offset, &indexRecords);
        if (!end) return writeError(path, ErrorKind::Corrupt, problem::damagedAt(offset));
        bodyEnd = std::max(bodyEnd, *end);
    }

    const std::vector<uint32_t> oldOffsets = e.sheetOffsets;
    Globals globals = editedGlobals(e, sheetName, strings, sheet->usesDates());
    const uint64_t globalsSize = globals.size();
    const int64_t shift = static_cast<int64_t>(globalsSize) - static_cast<int64_t>(e.end);
    const uint64_t sheetAt = globalsSize + (bodyEnd - e.end);
    if (sheetAt + sheet->size() > 0xFFFFFFFFull) {
        return writeError(path, ErrorKind::Invalid, "工作簿太大（超过 4 GB），不能再添加工作表。");
    }
    const Bytes head = globals.bytes(oldOffsets, shift, sheetAt);

    // INDEX records hold absolute positions of the sheets' DEFCOLWIDTH and
    // DBCELL records: they move with the sheets.
    for (uint64_t at : indexRecords) {
        const uint16_t size = getU16(&old[at + 2]);
        uint8_t* data = &old[at + biff::kRecordHeaderSize];
        if (size < 16) continue;
        for (size_t k = 12; k + 4 <= size; k += 4) {  // ibXF, then each DBCELL
            const uint32_t value = getU32(data + k);
            if (value >= e.end) putU32(data + k, static_cast<uint32_t>(value + shift));
        }
    }

    CompoundWrite what;
    what.destination = path;
    what.copyFrom = inCompoundFile ? path : std::string();
    what.streamName = "Workbook";
    return writeCompoundFile(what, [&](StreamSink& out) -> Status {
        PaddedSink sink(out);
        if (!sink.write(head.data(), head.size())) return streamFailure(path);
        if (!sink.write(old.data() + e.end, bodyEnd - e.end)) return streamFailure(path);
        Status status = sheet->writeTo(sink, sheetAt, false);
        if (!status) return writeError(path, status.kind(), status.message());
        if (!sink.pad()) return streamFailure(path);
        return Status::ok();
    });
}

}  // namespace varnel::xls
