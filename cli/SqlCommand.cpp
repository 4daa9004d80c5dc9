// varnel-cli sql DB STATEMENT...: the SQL console over Connection.
#include <ostream>

#include "cli/Subcommands.h"
#include "engine/Connection.h"
#include "engine/Values.h"
#include "workdb/WorkDatabase.h"

namespace varnel::cli {
namespace {

void writeField(std::ostream& out, const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
        out << s;
        return;
    }
    out << '"';
    for (char c : s) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

// Rows as CSV (UTF-8, header line, fields quoted only when they must be).
class CsvSink : public engine::RowSink {
  public:
    explicit CsvSink(std::ostream& out) : out_(out) {}
    Status columns(const std::vector<engine::Column>& columns) override {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out_ << ',';
            writeField(out_, columns[i].name);
        }
        out_ << '\n';
        return out_ ? Status::ok() : writeFailed();
    }
    Status row(const std::vector<engine::Value>& values) override {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) out_ << ',';
            writeField(out_, engine::storedText(values[i]));
        }
        out_ << '\n';
        return out_ ? Status::ok() : writeFailed();
    }

  private:
    static Status writeFailed() {
        return Status::error(ErrorKind::IoError,
                             "写出结果失败：输出无法写入（磁盘已满、管道已关闭或没有写权限）。");
    }

    std::ostream& out_;
};

}  // namespace

int runSql(const Args& args) {
    if (args.words.size() < 2) {
        args.err << "usage: varnel-cli sql DB STATEMENT...\n";
        return 2;
    }
    const std::string& path = args.words[0];
    if (Status s = workdb::createWhenMissing(path); !s) {
        args.err << s.message() << "\n";
        return 1;
    }
    engine::Connection connection;
    if (!connection.open(workdb::shortConnectionString(path))) {
        args.err << connection.lastError() << "\n";
        return 1;
    }
    CsvSink sink(args.out);
    for (std::size_t i = 1; i < args.words.size(); ++i) {
        if (!connection.execute(args.words[i], &sink)) {
            args.out.flush();
            args.err << "语句 " << i << " 执行失败：" << connection.lastError() << "\n";
            return 1;
        }
        // Rows a statement printed must have reached the output before the
        // next statement runs.
        if (!outputReached(args)) return 1;
    }
    return 0;
}

}  // namespace varnel::cli
