// The benchmarks' yardstick: each job written in plain C++ the way one would
// write it for that job alone, over headerless 8-column CSV files. Keys are
// compared byte for byte (the benchmark data has no case or blank variants).
// Output: CSV, UTF-8 with a byte-order mark, CRLF, a header line.
//
//   floor a LEFT.csv RIGHT.csv OUT.csv   rows of LEFT and RIGHT whose F1 match:
//                                        left F1, F2, F3, right F4, F5
//   floor b LEFT.csv RIGHT.csv OUT.csv   rows of LEFT whose F1 is not in RIGHT
//   floor c IN.csv OUT.csv               distinct rows, first occurrences in order
//   floor d IN.csv OUT.csv               the first row of each F2 value, in order
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Binary mode keeps CR and LF as they are in the file; parseRecord deals with both.
std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Splits the record starting at `at` into `fields` (unescaped copies), and
// returns the offset after its line end.
size_t parseRecord(const std::string& text, size_t at, std::vector<std::string>& fields) {
    // For the ten characters "a""b",c CR LF starting at 0, the fields become a"b and c, and the
    // result is 10. At least one field is always stored, and at least one character is consumed
    // when `at` is inside the text, so the callers' loops end.
    fields.clear();
    std::string field;
    while (true) {
        field.clear();
        // A quote opens a quoted part only as the first character of a field. Inside it commas and
        // line ends are data.
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size()) {
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field.push_back('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field.push_back(text[at++]);
            }
        }
        // Reads a whole unquoted field, or whatever follows a closing quote, up to the next
        // separator.
        while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
            field.push_back(text[at++]);
        }
        fields.push_back(field);
        // Text that stops without a line end still gives a complete last record; after a final
        // comma that record ends with an empty field.
        if (at >= text.size()) return at;
        if (text[at] == ',') {
            ++at;
            continue;
        }
        // CR LF, LF alone and CR alone each end a record.
        if (text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        return at;
    }
}

// The reverse of parseRecord: a field is quoted only when it holds a comma, quote or line end, and
// its inner quotes are doubled, so a"b is written as "a""b".
void appendField(std::string& out, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

using Row = std::vector<std::string>;

std::vector<Row> readAll(const char* path) {
    const std::string text = slurp(path);
    std::vector<Row> rows;
    // Assumes about 64 bytes per row. A wrong guess costs only memory or some reallocation, not
    // rows.
    rows.reserve(text.size() / 64);
    Row fields;
    for (size_t at = 0; at < text.size();) {
        at = parseRecord(text, at, fields);
        // Pads short records with empty fields and cuts long ones, so every row has exactly eight.
        fields.resize(8);
        rows.push_back(fields);
    }
    return rows;
}

// Collects CSV text in memory and writes it in large blocks. Callers check ok() before anything
// else, because the other methods use the file without testing it, and finish with close().
class Output {
  public:
    Output(const char* path, const char* header) : file_(std::fopen(path, "wb")) {
        buffer_ = std::string("\xEF\xBB\xBF") + header + "\r\n";
    }
    bool ok() const { return file_ != nullptr; }
    void field(const std::string& f, bool last) {
        appendField(buffer_, f);
        buffer_ += last ? "\r\n" : ",";
        // Flushing only after a whole row and past 1 MiB keeps writes few and the buffer little
        // larger than that limit plus one row.
        if (last && buffer_.size() > (1 << 20)) flush();
    }
    void row(const Row& r) {
        for (size_t i = 0; i < r.size(); ++i) field(r[i], i + 1 == r.size());
    }
    // The rows still in the buffer reach the file here. The result serves directly as the
    // program's exit code.
    int close() {
        flush();
        return std::fclose(file_) == 0 ? 0 : 1;
    }

  private:
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    std::FILE* file_;
    std::string buffer_;
};

const char* kAllColumns = "F1,F2,F3,F4,F5,F6,F7,F8";

// Multiplying before mixing in each field makes the hash depend on field order, so rows (a, b) and
// (b, a) normally get different values.
struct RowHash {
    size_t operator()(const Row* r) const {
        size_t h = 0;
        for (const auto& f : *r) h = h * 1000003u ^ std::hash<std::string>()(f);
        return h;
    }
};
// Compares the rows pointed to. Comparing the pointers themselves would make every row look
// distinct.
struct RowEqual {
    bool operator()(const Row* a, const Row* b) const { return *a == *b; }
};

// Loads the needed left columns into a hash table, then walks RIGHT once, so output follows
// RIGHT's order. Repeated keys give every pairing: two left rows and three right rows with one key
// write six rows.
int intersection(const char* leftPath, const char* rightPath, const char* outPath) {
    struct Left {
        std::string second, third;
    };
    std::unordered_multimap<std::string, Left> left;
    {
        const std::string text = slurp(leftPath);
        left.reserve(text.size() / 64);
        Row fields;
        for (size_t at = 0; at < text.size();) {
            at = parseRecord(text, at, fields);
            fields.resize(8);
            // Moving the strings out is fine because parseRecord clears `fields` before filling it
            // again.
            left.emplace(std::move(fields[0]), Left{std::move(fields[1]), std::move(fields[2])});
        }
    }
    const std::string right = slurp(rightPath);
    Output out(outPath, "F1,F2,F3,F4,F5");
    if (!out.ok()) return 1;
    Row fields;
    for (size_t at = 0; at < right.size();) {
        at = parseRecord(right, at, fields);
        fields.resize(8);
        const auto [begin, end] = left.equal_range(fields[0]);
        for (auto it = begin; it != end; ++it) {
            out.field(it->first, false);
            out.field(it->second.second, false);
            out.field(it->second.third, false);
            out.field(fields[3], false);
            out.field(fields[4], true);
        }
    }
    return out.close();
}

// Only the keys of RIGHT are kept in a set. LEFT is then read in order, and its rows without a
// match are written whole, repeated ones included.
int difference(const char* leftPath, const char* rightPath, const char* outPath) {
    std::unordered_set<std::string> right;
    {
        const std::string text = slurp(rightPath);
        right.reserve(text.size() / 64);
        Row fields;
        for (size_t at = 0; at < text.size();) {
            at = parseRecord(text, at, fields);
            right.insert(std::move(fields[0]));
        }
    }
    const std::string left = slurp(leftPath);
    Output out(outPath, kAllColumns);
    if (!out.ok()) return 1;
    Row fields;
    for (size_t at = 0; at < left.size();) {
        at = parseRecord(left, at, fields);
        fields.resize(8);
        if (!right.count(fields[0])) out.row(fields);
    }
    return out.close();
}

int distinctRows(const char* inPath, const char* outPath) {
    const std::vector<Row> rows = readAll(inPath);
    // The set holds pointers into `rows`, which avoids a second copy of each row; `rows` must
    // therefore stay unchanged while the set is in use.
    std::unordered_set<const Row*, RowHash, RowEqual> seen;
    seen.reserve(rows.size());
    Output out(outPath, kAllColumns);
    if (!out.ok()) return 1;
    for (const Row& r : rows)
        if (seen.insert(&r).second) out.row(r);
    return out.close();
}

// Remembers only the F2 values met so far, not the rows. With F2 values x, y, x the first two rows
// are written and the third is dropped.
int firstPerValue(const char* inPath, const char* outPath) {
    const std::string text = slurp(inPath);
    std::unordered_set<std::string> seen;
    Output out(outPath, kAllColumns);
    if (!out.ok()) return 1;
    Row fields;
    for (size_t at = 0; at < text.size();) {
        at = parseRecord(text, at, fields);
        fields.resize(8);
        if (seen.insert(fields[1]).second) out.row(fields);
    }
    return out.close();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string job = argc > 1 ? argv[1] : "";
    // The count includes the program name and the job letter, so 5 means three paths and 4 below
    // means two. Any other combination falls through to the usage text and exit code 2.
    if ((job == "a" || job == "b") && argc == 5)
        return job == "a" ? intersection(argv[2], argv[3], argv[4])
                          : difference(argv[2], argv[3], argv[4]);
    if ((job == "c" || job == "d") && argc == 4)
        return job == "c" ? distinctRows(argv[2], argv[3]) : firstPerValue(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: floor a|b LEFT.csv RIGHT.csv OUT.csv\n       floor c|d IN.csv OUT.csv\n");
    return 2;
}
