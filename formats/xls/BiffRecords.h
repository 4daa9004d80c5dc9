// Record ids and sizes of the BIFF5/BIFF8 records Varnel reads and writes.
// FORMAT.md beside this file describes the layouts relied on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel::xls::biff {

// Every record: id (2 bytes), data size (2 bytes), data.
constexpr size_t kRecordHeaderSize = 4;
// Excel never writes more data than this into one record; longer data goes on
// in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;

// Substream framing.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kBofBiff2 = 0x0009;
constexpr uint16_t kBofBiff3 = 0x0209;
constexpr uint16_t kBofBiff4 = 0x0409;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;

// BOF versions and substream types.
constexpr uint16_t kVersionBiff5 = 0x0500;
constexpr uint16_t kVersionBiff8 = 0x0600;
constexpr uint16_t kSubstreamGlobals = 0x0005;
constexpr uint16_t kSubstreamWorksheet = 0x0010;
constexpr uint16_t kSubstreamChart = 0x0020;
constexpr uint16_t kSubstreamMacroSheet = 0x0040;

// Workbook globals.
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kFormatBiff4 = 0x001E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kTabId = 0x013D;
constexpr uint16_t kProtect = 0x0012;
constexpr uint16_t kInterfaceHdr = 0x00E1;
constexpr uint16_t kMms = 0x00C1;
constexpr uint16_t kInterfaceEnd = 0x00E2;
constexpr uint16_t kWriteAccess = 0x005C;
constexpr uint16_t kDsf = 0x0161;
constexpr uint16_t kFnGroupCount = 0x009C;
constexpr uint16_t kWindowProtect = 0x0019;
constexpr uint16_t kPassword = 0x0013;
constexpr uint16_t kProt4Rev = 0x01AF;
constexpr uint16_t kProt4RevPass = 0x01BC;
constexpr uint16_t kBackup = 0x0040;
constexpr uint16_t kHideObj = 0x008D;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kPrecision = 0x000E;
constexpr uint16_t kRefreshAll = 0x01B7;
constexpr uint16_t kBookBool = 0x00DA;
constexpr uint16_t kUseSelfs = 0x0160;
constexpr uint16_t kCountry = 0x008C;

// Worksheet substream.
constexpr uint16_t kIndex = 0x020B;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kDbCell = 0x00D7;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr uint16_t kDefaultRowHeight = 0x0225;
constexpr uint16_t kWsBool = 0x0081;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kCalcMode = 0x000D;
constexpr uint16_t kCalcCount = 0x000C;
constexpr uint16_t kRefMode = 0x000F;
constexpr uint16_t kIteration = 0x0011;
constexpr uint16_t kDelta = 0x0010;
constexpr uint16_t kSaveRecalc = 0x005F;
constexpr uint16_t kPrintHeaders = 0x002A;
constexpr uint16_t kPrintGridLines = 0x002B;
constexpr uint16_t kGridSet = 0x0082;
constexpr uint16_t kGuts = 0x0080;

// Cells.
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kMulBlank = 0x00BE;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kFormulaBiff4 = 0x0406;
constexpr uint16_t kString = 0x0207;

// Sizes of the fixed parts written.
constexpr size_t kXfSizeBiff8 = 20;
constexpr size_t kRowDataSize = 16;
constexpr size_t kDbCellRowsPerBlock = 32;

// Limits of an Excel 97-2003 sheet.
constexpr uint32_t kMaxRows = 65536;
constexpr uint32_t kMaxColumns = 256;
constexpr size_t kMaxCellChars = 32767;
constexpr size_t kMaxSheetNameChars = 31;

// The first number format id a workbook may define itself.
constexpr uint16_t kFirstUserFormat = 164;

}  // namespace varnel::xls::biff
