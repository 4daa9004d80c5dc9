#!/usr/bin/python3
"""Writes the workbooks the .xlsx tests read into the folder given as the
only argument: most with openpyxl (an independent writer of .xlsx files),
some with their parts written out here, for what openpyxl never writes
(cached formula results, rows out of order, cells without addresses,
phonetic runs, escapes, the 1904 date system, damaged packages).

Each workbook's content is described next to it; the tests expect exactly
these cells."""
import datetime
import os
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def add_name(wb, name, ref, local=None):
    # openpyxl 3.0: the workbook's DefinedNameList.
    dn = DefinedName(name, attr_text=ref, localSheetId=local)
    wb.defined_names.append(dn)


TYPES_ROWS = [
    ["名称", "整数", "小数", "日期", "真假", "错误"],
    ["苹果", 1, 1.5, datetime.date(2024, 1, 31), True, "#DIV/0!"],
    ["Pear", -7, 0.1, datetime.date(2000, 2, 29), False, "#N/A"],
    ["桃子 ", 123456789, 1234567.891, datetime.datetime(2024, 3, 1, 13, 45, 0), True, None],
]

# types.xlsx (shared strings, as openpyxl's normal mode writes them):
# sheet 类型 with TYPES_ROWS in A1:F4 (dates formatted yyyy-mm-dd, the
# date-time yyyy-mm-dd hh:mm), a money-formatted number in H2 (a number,
# not a date), a time of day in H3 (h:mm:ss); sheet Sheet2 with values in
# B3:D5 and row 4 blank; hidden sheet 隐藏; a chart sheet 图表; names: Fruit
# (workbook level, 类型!$A$2:$B$3), Local (Sheet2 level, Sheet2!$B$3:$D$5),
# the print area of 类型 (A1:F4), Constant (=42, no cells).
wb = Workbook()
ws = wb.active
ws.title = "类型"
for r, row in enumerate(TYPES_ROWS, start=1):
    for c, v in enumerate(row, start=1):
        if v is None:
            continue
        cell = ws.cell(row=r, column=c, value=v)
        if isinstance(v, datetime.datetime):
            cell.number_format = "yyyy-mm-dd hh:mm"
        elif isinstance(v, datetime.date):
            cell.number_format = "yyyy-mm-dd"
ws["H2"] = 1234.5
ws["H2"].number_format = "#,##0.00"
ws["H3"] = datetime.time(6, 30, 15)
ws["H3"].number_format = "h:mm:ss"
ws2 = wb.create_sheet("Sheet2")
ws2["B3"], ws2["C3"], ws2["D3"] = "左", "中", "右"
ws2["B5"], ws2["D5"] = 5, 7.25
hidden = wb.create_sheet("隐藏")
hidden["A1"] = "secret"
hidden.sheet_state = "hidden"
chart_sheet = wb.create_chartsheet("图表")
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
chart_sheet.add_chart(chart)
add_name(wb, "Fruit", "'类型'!$A$2:$B$3")
add_name(wb, "Local", "Sheet2!$B$3:$D$5", local=1)
add_name(wb, "Constant", "42")
ws.print_area = "A1:F4"
wb.save(path("types.xlsx"))

# inline.xlsx: the same TYPES_ROWS in sheet 类型, written by openpyxl's
# write-only mode (inline strings).
wb = Workbook(write_only=True)
ws = wb.create_sheet("类型")
from openpyxl.cell import WriteOnlyCell
for row in TYPES_ROWS:
    cells = []
    for v in row:
        cell = WriteOnlyCell(ws, value=v)
        if isinstance(v, datetime.datetime):
            cell.number_format = "yyyy-mm-dd hh:mm"
        elif isinstance(v, datetime.date):
            cell.number_format = "yyyy-mm-dd"
        cells.append(cell)
    ws.append(cells)
wb.save(path("inline.xlsx"))

# date1904.xlsx: the 1904 date system; A1 2024-01-31, A2 1904-01-01
# (serial 0 there), A3 the number 5.
wb = Workbook()
wb.epoch = datetime.datetime(1904, 1, 1)
ws = wb.active
ws["A1"] = datetime.date(2024, 1, 31)
ws["A1"].number_format = "yyyy-mm-dd"
ws["A2"] = datetime.date(1904, 1, 1)
ws["A2"].number_format = "yyyy-mm-dd"
ws["A3"] = 5
wb.save(path("date1904.xlsx"))

# chart.xlsx: sheet 数据 (A1:B4, a bar chart over it anchored at D2, a
# picture at A7), sheet
# 其他 (A1 "x"), a workbook-level name Totals (数据!$B$2:$B$4). The target
# of adding a sheet.
wb = Workbook()
ws = wb.active
ws.title = "数据"
for row in [["月份", "金额"], ["一月", 10], ["二月", 20], ["三月", 15]]:
    ws.append(row)
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
ws.add_chart(chart, "D2")
wb.create_sheet("其他")["A1"] = "x"
add_name(wb, "Totals", "'数据'!$B$2:$B$4")
wb.save(path("chart.xlsx"))


def png_1x1():
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


# chart.xlsx also gets a picture (openpyxl writes none without PIL): the PNG
# part, its relationship from the chart's drawing and an anchor there.
PICTURE = ('<oneCellAnchor><from><col>0</col><colOff>0</colOff><row>6</row><rowOff>0</rowOff></from>'
           '<ext cx="952500" cy="952500"/><pic><nvPicPr><cNvPr id="9" name="图片 1"/><cNvPicPr/></nvPicPr>'
           '<blipFill><a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rIdPic"/>'
           '<a:stretch xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:fillRect/></a:stretch>'
           '</blipFill><spPr><a:prstGeom xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
           'prst="rect"/></spPr></pic><clientData/></oneCellAnchor>')
with zipfile.ZipFile(path("chart.xlsx")) as z:
    parts = [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(path("chart.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
    for info, data in parts:
        if info.filename == "xl/drawings/drawing1.xml":
            assert b"</wsDr>" in data
            data = data.replace(b"</wsDr>", PICTURE.encode() + b"</wsDr>")
        elif info.filename == "xl/drawings/_rels/drawing1.xml.rels":
            data = data.replace(b"</Relationships>",
                                b'<Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/'
                                b'2006/relationships/image" Target="/xl/media/image1.png"/></Relationships>')
        elif info.filename == "[Content_Types].xml":
            data = data.replace(b"<Default ", b'<Default Extension="png" ContentType="image/png"/><Default ', 1)
        z.writestr(info.filename, data)
    z.writestr("xl/media/image1.png", png_1x1())


# ------------------------------------------------ packages written by hand

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
</Types>"""
PACKAGE_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>"""
# Prefixed elements (x:), as some writers make them.
WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<x:workbookPr %s/><x:sheets><x:sheet name="Hand" sheetId="4" rel:id="rId1"/></x:sheets></x:workbook>"""
# Cell style 0 general, 1 a built-in date (14), 2 a custom date-time.
STYLES = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="170" formatCode="yyyy/m/d\\ h:mm"/></numFmts>
<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>
<fills count="1"><fill><patternFill patternType="none"/></fill></fills>
<borders count="1"><border/></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="170" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>
</styleSheet>"""
# Shared strings: 0 "甲", 1 rich text "红" + "绿" with a phonetic run that is
# not part of the text, 2 "" (an empty text), 3 "a_x000D_b" (a carriage
# return), 4 "  spaced  ".
SHARED = """<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<si><t>甲</t></si>
<si><r><rPr><b/></rPr><t>红</t></r><r><t>绿</t></r><rPh sb="0" eb="1"><t>ホン</t></rPh></si>
<si><t/></si>
<si><t>a_x000D_b</t></si>
<si><t xml:space="preserve">  spaced  </t></si>
</sst>"""


def package(name, sheet_xml, date1904=False, shared=SHARED, extra=None):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK % ('date1904="1"' if date1904 else ""))
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/sharedStrings.xml", shared)
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml)
        for entry, data in (extra or {}).items():
            z.writestr(entry, data)


def sheet(rows):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<x:worksheet xmlns:x="http://schemas.openxmlformats.org/'
            'spreadsheetml/2006/main"><x:sheetData>%s</x:sheetData></x:worksheet>' % rows)


# crafted.xlsx, sheet Hand (B2:E9, every row listed with its cells):
#  row 2: B2 "甲" (shared), C2 "红绿" (rich text), D2 "" (empty shared: no
#         value), E2 inline "行内" with a phonetic run
#  row 3: formulas with cached values: B3 =1+1 -> 2, C3 ="a"&"b" -> "ab"
#         (t=str), D3 =TRUE() -> TRUE, E3 =1/0 -> #DIV/0!
#  row 4: B4 a formula without a cached value (no value), C4 a cached empty
#         string (no value), D4 a_x000D_b -> "a\rb", E4 inline "_x0041_" -> "A"
#  row 5: cells without addresses: B5..E5 -> 1, 2, 3, 4 (the row starts at B
#         through its first cell's address)
#  row 7 before row 6 (out of order): B7 "七"; B6 "六"
#  row 8: dates: B8 45322 with style 1 (built-in date 14) -> 2024-01-31,
#         C8 45322.5 with style 2 -> 2024-01-31 12:00:00, D8 t="d"
#         2024-02-29T08:30:00 -> 2024-02-29 08:30:00, E8 "  spaced  " (shared)
#  row 9: E9 1e3 -> 1000, B9 "-0.5" -> -0.5
CRAFTED_ROWS = (
    '<x:row r="2"><x:c r="B2" t="s"><x:v>0</x:v></x:c><x:c r="C2" t="s"><x:v>1</x:v></x:c>'
    '<x:c r="D2" t="s"><x:v>2</x:v></x:c><x:c r="E2" t="inlineStr"><x:is><x:t>行内</x:t>'
    '<x:rPh sb="0" eb="1"><x:t>ギョウ</x:t></x:rPh></x:is></x:c></x:row>'
    '<x:row r="3"><x:c r="B3"><x:f>1+1</x:f><x:v>2</x:v></x:c><x:c r="C3" t="str"><x:f>"a"&amp;"b"</x:f>'
    '<x:v>ab</x:v></x:c><x:c r="D3" t="b"><x:f>TRUE()</x:f><x:v>1</x:v></x:c><x:c r="E3" t="e">'
    '<x:f>1/0</x:f><x:v>#DIV/0!</x:v></x:c></x:row>'
    '<x:row r="4"><x:c r="B4"><x:f>NOW()</x:f></x:c><x:c r="C4" t="str"><x:f>""</x:f><x:v></x:v></x:c>'
    '<x:c r="D4" t="s"><x:v>3</x:v></x:c><x:c r="E4" t="inlineStr"><x:is><x:t>_x0041_</x:t></x:is></x:c></x:row>'
    '<x:row r="5"><x:c r="B5"><x:v>1</x:v></x:c><x:c><x:v>2</x:v></x:c><x:c><x:v>3</x:v></x:c>'
    '<x:c><x:v>4</x:v></x:c></x:row>'
    '<x:row r="7"><x:c r="B7" t="inlineStr"><x:is><x:t>七</x:t></x:is></x:c></x:row>'
    '<x:row r="6"><x:c r="B6" t="inlineStr"><x:is><x:t>六</x:t></x:is></x:c></x:row>'
    '<x:row r="8"><x:c r="B8" s="1"><x:v>45322</x:v></x:c><x:c r="C8" s="2"><x:v>45322.5</x:v></x:c>'
    '<x:c r="D8" t="d"><x:v>2024-02-29T08:30:00</x:v></x:c><x:c r="E8" t="s"><x:v>4</x:v></x:c></x:row>'
    '<x:row r="9"><x:c r="E9"><x:v>1e3</x:v></x:c><x:c r="B9"><x:v>-0.5</x:v></x:c></x:row>'
)
package("crafted.xlsx", sheet(CRAFTED_ROWS))

# hand1904.xlsx: crafted's sheet, in the 1904 date system: B8 45322 with
# style 1 is 2028-02-01 there (1,462 days later).
package("hand1904.xlsx", sheet('<x:row r="1"><x:c r="A1" s="1"><x:v>45322</x:v></x:c></x:row>'), date1904=True)

# utf8.xlsx, latin1.xlsx, utf16.xlsx: one sheet part in three encodings
# (the first read by the fast tokenizer, the others by expat), with a
# comment, a processing instruction, character references, a CDATA section
# and a CR LF line end: A1 "café & <b>", B1 12, A2 "一\n二".
ODD = ('<?xml version="1.0" encoding="%s"?>\r\n<!-- made by hand -->\r\n'
       '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><?note x?>'
       '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>caf\u00e9 &#38; <![CDATA[<b>]]></t></is></c>'
       '<c r="B1"><v> 12 </v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>\u4e00\r\n&#x4E8C;</t></is></c></row>'
       '</sheetData></worksheet>')
package("utf8.xlsx", (ODD % "UTF-8").encode("utf-8"))
package("latin1.xlsx", (ODD % "ISO-8859-1").replace("\u4e00", "&#19968;").encode("latin-1"))
package("utf16.xlsx", (ODD % "UTF-16").encode("utf-16"))

# big.xlsx: 300,000 rows x 4 columns (A text, B number, C shared string,
# D number), written straight, for the memory bound.
with zipfile.ZipFile(path("big.xlsx"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr("[Content_Types].xml", CONTENT_TYPES)
    z.writestr("_rels/.rels", PACKAGE_RELS)
    z.writestr("xl/workbook.xml", WORKBOOK % "")
    z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
    z.writestr("xl/styles.xml", STYLES)
    z.writestr("xl/sharedStrings.xml", SHARED)
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
        f.write(b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        chunk = []
        for r in range(1, 300001):
            chunk.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>文本%d</t></is></c><c r="B%d"><v>%d</v></c>'
                         '<c r="C%d" t="s"><v>0</v></c><c r="D%d"><v>%d.25</v></c></row>' % (r, r, r, r, r, r, r, r))
            if len(chunk) == 5000:
                f.write("".join(chunk).encode())
                chunk = []
        f.write("".join(chunk).encode())
        f.write(b"</sheetData></worksheet>")

# Damaged packages (the rest are made by the tests from good ones).
# notworkbook.xlsx: a zip of a text file.
with zipfile.ZipFile(path("notworkbook.xlsx"), "w") as z:
    z.writestr("readme.txt", "hello")
# bomb.xlsx: a workbook whose sheet part inflates to 64 MB of blanks.
with zipfile.ZipFile(path("bomb.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                       ("xl/workbook.xml", WORKBOOK % ""), ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
                       ("xl/styles.xml", STYLES), ("xl/sharedStrings.xml", SHARED)]:
        z.writestr(name, data)
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
        f.write(b"<worksheet>")
        block = b" " * (1 << 20)
        for _ in range(64):
            f.write(block)
        f.write(b"</worksheet>")
# longtext.xlsx: texts longer than Excel lets a cell hold, written by hand
# (openpyxl cuts them at 32,767 characters): A1 LONG_TEXT (40,000
# characters) as a shared string, A2 the same as an inline string.
LONG_TEXT = "".join("长" if i % 3 == 0 else chr(ord("a") + i % 26) for i in range(40000))
package("longtext.xlsx",
        sheet('<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row>'
              '<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>%s</x:t></x:is></x:c></x:row>'
              % LONG_TEXT),
        shared='<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
               'spreadsheetml/2006/main" count="1" uniqueCount="1"><si><t>%s</t></si></sst>' % LONG_TEXT)
# badxml.xlsx: the sheet part is not well-formed.
package("badxml.xlsx", sheet('<x:row r="1"><x:c r="A1"><x:v>1</x:v></x:row>'))
# badindex.xlsx: a shared string index past the table.
package("badindex.xlsx", sheet('<x:row r="1"><x:c r="A1" t="s"><x:v>99</x:v></x:c></x:row>'))
# doctype.xlsx: a document type declaration with an entity.
package("doctype.xlsx", '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]><worksheet><sheetData/></worksheet>')
# nosheet.xlsx: the sheet's part is missing.
with zipfile.ZipFile(path("nosheet.xlsx"), "w") as z:
    for name, data in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                       ("xl/workbook.xml", WORKBOOK % ""), ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)]:
        z.writestr(name, data)
