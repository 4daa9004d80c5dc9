#include "formats/csv/CsvWriter.h"

namespace varnel::csv {

Result<std::unique_ptr<CsvWriter>> CsvWriter::create(const std::string& path,
                                                     const std::vector<std::string>& header) {
    Result<std::unique_ptr<AtomicFile>> file = AtomicFile::create(path);
    if (!file) return file.status();
    std::unique_ptr<CsvWriter> writer(new CsvWriter(std::move(file.value())));
    Status started = writer->file_->append("\xEF\xBB\xBF");
    if (!started) return started;
    std::vector<std::optional<std::string_view>> names(header.begin(), header.end());
    Status written = writer->write(names);
    if (!written) return written;
    return writer;
}

namespace {

// Whether a field must be quoted: it holds a comma, a quote, a CR or a LF.
// All four sort at or below ',', so most bytes are passed by one compare.
bool needsQuotes(std::string_view field) {
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ',' && (c == ',' || c == '"' || c == '\r' || c == '\n')) return true;
    }
    return false;
}

}  // namespace

void CsvWriter::appendField(std::string_view field) {
    if (!needsQuotes(field)) {
        line_.append(field);
        return;
    }
    line_.push_back('"');
    for (char c : field) {
        if (c == '"') line_.push_back('"');
        line_.push_back(c);
    }
    line_.push_back('"');
}

Status CsvWriter::write(const std::vector<std::optional<std::string_view>>& fields) {
    line_.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line_.push_back(',');
        if (fields[i]) appendField(*fields[i]);
    }
    line_.append("\r\n");
    return file_->append(line_);
}

Status CsvWriter::finish() {
    return file_->commit();
}

void CsvWriter::abort() {
    file_->discard();
}

}  // namespace varnel::csv
