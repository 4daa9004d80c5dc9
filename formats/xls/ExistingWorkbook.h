// Adding a sheet to an existing workbook: reading its globals (what is there,
// which formats the new cells can use, whether the sheet may be added) and
// writing them again with the new sheet's records. Not for use outside
// formats/xls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/xls/ByteSource.h"
#include "formats/xls/SharedStrings.h"
#include "formats/xls/SheetStream.h"
#include "formats/xls/WorkbookGlobals.h"

namespace varnel::xls {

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

// Reads the globals of the workbook in `stream` (the file `path`, for the
// messages). Refuses an encrypted or protected workbook, one that is not
// BIFF8, and one that already has a sheet named `sheetName`.
Result<Existing> analyze(ByteSource& stream, const std::string& path, const std::string& sheetName);

// The globals of `e` with the sheet `sheetName` added after its last sheet,
// its new strings after the existing ones and the formats it needs.
Globals editedGlobals(Existing& e, const std::string& sheetName, const NewStrings& strings,
                      bool usesDates);

// The end of a sheet's substream (after its EOF), or nothing when it has none.
// The positions of its INDEX records go to `indexes` when given.
std::optional<uint64_t> substreamEnd(const Bytes& stream, uint64_t start,
                                     std::vector<uint64_t>* indexes);

// A reader's "无法读取工作簿" message as the writer's "无法写入工作簿".
Status asWriteError(const Status& status);

}  // namespace varnel::xls
