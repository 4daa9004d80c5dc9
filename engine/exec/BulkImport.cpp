#include "engine/exec/BulkImport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/Progress.h"
#include "engine/Collation.h"
#include "engine/Values.h"
#include "engine/exec/Sqlite.h"
#include "engine/sql/Translator.h"
#include "formats/csv/CsvRecord.h"

namespace varnel::engine {

using sql::quoteIdentifier;

bool textsOnly(const std::vector<Column>& columns) {
    return std::none_of(columns.begin(), columns.end(),
                        [](const Column& c) { return c.type == ColumnType::Integer; });
}

std::string tableDefinition(const std::vector<Column>& columns) {
    std::string def = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) def += ", ";
        def += quoteIdentifier(columns[i].name) + " " + declaredType(columns[i].type);
        if (columns[i].type != ColumnType::Integer)
            def += std::string(" COLLATE ") + kCollationName;
    }
    return def + ")";
}

namespace {

// The rows of a source, read on a second thread a batch at a time while the
// caller stores the batch before: parsing a file and storing its rows
// overlap on two cores. At most a few batches are held at once, so memory
// does not grow with the file. The source is only touched by the reading
// thread from the first batch on. With `records`, the source's records as
// read (SourceTable::nextRecord) instead of rows of values; `onRecord`, when
// given, sees each record on the reading thread, in file order, as it is read.
class RowPipe {
  public:
    struct Batch {
        std::vector<std::vector<Value>> rows;
        std::vector<csv::CsvRecord> records;
        std::size_t count = 0;
        Status status;      // a read error, after the batch's rows
        bool last = false;  // no batch follows
    };

    using OnRecord = std::function<void(const csv::CsvRecord&)>;

    RowPipe(SourceTable& source, std::size_t width, bool records, OnRecord onRecord = {})
        : source_(source), width_(width), records_(records), onRecord_(std::move(onRecord)) {
        for (auto& b : batches_) free_.push_back(&b);
        // Without a second thread (none could be started) take() reads each
        // batch itself.
        try {
            reader_ = std::thread([this] { read(); });
        } catch (const std::system_error&) {
        }
    }
    ~RowPipe() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (reader_.joinable()) reader_.join();
    }
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    // The next batch in file order; hand it back when its rows are stored.
    Batch* take() {
        if (!reader_.joinable()) {
            Batch* b = free_.front();
            free_.pop_front();
            fill(*b);
            return b;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        Batch* b = full_.front();
        full_.pop_front();
        return b;
    }
    void giveBack(Batch* b) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(b);
        }
        changed_.notify_all();
    }

  private:
    static constexpr std::size_t kRows = 2048;

    void read() {
        for (;;) {
            Batch* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
                if (stopping_) return;
                b = free_.front();
                free_.pop_front();
            }
            fill(*b);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                full_.push_back(b);
            }
            changed_.notify_all();
            if (b->last) return;
        }
    }

    // Reads the next batch of rows (or records) into `b`.
    void fill(Batch& b) {
        if (records_ && b.records.size() < kRows) b.records.resize(kRows);
        if (!records_ && b.rows.size() < kRows) b.rows.resize(kRows);
        b.count = 0;
        b.status = Status::ok();
        b.last = false;
        while (b.count < kRows) {
            Result<bool> more =
                records_ ? source_.nextRecord(b.records[b.count]) : nextRow(b.rows[b.count]);
            if (!more || !*more) {
                if (!more) b.status = more.status();
                b.last = true;
                break;
            }
            if (records_ && onRecord_) onRecord_(b.records[b.count]);
            ++b.count;
        }
    }

    Result<bool> nextRow(std::vector<Value>& row) {
        // A source may fill the row in place: it has its width.
        if (row.size() < width_) row.resize(width_);
        Result<bool> more = source_.next(row);
        if (more && *more && row.size() < width_) row.resize(width_);
        return more;
    }

    SourceTable& source_;
    const std::size_t width_;
    const bool records_;
    const OnRecord onRecord_;
    Batch batches_[3];
    std::deque<Batch*> free_, full_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread reader_;  // last: starts once everything above is there
};

// Binds one value as the import stores it in a column of type `type`
// (`buffer` keeps the text of a number or truth value until the statement
// has run); gives the text stored, nullopt for NULL or an integer.
std::optional<std::string_view> bindValue(sqlite3_stmt* st, int param, ColumnType type,
                                          const Value& v, std::string& buffer) {
    switch (v.kind) {
        case Value::Kind::Null:
            sqlite3_bind_null(st, param);
            return std::nullopt;
        case Value::Kind::Text:
        case Value::Kind::Date:
            sqlite3_bind_text(st, param, v.text.data(), static_cast<int>(v.text.size()),
                              SQLITE_STATIC);
            return std::string_view(v.text);
        case Value::Kind::Number:
            if (type == ColumnType::Integer && std::floor(v.number) == v.number &&
                std::fabs(v.number) < 9e15) {
                sqlite3_bind_int64(st, param, static_cast<sqlite3_int64>(v.number));
                return std::nullopt;
            }
            break;
        case Value::Kind::Boolean:
            break;
    }
    bool isNull = false;
    buffer = storedText(v, &isNull);
    if (isNull) {
        sqlite3_bind_null(st, param);
        return std::nullopt;
    }
    sqlite3_bind_text(st, param, buffer.data(), static_cast<int>(buffer.size()), SQLITE_STATIC);
    return std::string_view(buffer);
}

void bindText(sqlite3_stmt* st, int param, std::optional<std::string_view> text) {
    if (text)
        sqlite3_bind_text(st, param, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(st, param);
}

// A cell as the import stores it in a text column (nullopt: NULL).
std::optional<std::string_view> storedCell(const Value& v, std::string& buffer) {
    switch (v.kind) {
        case Value::Kind::Null:
            return std::nullopt;
        case Value::Kind::Text:
        case Value::Kind::Date:
            return std::string_view(v.text);
        case Value::Kind::Number:
        case Value::Kind::Boolean:
            break;
    }
    bool isNull = false;
    buffer = storedText(v, &isNull);
    if (isNull) return std::nullopt;
    return std::string_view(buffer);
}

// A record's field as stored in a text column (nullopt: NULL).
std::optional<std::string_view> recordCell(const csv::CsvRecord& record, std::size_t i) {
    if (i >= record.size() || record.isNull(i)) return std::nullopt;
    return record.field(i);
}

}  // namespace

Status storeHeldRows(sqlite3* db, const std::string& table, const HeldTable& rows,
                     std::size_t count) {
    RowWriter writer(db, table, rows.width());
    if (Status s = writer.prepare(); !s) return s;
    // One row's cells found by walking it once, bound column by column.
    std::vector<std::optional<std::string_view>> cells;
    std::size_t at = count;
    return writer.write(count, [&](sqlite3_stmt* st, int param, std::size_t row, std::size_t c) {
        if (row != at) {
            cells.clear();
            rows.eachCell(row,
                          [&](std::optional<std::string_view> cell) { cells.push_back(cell); });
            at = row;
        }
        bindText(st, param, cells[c]);
    });
}

namespace {

// Hands every batch of `source`'s rows to `each` (the batch and the count of
// rows before it) in file order, the rows read on a second thread, as
// records or as values (RowPipe); stops at the first failure, `each`'s or
// the source's.
template <typename Each>
Status eachBatch(SourceTable& source, std::size_t width, bool records, RowPipe::OnRecord onRecord,
                 Each&& each) {
    long long rows = 0;
    RowPipe pipe(source, width, records, std::move(onRecord));
    for (bool last = false; !last;) {
        RowPipe::Batch* batch = pipe.take();
        last = batch->last;
        if (Status s = each(*batch, rows); !s) return s;
        const long long before = rows;
        rows += static_cast<long long>(batch->count);
        if (before / kProgressRows != rows / kProgressRows)
            reportProgress(ProgressPhase::Reading, rows / kProgressRows * kProgressRows);
        const Status read = batch->status;
        pipe.giveBack(batch);
        if (!read) return read;
    }
    reportProgress(ProgressPhase::Reading, rows);
    return Status::ok();
}

// Hands every row to `each` (its batch, its place there and the count of
// rows before it), as eachBatch.
template <typename Each>
Status eachRow(SourceTable& source, std::size_t width, bool records, Each&& each) {
    return eachBatch(source, width, records, {},
                     [&](const RowPipe::Batch& batch, long long before) -> Status {
                         for (std::size_t r = 0; r < batch.count; ++r)
                             if (Status s = each(batch, r, before + static_cast<long long>(r)); !s)
                                 return s;
                         return Status::ok();
                     });
}

}  // namespace

Status bulkInsert(sqlite3* db, const std::string& table, const std::vector<Column>& columns,
                  SourceTable& source, std::shared_ptr<HeldTable>* held) {
    std::shared_ptr<HeldTable> keep;
    if (held) {
        held->reset();
        if (textsOnly(columns)) keep = std::make_shared<HeldTable>(columns);
    }
    const std::size_t n = columns.size();
    RowWriter writer(db, table, n);
    if (Status s = writer.prepare(); !s) return s;
    // A source of texts gives its records as read: each field is bound as
    // it is, and the rows are held on the reading thread while this one
    // stores the batch before.
    if (source.givesRecords() && source.columns().size() == n && textsOnly(columns)) {
        bool holding = keep != nullptr;  // touched by the reading thread only
        RowPipe::OnRecord hold;
        if (holding)
            hold = [&](const csv::CsvRecord& record) {
                if (holding)
                    holding = keep->addRow([&](std::size_t i) { return recordCell(record, i); });
            };
        Status s = eachBatch(
            source, n, true, std::move(hold),
            [&](const RowPipe::Batch& batch, long long) -> Status {
                return writer.write(batch.count,
                                    [&](sqlite3_stmt* st, int param, std::size_t r, std::size_t c) {
                                        bindText(st, param, recordCell(batch.records[r], c));
                                    });
            });
        if (s && held && holding) *held = std::move(keep);
        return s;
    }
    // Rows of values: every cell of a group bound at once keeps its own
    // text buffer; the stored texts are held in order as they are bound.
    std::vector<std::string> buffers(n * writer.group());
    Status s =
        eachBatch(source, n, false, {}, [&](const RowPipe::Batch& batch, long long) -> Status {
            return writer.write(batch.count, [&](sqlite3_stmt* st, int param, std::size_t r,
                                                 std::size_t c) {
                std::string& buffer = buffers[(r % writer.group()) * n + c];
                const auto stored = bindValue(st, param, columns[c].type, batch.rows[r][c], buffer);
                if (keep && !keep->add(stored)) keep.reset();
            });
        });
    if (s && held) *held = std::move(keep);
    return s;
}

Result<std::shared_ptr<HeldTable>> readHeld(const std::vector<Column>& columns,
                                            SourceTable& source) {
    auto keep = std::make_shared<HeldTable>(columns);
    const std::size_t n = columns.size();
    std::vector<std::string> buffers(n);
    bool fits = true;
    // Records of texts are held as read; other rows as their values are stored.
    const bool records = source.givesRecords() && source.columns().size() == n;
    Status s = eachRow(
        source, n, records,
        [&](const RowPipe::Batch& batch, std::size_t r, long long before) -> Status {
            fits = held::mayGrowHeldOnly(before, *keep);
            if (records) {
                const csv::CsvRecord& record = batch.records[r];
                fits = fits && keep->addRow([&](std::size_t i) -> std::optional<std::string_view> {
                    if (i >= record.size() || record.isNull(i)) return std::nullopt;
                    return record.field(i);
                });
            } else {
                const std::vector<Value>& row = batch.rows[r];
                for (std::size_t i = 0; i < n && fits; ++i)
                    fits = keep->add(storedCell(row[i], buffers[i]));
            }
            return fits ? Status::ok() : Status::error(ErrorKind::Internal, "");
        });
    if (!fits || (s && !held::fitsHeldOnly(*keep))) return std::shared_ptr<HeldTable>();
    if (!s) return s;
    return keep;
}

}  // namespace varnel::engine
