#!/usr/bin/python3
"""Prints what an independent reader sees in a report workbook: openpyxl
for .xlsx, xlrd (with formatting_info) for .xls.

    #sheet<TAB>name<TAB>frozen<TAB>widths<TAB>text columns
    cell|cell|...                     one line per row

frozen is the first scrolling cell ("A2") or "-"; widths are the column
widths in characters, to one decimal, for the columns of the first row;
text columns are the letters of columns formatted "@". A cell is "",
T:text, N:number, D:yyyy-mm-dd[ hh:mm:ss], B:0/1, then "*" when it is
filled solid in the marking colour (FFFF99), "?" for any other fill, "^"
when its font is bold and "@" when it holds a value and its number format
is "@" (xlrd gives empty cells their column's format, openpyxl does not). "|" and line
breaks inside texts are written as \\| and \\n."""
import sys


def letters(n):
    s = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def text(v):
    return v.replace("\\", "\\\\").replace("|", "\\|").replace("\n", "\\n")


def number(v):
    return str(int(v)) if v == int(v) and abs(v) < 1e15 else repr(v)


def date_text(d):
    s = "%04d-%02d-%02d" % (d.year, d.month, d.day)
    if d.hour or d.minute or d.second:
        s += " %02d:%02d:%02d" % (d.hour, d.minute, d.second)
    return s


def dump_xlsx(path):
    import datetime
    import openpyxl
    book = openpyxl.load_workbook(path)
    for ws in book.worksheets:
        columns = ws.max_column if ws.max_row else 0
        widths = []
        formats = []
        for c in range(columns):
            dim = ws.column_dimensions.get(letters(c))
            widths.append("%.1f" % dim.width if dim is not None and dim.customWidth else "-")
            if dim is not None and dim.number_format == "@":
                formats.append(letters(c))
        print("#sheet\t%s\t%s\t%s\t%s" % (ws.title, ws.freeze_panes or "-", ",".join(widths),
                                          ",".join(formats)))
        for row in ws.iter_rows():
            out = []
            for cell in row:
                v = cell.value
                if v is None or v == "":
                    s = ""
                elif isinstance(v, bool):
                    s = "B:%d" % v
                elif isinstance(v, (datetime.datetime, datetime.date)):
                    s = "D:" + date_text(v)
                elif isinstance(v, (int, float)):
                    s = "N:" + number(v)
                else:
                    s = "T:" + text(str(v))
                fill = cell.fill
                if fill is not None and fill.fill_type == "solid":
                    s += "*" if fill.fgColor.rgb == "FFFFFF99" else "?"
                elif fill is not None and fill.fill_type not in (None, "none"):
                    s += "?"
                if cell.font is not None and cell.font.b:
                    s += "^"
                if s and cell.number_format == "@":
                    s += "@"
                out.append(s)
            while out and out[-1] == "":
                out.pop()
            print("|".join(out))


def dump_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    for sheet in book.sheets():
        widths = []
        formats = []
        for c in range(sheet.ncols):
            info = sheet.colinfo_map.get(c)
            widths.append("%.1f" % (info.width / 256.0) if info is not None else "-")
            if info is not None:
                xf = book.xf_list[info.xf_index]
                if book.format_map[xf.format_key].format_str == "@":
                    formats.append(letters(c))
        frozen = "-"
        if sheet.panes_are_frozen:
            frozen = letters(sheet.vert_split_pos) + str(sheet.horz_split_pos + 1)
        print("#sheet\t%s\t%s\t%s\t%s" % (sheet.name, frozen, ",".join(widths), ",".join(formats)))
        for r in range(sheet.nrows):
            out = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    s = ""
                elif t == xlrd.XL_CELL_TEXT:
                    s = "T:" + text(cell.value)
                elif t == xlrd.XL_CELL_NUMBER:
                    s = "N:" + number(cell.value)
                elif t == xlrd.XL_CELL_DATE:
                    s = "D:" + date_text(xlrd.xldate_as_datetime(cell.value, book.datemode))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    s = "B:%d" % cell.value
                else:
                    s = "E:%d" % cell.value
                xf = book.xf_list[cell.xf_index]
                bg = xf.background
                if bg.fill_pattern == 1:
                    s += "*" if bg.pattern_colour_index == 43 else "?"
                elif bg.fill_pattern not in (0,):
                    s += "?"
                if book.font_list[xf.font_index].bold:
                    s += "^"
                if s and book.format_map[xf.format_key].format_str == "@":
                    s += "@"
                out.append(s)
            while out and out[-1] == "":
                out.pop()
            print("|".join(out))


if __name__ == "__main__":
    if sys.argv[1].lower().endswith(".xlsx"):
        dump_xlsx(sys.argv[1])
    else:
        dump_xls(sys.argv[1])
