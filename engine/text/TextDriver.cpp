/*
 * Reads delimited text files as source tables and writes rows out as such files. Opening a source
 * settles the format first, then opens the CsvReader, then fixes the column list, sometimes by
 * reading the first line. If that line turns out to be data, it travels with the reader into
 * TextSource, which delivers it before reading on. A source hands out raw records or typed values,
 * both drawn from the one reader, so a line taken by one call is gone for the other. A target
 * turns values into text views and leaves the file itself to CsvWriter.
 */
#include "engine/text/TextDriver.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/Values.h"
#include "engine/text/OutOfMemory.h"
#include "engine/text/TextFieldValue.h"
#include "formats/csv/CsvReader.h"
#include "formats/csv/CsvWriter.h"
#include "formats/csv/SchemaIni.h"

namespace varnel::engine {

namespace {

// The switch has no default, so a compiler can warn when a new DeclaredType is not handled. The
// return after it covers values outside the enumeration.
ColumnType columnTypeOf(csv::DeclaredType type) {
    switch (type) {
        case csv::DeclaredType::Text:
            return ColumnType::Text;
        case csv::DeclaredType::Number:
            return ColumnType::Number;
        case csv::DeclaredType::Date:
            return ColumnType::Date;
        case csv::DeclaredType::Boolean:
            return ColumnType::Boolean;
    }
    return ColumnType::Text;
}

// DATABASE names the folder; the statement normally keeps its closing '/',
// but a folder written without it means the same folder.
std::string folderOf(const ExternalTable& where) {
    std::string folder = where.option("DATABASE");
    // An empty DATABASE stays empty instead of becoming "/", so the path is then just the table's
    // name and not a file in the root folder.
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

// Owns the reader and the final column list. At most one record, the one read during opening,
// waits in pending_ and has to go out before the reader is asked again.
class TextSource : public SourceTable {
  public:
    TextSource(std::unique_ptr<csv::CsvReader> reader, std::vector<Column> columns,
               std::optional<csv::CsvRecord> firstRecord)
        : reader_(std::move(reader)),
          columns_(std::move(columns)),
          pending_(std::move(firstRecord)) {}

    const std::vector<Column>& columns() const override { return columns_; }

    // Records carry text without conversion, so they can stand in for rows only when every column
    // is Text. One Number or Date column makes this false, and rows must then come through next.
    bool givesRecords() const override {
        return std::all_of(columns_.begin(), columns_.end(),
                           [](const Column& c) { return c.type == ColumnType::Text; });
    }
    // A single long record can exhaust memory, so both ways of reading run inside
    // failingWithoutMemory and report that as a failed Result.
    Result<bool> nextRecord(csv::CsvRecord& record) override {
        return failingWithoutMemory([&] { return takeRecord(record); });
    }

    Result<bool> next(std::vector<Value>& row) override {
        return failingWithoutMemory([&] { return takeRow(row); });
    }

  private:
    Result<bool> takeRecord(csv::CsvRecord& record) {
        if (pending_) {
            // The swap hands the record over without copying its text. The reset that follows
            // matters: without it the first line would be returned on every call.
            std::swap(record, *pending_);
            pending_.reset();
            return true;
        }
        return reader_->next(record);
    }

    // Fills one typed row. A failure of the reader is passed on, false means the file has ended,
    // and true means `row` holds the next line.
    Result<bool> takeRow(std::vector<Value>& row) {
        const csv::CsvRecord* record = nullptr;
        if (pending_) {
            record_ = std::move(*pending_);
            pending_.reset();
            record = &record_;
        } else {
            Result<bool> more = reader_->next(record_);
            if (!more) return more.status();
            if (!more.value()) return false;
            record = &record_;
        }
        // A caller that passes the same vector again keeps its Value objects, so their text
        // storage is reused from row to row.
        row.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            // The column list drives the loop, not the record. With three columns, the line "a,b"
            // gives a NULL in the third, and a line of five fields has its last two never looked
            // at.
            if (i < record->size()) {
                setValueOfField(record->field(i), record->isNull(i), columns_[i].type, row[i]);
            } else {
                setValueOfField({}, true, columns_[i].type, row[i]);
            }
        }
        return true;
    }

    std::unique_ptr<csv::CsvReader> reader_;
    std::vector<Column> columns_;
    std::optional<csv::CsvRecord>
        pending_;  // the first line, when it was read for the column count
    // Kept between calls so that its buffers can serve the next line too.
    csv::CsvRecord record_;
};

// Turns each row into optional views for the writer. fields_ and texts_ are members only to reuse
// their storage; their contents matter for a single write.
class TextTarget : public TargetTable {
  public:
    TextTarget(std::unique_ptr<csv::CsvWriter> writer) : writer_(std::move(writer)) {}

    Status write(const std::vector<Value>& row) override {
        fields_.resize(row.size());
        // Sized before the loop because fields_ will point into these strings. Growing the vector
        // while the loop runs could move them and leave earlier views dangling.
        texts_.resize(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const Value& value = row[i];
            switch (value.kind) {
                case Value::Kind::Null:
                    // No value at all, as opposed to an empty view, is what tells the writer that
                    // the field is NULL.
                    fields_[i].reset();
                    break;
                case Value::Kind::Text:
                case Value::Kind::Date:
                    // Points into the caller's row without copying. The view is used by the write
                    // below and replaced on the next call, so it need not outlive the row.
                    fields_[i] = value.text;
                    break;
                case Value::Kind::Number:
                case Value::Kind::Boolean:
                    // The same text the work database stores for the value.
                    texts_[i] = storedText(value);
                    fields_[i] = texts_[i];
                    break;
            }
        }
        return writer_->write(fields_);
    }

    // For rows that are already text: it skips the conversion and the two buffers.
    Status writeTexts(const std::vector<std::optional<std::string_view>>& row) override {
        return writer_->write(row);
    }

    Status finish() override { return writer_->finish(); }
    void abort() override { writer_->abort(); }

  private:
    std::unique_ptr<csv::CsvWriter> writer_;
    std::vector<std::optional<std::string_view>> fields_;
    std::vector<std::string> texts_;
};

// Does the work of openSource, which wraps it to catch a failed allocation. The order is fixed:
// the section decides the format, the format opens the reader, and the reader may be needed to
// find the columns.
Result<std::unique_ptr<SourceTable>> openTextSource(const ExternalTable& where) {
    const std::string folder = folderOf(where);
    const std::string path = folder + where.table;
    // SCHEMA names another folder whose schema.ini describes the file: the
    // program keeps the description there when the file's own folder cannot
    // be written (a read-only share, a CD).
    std::string schemaFolder = where.option("SCHEMA");
    if (schemaFolder.empty())
        schemaFolder = folder;
    else if (schemaFolder.back() != '/')
        schemaFolder.push_back('/');

    Result<std::vector<csv::SchemaIniSection>> sections = csv::readSchemaIni(schemaFolder);
    if (!sections) return sections.status();
    const csv::SchemaIniSection* section = nullptr;
    for (const auto& candidate : sections.value()) {
        if (candidate.name == where.table) section = &candidate;
    }
    Result<csv::TextFileFormat> format = csv::describeTextFile(section, where.table);
    if (!format) return format.status();
    // FMT counts only when no section describes the file; a section's delimiter is never
    // overridden by the statement.
    if (section == nullptr) {
        const std::string fmt = where.option("FMT");
        if (!fmt.empty()) {
            Result<char> delimiter = csv::delimiterOfFormat(fmt, where.table);
            if (!delimiter) return delimiter.status();
            format->delimiter = delimiter.value();
        }
    }

    Result<std::unique_ptr<csv::CsvReader>> reader =
        csv::CsvReader::open(path, {format->delimiter, format->characterSet});
    if (!reader) return reader.status();

    std::vector<Column> columns;
    for (const csv::DeclaredColumn& declared : format->columns) {
        columns.push_back({declared.name, columnTypeOf(declared.type)});
    }
    std::optional<csv::CsvRecord> firstRecord;
    // The first line is read ahead if it is a header or if the columns are still unknown. With
    // declared columns and a header it is read only to be skipped, and the declared names stand.
    // With declared columns and no header nothing is read here.
    if (format->headerRow || columns.empty()) {
        csv::CsvRecord first;
        Result<bool> got = reader.value()->next(first);
        if (!got) return got.status();
        if (columns.empty()) {
            // An empty file is an error only when the columns had to come from it. With declared
            // columns it opens and simply has no rows.
            if (!got.value()) {
                return Status::error(ErrorKind::Invalid,
                                     "文件“" + path + "”是空的，没有可以读入的内容。");
            }
            for (size_t i = 0; i < first.size(); ++i) {
                // Unnamed columns are named by position, like those of a file
                // without a header line.
                std::string name = "F" + std::to_string(i + 1);
                // A header with fields id, NULL, price gives the columns id, F2, price. Without a
                // header line the names are F1, F2, F3 and the fields stay data.
                if (format->headerRow && !first.isNull(i)) name = std::string(first.field(i));
                columns.push_back({std::move(name), ColumnType::Text});
            }
        }
        // Without a header line the first line is the first record.
        if (!format->headerRow && got.value()) firstRecord = std::move(first);
    }
    return std::unique_ptr<SourceTable>(
        new TextSource(std::move(reader.value()), std::move(columns), std::move(firstRecord)));
}

}  // namespace

Result<std::unique_ptr<SourceTable>> TextDriver::openSource(const ExternalTable& where) {
    return failingWithoutMemory([&] { return openTextSource(where); });
}

// Builds the path the same way as openSource and createTarget; the three must agree, or the name
// given here would not be the file that is read or written.
std::string TextDriver::fileOf(const ExternalTable& where) const {
    return folderOf(where) + where.table;
}

// Only the column names are used, for the header line. The types are not needed, since each Value
// carries its own kind when it is written.
Result<std::unique_ptr<TargetTable>> TextDriver::createTarget(const ExternalTable& where,
                                                              const std::vector<Column>& columns) {
    const std::string path = folderOf(where) + where.table;
    std::vector<std::string> header;
    for (const Column& column : columns) header.push_back(column.name);
    Result<std::unique_ptr<csv::CsvWriter>> writer = csv::CsvWriter::create(path, header);
    if (!writer) return writer.status();
    return std::unique_ptr<TargetTable>(new TextTarget(std::move(writer.value())));
}

void registerTextDriver() {
    // One shared instance serves every text table: TextDriver adds no fields, and what belongs to
    // an open file lives in its TextSource or TextTarget.
    DriverRegistry::instance().add("Text", std::make_shared<TextDriver>());
}

}  // namespace varnel::engine
