// engine_bench: how fast the engine does one comparison job, against the
// stock sqlite3 shell doing the same steps on the same data in the same run.
//
//   engine_bench [ROWS] [DIR]      (defaults: 1000000, a new folder under /tmp)
//
// Two tables of ROWS x 8 text columns (key F2; half of table two's keys are
// in table one) are built through the engine's bulk insert path (an
// external-table import, rows streamed from a generator driver), the key
// indexes are created and the intersection and the table-one difference run
// with the statements the comparison pages send. The shell imports the same
// rows from CSV files (.import, journal off), indexes, and runs the same two
// queries as CREATE TABLE ... AS SELECT. Prints seconds, rows per second and
// the shell/engine time ratio per step (above 1: the engine is faster). The
// engine compares keys without regard to case and trailing blanks; the last
// line times the shell's closest equivalent, indexes with COLLATE NOCASE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Connection.h"
#include "engine/Driver.h"
#include "operations/Statements.h"
#include "workdb/WorkDatabase.h"

using namespace varnel;
using namespace varnel::engine;

namespace {

constexpr int kColumns = 8;

// Row i of table `which` (1 or 2): 8 text fields, the key in F2.
void makeRow(int which, long i, long rows, std::vector<std::string>& f) {
    long perm = (i * 7919L) % rows;                  // a shuffled order of 0..rows-1
    long key = which == 1 ? perm : perm + rows / 2;  // table two: half in table one
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld", i + 1);
    f[0] = buf;
    std::snprintf(buf, sizeof buf, "K%08ld", key);
    f[1] = buf;
    std::snprintf(buf, sizeof buf, "客户%ld", (i * 31) % 100000);
    f[2] = buf;
    std::snprintf(buf, sizeof buf, "%ld.%02ld", (i * 13) % 99991, i % 100);
    f[3] = buf;
    std::snprintf(buf, sizeof buf, "2024-%02ld-%02ld", 1 + i % 12, 1 + i % 28);
    f[4] = buf;
    std::snprintf(buf, sizeof buf, "北京市第%ld号", i % 5000);
    f[5] = buf;
    std::snprintf(buf, sizeof buf, "1%010ld", (i * 104729) % 10000000000L);
    f[6] = buf;
    f[7] = (i % 3 == 0) ? "是" : "否";
}

class GeneratedSource : public SourceTable {
  public:
    GeneratedSource(int which, long rows) : which_(which), rows_(rows), fields_(kColumns) {
        for (int c = 0; c < kColumns; ++c)
            columns_.push_back({"F" + std::to_string(c + 1), ColumnType::Text});
    }
    const std::vector<Column>& columns() const override { return columns_; }
    Result<bool> next(std::vector<Value>& row) override {
        if (next_ >= rows_) return false;
        makeRow(which_, next_++, rows_, fields_);
        for (int c = 0; c < kColumns; ++c) {
            row[c].kind = Value::Kind::Text;
            row[c].text.swap(fields_[c]);
        }
        return true;
    }

  private:
    int which_;
    long rows_, next_ = 0;
    std::vector<Column> columns_;
    std::vector<std::string> fields_;
};

class GeneratorDriver : public Driver {
  public:
    explicit GeneratorDriver(long rows) : rows_(rows) {}
    Result<std::unique_ptr<SourceTable>> openSource(const ExternalTable& where) override {
        return std::unique_ptr<SourceTable>(
            std::make_unique<GeneratedSource>(where.table == "one" ? 1 : 2, rows_));
    }
    Result<std::unique_ptr<TargetTable>> createTarget(const ExternalTable&,
                                                      const std::vector<Column>&) override {
        return Status::error(ErrorKind::Unsupported, "no targets");
    }

  private:
    long rows_;
};

double seconds(const std::function<bool()>& step) {
    auto start = std::chrono::steady_clock::now();
    if (!step()) {
        std::fprintf(stderr, "step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool shell(const std::string& db, const std::string& script) {
    std::string cmd =
        "sqlite3 -batch '" + db +
        "' >/dev/null <<'EOF_SQL'\nPRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n" + script +
        "\nEOF_SQL\n";
    return std::system(cmd.c_str()) == 0;
}

long count(Connection& c, const std::string& table) {
    struct Counter : RowSink {
        long n = 0;
        Status columns(const std::vector<Column>&) override { return Status::ok(); }
        Status row(const std::vector<Value>& v) override {
            n = static_cast<long>(v[0].number);
            return Status::ok();
        }
    } counter;
    c.execute("select count(*) from " + table, &counter);
    return counter.n;
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string dir =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "varnel-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    // The shell's input: the same rows as CSV (not timed).
    for (int which = 1; which <= 2; ++which) {
        std::ofstream out(dir + "/t" + std::to_string(which) + ".csv");
        std::vector<std::string> f(kColumns);
        for (long i = 0; i < rows; ++i) {
            makeRow(which, i, rows, f);
            for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << f[c];
            out << '\n';
        }
    }

    DriverRegistry::instance().add("Generator", std::make_shared<GeneratorDriver>(rows));
    std::string db = workdb::databasePath(dir, workdb::WorkDatabase::Result);
    workdb::createWhenMissing(db);
    Connection c;
    if (!c.open(workdb::connectionString(dir, workdb::WorkDatabase::Result))) {
        std::fprintf(stderr, "%s\n", c.lastError().c_str());
        return 1;
    }
    auto run = [&](const std::string& s) {
        bool ok = c.execute(s).isOk();
        if (!ok) std::fprintf(stderr, "%s\n", c.lastError().c_str());
        return ok;
    };

    struct Step {
        const char* name;
        long rows;
        double engine = 0, shell = 0;
    };
    std::vector<Step> steps = {{"import table one", rows},
                               {"import table two", rows},
                               {"key indexes (both)", 2 * rows},
                               {"intersection", 2 * rows},
                               {"table-one difference", 2 * rows}};

    steps[0].engine =
        seconds([&] { return run("SELECT * INTO 表一 FROM [Generator;DATABASE=gen].[one] "); });
    steps[1].engine =
        seconds([&] { return run("SELECT * INTO 表二 FROM [Generator;DATABASE=gen].[two] "); });
    steps[2].engine = seconds([&] {
        return run(ops::keyIndexStatement(ops::Side::One, "F2")) &&
               run(ops::keyIndexStatement(ops::Side::Two, "F2"));
    });
    steps[3].engine = seconds([&] {
        return run(ops::comparisonStatement(
            {ops::ComparisonKind::Intersection,
             {{ops::Side::One, "F1"}, {ops::Side::One, "F2"}, {ops::Side::Two, "F3"}},
             "F2",
             "F2"}));
    });
    steps[4].engine = seconds([&] {
        return run(ops::comparisonStatement(
            {ops::ComparisonKind::TableOneDifference,
             {{ops::Side::One, "F1"}, {ops::Side::One, "F2"}, {ops::Side::One, "F3"}},
             "F2",
             "F2"}));
    });
    long common = count(c, "表一表二共有数"), missing = count(c, "表一中不含表二数");
    c.close();

    std::string sdb = dir + "/shell.db";
    std::string cols = "F1 TEXT, F2 TEXT, F3 TEXT, F4 TEXT, F5 TEXT, F6 TEXT, F7 TEXT, F8 TEXT";
    shell(sdb, "CREATE TABLE t1 (" + cols + "); CREATE TABLE t2 (" + cols + ");");
    steps[0].shell = seconds([&] { return shell(sdb, ".import --csv '" + dir + "/t1.csv' t1"); });
    steps[1].shell = seconds([&] { return shell(sdb, ".import --csv '" + dir + "/t2.csv' t2"); });
    steps[2].shell = seconds(
        [&] { return shell(sdb, "CREATE INDEX i1 ON t1(F2); CREATE INDEX i2 ON t2(F2);"); });
    // The shell's nearest match to the engine's key comparison (ASCII case
    // only, trailing blanks still count): indexes with COLLATE NOCASE.
    double nocase = seconds([&] {
        return shell(
            sdb,
            "CREATE INDEX i3 ON t1(F2 COLLATE NOCASE); CREATE INDEX i4 ON t2(F2 COLLATE NOCASE);");
    });
    steps[3].shell = seconds([&] {
        return shell(
            sdb, "CREATE TABLE r1 AS SELECT t1.F1, t1.F2, t2.F3 FROM t1, t2 WHERE t1.F2 = t2.F2;");
    });
    steps[4].shell = seconds([&] {
        return shell(sdb,
                     "CREATE TABLE r2 AS SELECT t1.F1, t1.F2, t1.F3 FROM t1 WHERE t1.F2 NOT IN "
                     "(SELECT t2.F2 FROM t2 WHERE t1.F2 = t2.F2);");
    });

    std::printf(
        "engine_bench: %ld rows x %d text columns per table; %ld shared rows, %ld rows only in "
        "table one\n",
        rows, kColumns, common, missing);
    std::printf("%-22s %10s %14s %10s %14s %8s\n", "step", "engine s", "engine rows/s", "shell s",
                "shell rows/s", "ratio");
    double te = 0, ts = 0;
    for (const Step& s : steps) {
        te += s.engine;
        ts += s.shell;
        std::printf("%-22s %10.3f %14.0f %10.3f %14.0f %8.2f\n", s.name, s.engine,
                    s.rows / s.engine, s.shell, s.rows / s.shell, s.shell / s.engine);
    }
    std::printf("%-22s %10.3f %14s %10.3f %14s %8.2f\n", "total", te, "", ts, "", ts / te);
    std::printf("%-22s %10s %14s %10.3f %14.0f %8.2f   (shell indexes with COLLATE NOCASE)\n",
                "key indexes, nocase", "", "", nocase, steps[2].rows / nocase,
                nocase / steps[2].engine);
    std::filesystem::remove_all(dir);
    return 0;
}
