#include "formats/xls/ExistingWorkbook.h"

#include <algorithm>

#include "formats/xls/RecordReader.h"
#include "formats/xls/TextCodec.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

Status asWriteError(const Status& status) {
    static const std::string kRead = "无法读取工作簿";
    std::string message = status.message();
    if (message.compare(0, kRead.size(), kRead) == 0)
        message = "无法写入工作簿" + message.substr(kRead.size());
    return Status::error(status.kind(), message);
}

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

}  // namespace varnel::xls
