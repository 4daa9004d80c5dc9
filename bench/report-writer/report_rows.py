"""The rows of the benchmark's report sheet, made by the same generator as
ReportWriterBench.cpp's: (values, marked) per row, values as openpyxl takes
them (texts, numbers, datetime.date)."""
import datetime

FAMILY = ["王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"]
GIVEN = ["伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇"]
TITLES = ["键", "表一行号", "表二行号", "姓名(表一)", "姓名(表二)", "金额(表一)", "金额(表二)",
          "日期(表一)", "日期(表二)", "变更字段"]
MASK = (1 << 64) - 1
DAY_ZERO = datetime.date(1899, 12, 30)


def money(cents):
    return "%s%d.%02d" % ("-" if cents < 0 else "", abs(cents) // 100, abs(cents) % 100)


def rows(count):
    state = 20261215

    def rand(bound):
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        return (state >> 33) % bound

    def pick_name():
        family = FAMILY[rand(10)]
        return family + GIVEN[rand(12)]

    for i in range(count):
        if rand(10) == 0:
            key = "1101011980%04d%04d" % (rand(10000), i % 10000)
        else:
            key = "%08d" % (i + 1)
        name = pick_name()
        cents = rand(10000000) - 100000
        day = 44000 + rand(1500)
        name_changed = rand(5) == 0
        amount_changed = rand(3) == 0
        date_changed = rand(7) == 0
        name2 = pick_name() if name_changed else name
        cents2 = cents + 1 + rand(5000) if amount_changed else cents
        day2 = day + 1 + rand(30) if date_changed else day
        d1 = DAY_ZERO + datetime.timedelta(days=day)
        d2 = DAY_ZERO + datetime.timedelta(days=day2)
        changes = ""
        if name_changed:
            changes += "姓名：%s → %s；" % (name, name2)
        if amount_changed:
            changes += "金额：%s → %s；" % (money(cents), money(cents2))
        if date_changed:
            changes += "日期：%s → %s；" % (d1.isoformat(), d2.isoformat())
        other_row = i + 2 + rand(50)
        values = [key, i + 2, other_row, name, name2, cents / 100, cents2 / 100, d1, d2, changes]
        marked = [False, False, False, name_changed, name_changed, amount_changed, amount_changed,
                  date_changed, date_changed, False]
        yield values, marked
