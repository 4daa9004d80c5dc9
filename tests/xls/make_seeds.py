#!/usr/bin/python3
"""Writes the damaged and unusual workbooks the fuzzers start from (seed
corpora: tests/xls/data, tests/xlsx/data) next to the saved ones. Run from
the repository's top folder; the files are committed, this script says how
they were made.

- looping-chain.xls: names.xls whose Workbook stream's sector chain (in the
  mini FAT, the stream being small) points back at its own first sector.
- huge-stream.xls: names.xls whose Workbook stream declares 3.75 GB.
- biff5-no-codepage.xls: a bare Excel 95 (BIFF5) stream without a CODEPAGE
  record, its sheet name and a cell in GBK (数据, 张三).
- size-lying.xlsx: formulas.xlsx whose central directory says the sheet
  part's compressed data is larger than the whole file.
"""
import struct
import zipfile
import io

XLS = "tests/xls/data/"
XLSX = "tests/xlsx/data/"


def workbook_entry(data):
    """The offset of the Workbook stream's directory entry and the file's
    sector size."""
    sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    first_dir = struct.unpack_from("<I", data, 0x30)[0]
    name = "Workbook".encode("utf-16-le")
    for k in range(sector // 128):
        at = sector + first_dir * sector + k * 128
        if data[at:at + len(name)] == name:
            return at, sector
    raise SystemExit("no Workbook entry")


def fat_entry_offset(data, sector, index):
    per = sector // 4
    fat_sector = struct.unpack_from("<I", data, 0x4C + 4 * (index // per))[0]
    return sector + fat_sector * sector + 4 * (index % per)


original = bytearray(open(XLS + "names.xls", "rb").read())

looping = bytearray(original)
entry, sector = workbook_entry(looping)
start = struct.unpack_from("<I", looping, entry + 0x74)[0]
size = struct.unpack_from("<I", looping, entry + 0x78)[0]
if size >= struct.unpack_from("<I", looping, 0x38)[0]:
    struct.pack_into("<I", looping, fat_entry_offset(looping, sector, start), start)
else:
    # A small stream lives in the mini stream: its chain is in the mini FAT.
    mini_fat = struct.unpack_from("<I", looping, 0x3C)[0]
    assert start < sector // 4
    struct.pack_into("<I", looping, sector + mini_fat * sector + 4 * start, start)
open(XLS + "looping-chain.xls", "wb").write(looping)

huge = bytearray(original)
struct.pack_into("<I", huge, entry + 0x78, 0xF0000000)
open(XLS + "huge-stream.xls", "wb").write(huge)


def record(kind, body):
    return struct.pack("<HH", kind, len(body)) + body


def bof(kind):
    return record(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))


shuju = "数据".encode("gbk")
zhangsan = "张三".encode("gbk")
globals_ = bof(0x0005)
for i in range(16):
    globals_ += record(0x00E0, struct.pack("<HHHHII", 0, 0, 0xFFF5 if i < 15 else 1, 0x20, 0, 0))
sheet_at_field = len(globals_) + 4
globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 0) + bytes([len(shuju)]) + shuju)
globals_ += record(0x000A, b"")
sheet = bof(0x0010)
sheet += record(0x0204, struct.pack("<HHHH", 0, 0, 15, len(zhangsan)) + zhangsan)
sheet += record(0x0203, struct.pack("<HHHd", 0, 1, 15, 3.5))
sheet += record(0x000A, b"")
stream = bytearray(globals_ + sheet)
struct.pack_into("<I", stream, sheet_at_field, len(globals_))
open(XLS + "biff5-no-codepage.xls", "wb").write(stream)

package = bytearray(open(XLSX + "formulas.xlsx", "rb").read())
with zipfile.ZipFile(io.BytesIO(bytes(package))) as z:
    names = [i.filename for i in z.infolist()]
sheet_name = next(n for n in names if n.startswith("xl/worksheets/") and n.endswith(".xml"))
central = package.find(b"PK\x01\x02" + b"", 0)
at = 0
while True:
    at = package.find(b"PK\x01\x02", at)
    assert at >= 0, "no central record for the sheet"
    name_length = struct.unpack_from("<H", package, at + 28)[0]
    if package[at + 46:at + 46 + name_length].decode() == sheet_name:
        break
    at += 4
struct.pack_into("<I", package, at + 20, len(package) * 50)  # compressed size
struct.pack_into("<I", package, at + 24, len(package) * 60)  # size
open(XLSX + "size-lying.xlsx", "wb").write(package)
