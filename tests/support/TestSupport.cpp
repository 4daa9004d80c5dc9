/*
 * Gives tests throwaway folders, whole-file reads and writes, and query results as plain strings
 * that can be compared. A query opens its own connection, which passes the header and then the
 * rows to a sink; the sink joins cells with "|" and stores one string per call. A failed open or
 * query comes back as text in the same list, so a test sees it in an ordinary comparison.
 */
#include "TestSupport.h"

#include <fstream>
#include <random>
#include <sstream>

#include "engine/Values.h"
#include "workdb/WorkDatabase.h"

namespace varnel::test {

ScratchDir::ScratchDir() {
    std::random_device rd;
    // Two random draws make a name clash between test processes running at once unlikely;
    // create_directories would accept an existing folder without an error.
    path_ = (std::filesystem::temp_directory_path() /
             ("varnel-test-" + std::to_string(rd()) + std::to_string(rd())))
                .string();
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // With the error_code overload a failed removal does not throw out of the destructor, which
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> textLines(const std::string& path) {
    std::string text = readFile(path);
    // rfind with position 0 tests the prefix alone, so the three bytes are cut at the start of the
    // text and nowhere else.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Status RowLines::columns(const std::vector<engine::Column>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "|" : "") + columns[i].name;
    lines.push_back(line);
    return Status::ok();
}

Status RowLines::row(const std::vector<engine::Value>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i)
        line += (i ? "|" : "") +
                (values[i].isNull() ? std::string("∅") : engine::storedText(values[i]));
    lines.push_back(line);
    return Status::ok();
}

std::vector<std::string> queryLines(const std::string& databasePath, const std::string& select) {
    engine::Connection connection;
    RowLines rows;
    Status s = connection.open(workdb::shortConnectionString(databasePath));
    if (s) s = connection.execute(select, &rows);
    // Rows collected before the failure are dropped, leaving the error as the single line.
    if (!s) return {"ERROR: " + s.message()};
    return rows.lines;
}

}  // namespace varnel::test
