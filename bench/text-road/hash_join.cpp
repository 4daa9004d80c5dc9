// The benchmark's yardstick: a plain hash join of two headerless CSV files on
// their first column, written the way one would write it for this job alone.
// Reads the left file into memory, streams the right one, and writes
// left.F1, left.F2, left.F3, right.F4, right.F5 of every matching pair as CSV
// (UTF-8 with a byte-order mark, CRLF).
//
//   hash_join LEFT.csv RIGHT.csv OUT.csv
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Splits the record starting at `at` into `fields` (unescaped copies), and
// returns the offset after its line end.
size_t parseRecord(const std::string& text, size_t at, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    while (true) {
        field.clear();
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
        while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
            field.push_back(text[at++]);
        }
        fields.push_back(field);
        if (at >= text.size()) return at;
        if (text[at] == ',') {
            ++at;
            continue;
        }
        if (text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        return at;
    }
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hash_join LEFT.csv RIGHT.csv OUT.csv\n");
        return 2;
    }
    struct Left {
        std::string second, third;
    };
    std::unordered_multimap<std::string, Left> left;
    {
        const std::string text = slurp(argv[1]);
        left.reserve(text.size() / 64);
        std::vector<std::string> fields;
        for (size_t at = 0; at < text.size();) {
            at = parseRecord(text, at, fields);
            fields.resize(8);
            left.emplace(std::move(fields[0]), Left{std::move(fields[1]), std::move(fields[2])});
        }
    }
    const std::string right = slurp(argv[2]);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    std::string buffer = "\xEF\xBB\xBF" "F1,F2,F3,F4,F5\r\n";
    std::vector<std::string> fields;
    for (size_t at = 0; at < right.size();) {
        at = parseRecord(right, at, fields);
        fields.resize(8);
        const auto [begin, end] = left.equal_range(fields[0]);
        for (auto it = begin; it != end; ++it) {
            appendField(buffer, it->first);
            buffer.push_back(',');
            appendField(buffer, it->second.second);
            buffer.push_back(',');
            appendField(buffer, it->second.third);
            buffer.push_back(',');
            appendField(buffer, fields[3]);
            buffer.push_back(',');
            appendField(buffer, fields[4]);
            buffer += "\r\n";
        }
        if (buffer.size() > (1 << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
