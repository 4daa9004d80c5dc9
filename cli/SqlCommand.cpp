// varnel-cli sql DB STATEMENT...: the SQL console over Connection.
#include <ostream>

#include "cli/CommandSupport.h"
#include "cli/Subcommands.h"
#include "engine/Connection.h"
#include "engine/Values.h"
#include "workdb/WorkDatabase.h"

namespace varnel::cli {
namespace {

// A field is quoted only when it holds a comma, a quote or a line break, and quotes inside it are
// doubled: a"b becomes "a""b", while ab stays as it is. An empty field writes nothing.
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
    // Keeps a reference to the stream, which must outlive the sink.
    explicit CsvSink(std::ostream& out) : out_(out) {}
    Status columns(const std::vector<engine::Column>& columns) override {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out_ << ',';
            writeField(out_, columns[i].name);
        }
        out_ << '\n';
        // The stream is tested after each line, so a write error goes back to the engine as a
        // status as soon as the stream shows it.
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

const char* const kSqlHelp =
    "用法：varnel-cli sql 数据库 语句...\n"
    "在工作数据库上依次执行语句（数据库不存在时按模板新建）；查询（SELECT）的行作为 CSV\n"
    "（UTF-8，有标题行）写到标准输出。遇到第一条失败的语句就停下，后面的语句不执行。\n"
    "语句用程序的 SQL 方言，可以读写外部表：\n"
    "  [Excel 8.0;HDR=NO;DATABASE=路径].[Sheet1$] 或 [Text;DATABASE=文件夹].[文件名]\n"
    "\n"
    "选项：\n"
    "  -h, --help   显示本说明\n"
    "\n"
    "例：\n"
    "  varnel-cli sql /tmp/w.mdb \"SELECT * INTO 表一 FROM [Text;DATABASE=/tmp].[a.csv]\" "
    "\"select count(*) from 表一\"\n"
    "\n"
    "退出码：0 成功，1 语句失败（原因写在标准错误），2 用法错误。\n";

// Runs the statements in order over one connection and returns at the first failure. Help is
// looked for in the first word only, because the later words are SQL text.
int runSql(const Args& args) {
    if (!args.words.empty() && (args.words[0] == "--help" || args.words[0] == "-h"))
        return printHelp(args, kSqlHelp);
    if (args.words.size() < 2) return usageError(args, "需要一个数据库文件和至少一条语句。", "sql");
    const std::string& path = args.words[0];
    // Must come before the open, so that a database named for the first time exists by then.
    if (Status s = workdb::createWhenMissing(path); !s) return fail(args, s);
    engine::Connection connection;
    if (!connection.open(workdb::shortConnectionString(path))) {
        args.err << "varnel-cli: " << connection.lastError() << "\n";
        return 1;
    }
    CsvSink sink(args.out);
    // Word 0 is the database, so `i` is also the statement's number counted from one: in "w.mdb A
    // B" a failure of B is reported as statement 2.
    for (std::size_t i = 1; i < args.words.size(); ++i) {
        if (!connection.execute(args.words[i], &sink)) {
            // Rows already produced are pushed out first, so they appear ahead of the error
            // message when both streams share a terminal.
            args.out.flush();
            args.err << "varnel-cli: 语句 " << i << " 执行失败：" << connection.lastError() << "\n";
            return 1;
        }
        // Rows a statement printed must have reached the output before the
        // next statement runs.
        if (!outputReached(args)) return 1;
    }
    return 0;
}

}  // namespace varnel::cli
