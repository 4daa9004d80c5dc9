/*
 * Reads, interprets and rewrites the schema.ini of a folder. Both directions start at
 * loadSchemaIniText, which turns the file into UTF-8 text and tells a missing file from an
 * unreadable one. For reading, readSchemaIni splits that text into sections of raw key and value
 * pairs, and describeTextFile turns one section into a delimiter, a character set and a column
 * list. For writing, writeSchemaIniSection merges one generated section into the old lines and
 * replaces the file through AtomicFile. A mutex held from load to commit orders the writers within
 * this process.
 */
#include "formats/csv/SchemaIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>

#include "common/Text.h"
#include "formats/csv/AtomicFile.h"
#include "formats/csv/FileErrors.h"
#include "formats/csv/ReadableFile.h"

namespace varnel::csv {

const char* const kSchemaIniWriteFailedMessage =
    "写出临时配置文件失败！请检查是否同目录下有schema.ini文件，如果有，请删除后重新清除数据，"
    "再进行操作";

namespace {

constexpr char kSchemaIniName[] = "schema.ini";
// A description is a few lines per file; anything this large is not one.
constexpr off_t kMaxSchemaIniBytes = 16 << 20;

std::string_view trim(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The section name of a header line "[name]", or nullopt for other lines.
std::optional<std::string> sectionNameOf(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    // The last ']' ends the name, so brackets inside a file name survive: "[a[1].csv]" gives
    // "a[1].csv". Text after that bracket is ignored.
    const auto close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return std::string(line.substr(1, close - 1));
}

// Accepts LF and CRLF and strips the ending. Blank lines are kept as empty strings, which
// readSchemaIni needs to count lines correctly; a final line break adds no extra empty line, so
// "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Missing is a success, not an error: the reader then returns no sections and the writer starts
// from empty text.
enum class LoadOutcome { Loaded, Missing };

// Reads and decodes the whole schema.ini (a small file) into UTF-8.
Result<LoadOutcome> loadSchemaIniText(const std::string& path, std::string& text) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return LoadOutcome::Missing;
        return readError(path, errno);
    }
    if (Status regular = checkRegularFile(path, info.st_mode); !regular) return regular;
    // Tested before anything is read, because the whole content is collected in memory below.
    if (info.st_size > kMaxSchemaIniBytes) {
        return Status::error(ErrorKind::Invalid, "“" + path + "”太大，不是文本文件的说明文件。");
    }
    // Ansi is only the fallback here: a byte-order mark decides first, then text that is valid
    // UTF-8 throughout is taken as UTF-8, and only the rest is read as GB18030.
    Result<EncodingChoice> choice = chooseEncoding(path, CharacterSet::Ansi);
    if (!choice) return choice.status();
    Result<int> opened = openForReading(path);
    if (!opened) return opened.status();
    const int fd = *opened;
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return readError(path, error);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::create(choice->encoding, path);
    if (!decoder) return decoder.status();
    text.clear();
    // The mark is skipped so that it does not stick to the first header, which would then no
    // longer begin with '['. The min keeps substr within range if the file became shorter after
    // chooseEncoding looked at it. Passing true for the last chunk makes a character cut off at
    // the end of the file an error.
    Status decoded = decoder.value()->decode(
        std::string_view(bytes).substr(std::min(bytes.size(), choice->byteOrderMarkLength)), true,
        text);
    if (!decoded) return decoded;
    return LoadOutcome::Loaded;
}

// Loading, creating, appending and committing all fail with this one message, so the caller cannot
// tell the steps apart.
Status writeFailed() {
    return Status::error(ErrorKind::IoError, kSchemaIniWriteFailedMessage);
}

// The words here and in isKnownType must stay in step: a word missing there is refused by
// describeTextFile, and one missing here would pass that check and be read as text.
DeclaredType typeOfWord(std::string_view word) {
    static const std::map<std::string, DeclaredType> kTypes = {
        {"text", DeclaredType::Text},       {"char", DeclaredType::Text},
        {"memo", DeclaredType::Text},       {"longchar", DeclaredType::Text},
        {"varchar", DeclaredType::Text},    {"integer", DeclaredType::Number},
        {"int", DeclaredType::Number},      {"short", DeclaredType::Number},
        {"long", DeclaredType::Number},     {"byte", DeclaredType::Number},
        {"float", DeclaredType::Number},    {"double", DeclaredType::Number},
        {"single", DeclaredType::Number},   {"real", DeclaredType::Number},
        {"currency", DeclaredType::Number}, {"decimal", DeclaredType::Number},
        {"numeric", DeclaredType::Number},  {"date", DeclaredType::Date},
        {"datetime", DeclaredType::Date},   {"bit", DeclaredType::Boolean},
        {"boolean", DeclaredType::Boolean}, {"logical", DeclaredType::Boolean},
    };
    const auto it = kTypes.find(asciiLower(word));
    // A column written without a type is read as text; an unknown type is
    // reported by the caller (parseColumnValue says which).
    return it == kTypes.end() ? DeclaredType::Text : it->second;
}

bool isKnownType(std::string_view word) {
    // A column with a name but no type is legal and becomes text.
    if (word.empty()) return true;
    static const char* const kKnown[] = {
        "text",    "char", "memo",     "longchar", "varchar", "integer", "int",      "short",
        "long",    "byte", "float",    "double",   "single",  "real",    "currency", "decimal",
        "numeric", "date", "datetime", "bit",      "boolean", "logical"};
    for (const char* known : kKnown)
        if (asciiEqualNoCase(word, known)) return true;
    return false;
}

// "Col3" -> 3; other keys -> 0.
int columnNumberOfKey(std::string_view key) {
    // The length test demands at least one character after "col", so a bare "Col" counts as an
    // ordinary key.
    if (key.size() < 4 || !asciiEqualNoCase(key.substr(0, 3), "col")) return 0;
    long number = 0;
    for (char c : key.substr(3)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
        // -1 marks a number above the limit, which describeTextFile reports, while 0 makes it skip
        // the entry. Stopping here also keeps `number` from overflowing on a long run of digits.
        if (number > kMaxDeclaredColumns) return -1;
    }
    return static_cast<int>(number);
}

// "F1 text", "\"my name\" Char Width 20" -> name and type.
DeclaredColumn parseColumnValue(std::string_view value) {
    value = trim(value);
    DeclaredColumn column;
    std::string_view rest;
    if (!value.empty() && value.front() == '"') {
        const auto close = value.find('"', 1);
        // Without a closing quote the rest of the value becomes the name, and the column stays
        // text with no type word.
        if (close == std::string_view::npos) {
            column.name = std::string(value.substr(1));
            return column;
        }
        column.name = std::string(value.substr(1, close - 1));
        rest = value.substr(close + 1);
    } else {
        const auto blank = value.find_first_of(" \t");
        column.name = std::string(value.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : value.substr(blank);
    }
    rest = trim(rest);
    // Only the first word after the name is the type; what follows, such as "Width 20", is
    // ignored.
    column.typeWord = std::string(rest.substr(0, rest.find_first_of(" \t")));
    column.type = typeOfWord(column.typeWord);
    return column;
}

Status badEntry(const std::string& fileName, std::string_view entry) {
    return Status::error(ErrorKind::Unsupported,
                         "schema.ini 中文件“" + fileName + "”的设置“" + std::string(entry) +
                             "”无法识别。请改正或删除 schema.ini 中这一节后重试。");
}

}  // namespace

int columnCountFromText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed whether it is plus or minus, so "+12" gives 12 and "-3" gives -3.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping after each digit keeps the next multiplication far inside long long, however
        // many digits follow. A huge count thus arrives as INT_MAX and is refused by
        // writeSchemaIniSection instead of wrapping to a small number.
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

std::string schemaIniSectionText(std::string_view fileName, int columnCount, bool titleLine) {
    std::string text;
    text += "[";
    text += fileName;
    text += titleLine ? "]\r\nColNameHeader=True" : "]\r\nColNameHeader=False";
    text += "\r\nCharacterSet=ANSI\r\nFormat=CSVDelimited\r\n";
    // For a count of 2 this adds "Col1=F1 text" and "Col2=F2 text"; the F names match those
    // describeTextFile gives to columns without a name.
    for (int i = 1; i <= columnCount; ++i) {
        const std::string n = std::to_string(i);
        text += "Col" + n + "=F" + n + " text\r\n";
    }
    return text;
}

Status writeSchemaIniSection(const std::string& directory, const std::string& fileName,
                             std::string_view columnCountText, bool titleLine) {
    // A section is named on one line: a name that holds a line break
    // cannot be described.
    if (fileName.find_first_of("\r\n") != std::string::npos) {
        return Status::error(ErrorKind::Invalid, "文件名“" + fileName +
                                                     "”中含有换行符，无法读入这个文本文件。"
                                                     "请给文件改名（去掉换行符）后再试。");
    }
    // Zero and negative counts are accepted and give a section without column lines.
    const int count = columnCountFromText(columnCountText);
    if (count > kMaxDeclaredColumns) {
        return Status::error(ErrorKind::Invalid,
                             "列数 " + std::to_string(count) + " 太大：一个表最多 " +
                                 std::to_string(kMaxDeclaredColumns) + " 列。请检查输入的列数。");
    }
    const std::string path = directory + kSchemaIniName;
    // Two files described at the same time (read in side by side) must not
    // each write the file without the other's section.
    static std::mutex writing;
    std::lock_guard<std::mutex> turn(writing);
    std::string existing;
    Result<LoadOutcome> loaded = loadSchemaIniText(path, existing);
    // An old file that cannot be read cannot be merged; writing over it would
    // lose the other files' sections, so the folder is left as it is.
    if (!loaded) return writeFailed();

    std::string merged;
    bool placed = false;
    // Stays true from a header naming this file until the next header with another name, so the
    // old settings and any comments among them are dropped. It starts false, which keeps lines
    // standing before the first header.
    bool skipping = false;  // inside an old section for this same file
    for (const std::string& line : splitLines(existing)) {
        if (const auto name = sectionNameOf(line)) {
            skipping = *name == fileName;
            // Only the first old section is replaced; `placed` makes later duplicates for the same
            // file vanish without a second copy being written.
            if (skipping && !placed) {
                merged += schemaIniSectionText(fileName, count, titleLine);
                placed = true;
            }
        }
        if (skipping) continue;
        merged += line;
        // Kept lines lost their ending in splitLines, so every line leaves with CRLF, even where
        // the old file used LF.
        merged += "\r\n";
    }
    // Reached with nothing placed when the file is new to schema.ini or schema.ini did not exist.
    if (!placed) merged += schemaIniSectionText(fileName, count, titleLine);

    Result<std::unique_ptr<AtomicFile>> file = AtomicFile::create(path);
    if (!file) return writeFailed();
    if (!file.value()->append(merged) || !file.value()->commit()) return writeFailed();
    return Status::ok();
}

// Scans to the end instead of stopping at the first match, so a later duplicate wins. Repeated
// column keys in describeTextFile follow the same rule.
std::optional<std::string> SchemaIniSection::value(std::string_view key) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : entries) {
        if (asciiEqualNoCase(k, key)) found = v;
    }
    return found;
}

// Keeps sections in file order and does not merge those with equal names. Values stay
// uninterpreted, so a bad setting for one file does not stop the others from being described.
Result<std::vector<SchemaIniSection>> readSchemaIni(const std::string& directory) {
    const std::string path = directory + kSchemaIniName;
    std::string text;
    Result<LoadOutcome> loaded = loadSchemaIniText(path, text);
    if (!loaded) return loaded.status();
    std::vector<SchemaIniSection> sections;
    if (loaded.value() == LoadOutcome::Missing) return sections;
    int number = 0;
    for (const std::string& rawLine : splitLines(text)) {
        // Counted before any line is skipped, so blank and comment lines are included and messages
        // give the real line number.
        ++number;
        const std::string_view line = trim(rawLine);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (const auto name = sectionNameOf(line)) {
            sections.push_back(SchemaIniSection{*name, {}, path, {}});
            continue;
        }
        // A header without its ']' would silently hand its settings to the
        // section before it (or drop them): the file is refused instead.
        if (line.front() == '[') {
            return Status::error(
                ErrorKind::Invalid,
                "“" + path + "”第 " + std::to_string(number) + " 行“" + std::string(line) +
                    "”不是正确的节标题（应写成 [文件名]）。请改正 schema.ini 后重试。");
        }
        // The first '=' splits the line, so "Format=Delimited(=)" still yields the value
        // "Delimited(=)".
        const auto equals = line.find('=');
        // Settings before the first header belong to no file and are dropped, as are lines without
        // '='.
        if (sections.empty() || equals == std::string_view::npos) continue;
        sections.back().entries.emplace_back(std::string(trim(line.substr(0, equals))),
                                             std::string(trim(line.substr(equals + 1))));
        // Pushed together with the entry above, since describeTextFile looks up the line number by
        // the entry's index.
        sections.back().lines.push_back(number);
    }
    return sections;
}

Result<char> delimiterOfFormat(std::string_view format, const std::string& fileName) {
    const std::string value(trim(format));
    const std::string lowered = asciiLower(value);
    if (lowered == "csvdelimited" || lowered == "delimited") return ',';
    if (lowered == "tabdelimited") return '\t';
    // "delimited(" takes 10 characters, so one delimiter and ')' make exactly 12 and the delimiter
    // sits at index 10.
    if (lowered.size() == 12 && lowered.rfind("delimited(", 0) == 0 && lowered.back() == ')') {
        // Taken from `value`, not `lowered`, so a letter keeps its case: "Delimited(X)" gives 'X'.
        const char delimiter = value[10];
        if (delimiter != '"' && delimiter != '\r' && delimiter != '\n' &&
            static_cast<unsigned char>(delimiter) < 0x80) {
            return delimiter;
        }
    }
    if (lowered == "fixedlength") {
        return Status::error(ErrorKind::Unsupported,
                             "文件“" + fileName +
                                 "”在 schema.ini 中被说明为定长格式（FixedLength），"
                                 "本程序只能读入带分隔符的文本文件。");
    }
    return badEntry(fileName, "Format=" + value);
}

// Each absent key keeps its TextFileFormat default, while a key with an unknown value is an error
// and does not fall back to that default.
Result<TextFileFormat> describeTextFile(const SchemaIniSection* section,
                                        const std::string& fileName) {
    TextFileFormat format;
    if (section == nullptr) return format;

    if (const auto header = section->value("ColNameHeader")) {
        const std::string value = asciiLower(*header);
        if (value == "true" || value == "1" || value == "yes") {
            format.headerRow = true;
        } else if (value == "false" || value == "0" || value == "no") {
            format.headerRow = false;
        } else {
            return badEntry(fileName, "ColNameHeader=" + *header);
        }
    }
    if (const auto characterSet = section->value("CharacterSet")) {
        const std::string value = asciiLower(*characterSet);
        if (value == "ansi" || value == "936") {
            format.characterSet = CharacterSet::Ansi;
        } else if (value == "65001" || value == "utf-8" || value == "utf8") {
            format.characterSet = CharacterSet::Utf8;
        } else if (value == "unicode" || value == "1200") {
            format.characterSet = CharacterSet::Unicode;
        } else {
            return badEntry(fileName, "CharacterSet=" + *characterSet);
        }
    }
    if (const auto formatValue = section->value("Format")) {
        Result<char> delimiter = delimiterOfFormat(*formatValue, fileName);
        if (!delimiter) return delimiter.status();
        format.delimiter = delimiter.value();
    }

    // Ordered by column number, so the ColN lines may come in any order and the last key is the
    // highest column.
    std::map<int, DeclaredColumn> declared;
    for (size_t e = 0; e < section->entries.size(); ++e) {
        const auto& [key, value] = section->entries[e];
        const int number = columnNumberOfKey(key);
        // Ignoring a number above the limit would silently lose a declared column, so it is
        // reported.
        if (number < 0) return badEntry(fileName, key + "=" + value);
        if (number == 0) continue;
        DeclaredColumn column = parseColumnValue(value);
        if (!isKnownType(column.typeWord)) {
            const std::string where =
                section->path.empty() ? std::string("schema.ini") : "“" + section->path + "”";
            // Sections built in memory carry no line numbers, hence the bounds check; the message
            // then omits the line.
            const std::string line =
                e < section->lines.size() ? "第 " + std::to_string(section->lines[e]) + " 行" : "";
            return Status::error(ErrorKind::Unsupported,
                                 where + line + "：文件“" + fileName + "”的列“" + key + "=" +
                                     value + "”的类型“" + column.typeWord +
                                     "”无法识别。可用的类型有 Text、Long、Double、Date、Bit 等。"
                                     "请改正 schema.ini 后重试。");
        }
        // Overwrites an earlier entry for the same column, although an unknown type in that
        // earlier entry has already ended the call.
        declared[number] = std::move(column);
    }
    if (!declared.empty()) {
        const int last = declared.rbegin()->first;
        // Fills the gaps so that position i - 1 in `columns` is column i: with only Col1 and Col3
        // declared, the result is Col1, F2, Col3. With no ColN entries `columns` stays empty.
        for (int i = 1; i <= last; ++i) {
            const auto it = declared.find(i);
            // A column the section skips keeps its place, named like an
            // undescribed column and read as text.
            if (it == declared.end() || it->second.name.empty()) {
                DeclaredColumn column{"F" + std::to_string(i), DeclaredType::Text, {}};
                // An entry with an empty name still decides the type: Col2="" Long becomes F2 as a
                // number.
                if (it != declared.end()) column.type = it->second.type;
                format.columns.push_back(column);
            } else {
                format.columns.push_back(it->second);
            }
        }
    }
    return format;
}

}  // namespace varnel::csv
