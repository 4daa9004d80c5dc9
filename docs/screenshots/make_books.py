#!/usr/bin/python3
"""Writes the small tables the user guide's pictures show, into this folder:
员工名单.xls (staff list, ID numbers as text, a title row), 十一月工资.xls (a
month's pay, one name typed in lower case and one with a trailing blank),
名单.csv and 工资.txt (the same two tables as GBK text, as Chinese Windows
writes them) and 客户.xls (customers, some entered twice). Run it again only
to change the tables; the pictures are taken with what is committed.
"""
import csv
import os
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))

STAFF = [
    ("工号", "姓名", "部门", "身份证号"),
    ("1001", "张伟", "财务部", "110101198503071234"),
    ("1002", "王芳", "人事部", "310104199001152345"),
    ("1003", "李娜", "销售部", "440106198811203456"),
    ("1004", "刘洋", "销售部", "320102199205184567"),
    ("1005", "陈静", "技术部", "510107198709235678"),
    ("1006", "杨磊", "技术部", "330106199112016789"),
    ("1007", "赵敏", "财务部", "420106198602287890"),
    ("1008", "黄强", "行政部", "210102199307118901"),
    ("1009", "周杰", "销售部", "370102198904059012"),
    ("1010", "Wu Lei", "技术部", "610103199508120123"),
]

PAY = [
    ("工号", "姓名", "实发工资"),
    ("1001", "张伟", 8650.5),
    ("1002", "王芳", 7420.0),
    ("1004", "刘洋", 9105.25),
    ("1005", "陈静 ", 10230.0),
    ("1007", "赵敏", 8830.0),
    ("1009", "周杰", 7990.75),
    ("1010", "wu lei", 11200.0),
    ("1011", "孙丽", 6880.0),
]

CUSTOMERS = [
    ("客户名称", "联系人", "电话", "城市"),
    ("华东贸易有限公司", "钱明", "021-62345678", "上海"),
    ("北方机械厂", "冯刚", "010-83456789", "北京"),
    ("华东贸易有限公司", "钱明", "021-62345678", "上海"),
    ("南粤电子", "郑华", "020-87654321", "广州"),
    ("西部物流", "何平", "028-85551234", "成都"),
    ("北方机械厂", "冯刚", "010-83456789", "北京"),
    ("南粤电子", "林芳", "020-87659999", "广州"),
    ("江南纺织", "吕洁", "0571-86661234", "杭州"),
]


def write_book(name, sheet, rows):
    book = xlwt.Workbook(encoding="utf-8")
    ws = book.add_sheet(sheet)
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            ws.write(r, c, value)
    book.save(os.path.join(HERE, name))


def write_text(name, rows):
    with open(os.path.join(HERE, name), "w", encoding="gbk", newline="") as f:
        csv.writer(f, lineterminator="\r\n").writerows(rows)


write_book("员工名单.xls", "员工名单", STAFF)
write_book("十一月工资.xls", "十一月", PAY)
write_book("客户.xls", "客户", CUSTOMERS)
write_text("名单.csv", STAFF)
write_text("工资.txt", PAY)
