#include "engine/exec/BulkImport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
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
// read (SourceTable::nextRecord) instead of rows of values.
class RowPipe {
  public:
    struct Batch {
        std::vector<std::vector<Value>> rows;
        std::vector<csv::CsvRecord> records;
        std::size_t count = 0;
        Status status;      // a read error, after the batch's rows
        bool last = false;  // no batch follows
    };

    RowPipe(SourceTable& source, std::size_t width, bool records)
        : source_(source), width_(width), records_(records) {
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
    Batch batches_[3];
    std::deque<Batch*> free_, full_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread reader_;  // last: starts once everything above is there
};

// Binds one row's values to the insert statement and runs it.
// With `held`, the row's cells as stored are also added to it (texts only:
// `held` is only given when no column is the integer one); `held` becomes
// null once the table grows past what may be held.
int insertRow(sqlite3_stmt* st, const std::vector<Column>& columns, const std::vector<Value>& row,
              std::vector<std::string>& buffers, std::shared_ptr<HeldTable>& held) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Value& v = row[i];
        int col = static_cast<int>(i) + 1;
        std::optional<std::string_view> stored;
        switch (v.kind) {
            case Value::Kind::Null:
                sqlite3_bind_null(st, col);
                break;
            case Value::Kind::Text:
            case Value::Kind::Date:
                sqlite3_bind_text(st, col, v.text.data(), static_cast<int>(v.text.size()),
                                  SQLITE_STATIC);
                stored = v.text;
                break;
            case Value::Kind::Number:
                if (columns[i].type == ColumnType::Integer && std::floor(v.number) == v.number &&
                    std::fabs(v.number) < 9e15) {
                    sqlite3_bind_int64(st, col, static_cast<sqlite3_int64>(v.number));
                    break;
                }
                [[fallthrough]];
            case Value::Kind::Boolean: {
                bool isNull = false;
                buffers[i] = storedText(v, &isNull);
                if (isNull) {
                    sqlite3_bind_null(st, col);
                } else {
                    sqlite3_bind_text(st, col, buffers[i].data(),
                                      static_cast<int>(buffers[i].size()), SQLITE_STATIC);
                    stored = buffers[i];
                }
                break;
            }
        }
        if (held && !held->add(stored)) held.reset();
    }
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) sqlite3_reset(st);
    return rc;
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

}  // namespace

Status storeHeldRows(sqlite3* db, const std::string& table, const HeldTable& rows,
                     std::size_t count) {
    const std::size_t n = rows.width();
    std::string text = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    Stmt ins;
    if (int rc = ins.prepare(db, text + ")"); rc != SQLITE_OK) return sqliteError(db, rc);
    sqlite3_stmt* st = ins.get();
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            const auto cell = rows.cell(r, c);
            if (cell)
                sqlite3_bind_text(st, static_cast<int>(c) + 1, cell->data(),
                                  static_cast<int>(cell->size()), SQLITE_STATIC);
            else
                sqlite3_bind_null(st, static_cast<int>(c) + 1);
        }
        if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return sqliteError(db, rc);
        sqlite3_reset(st);
    }
    return Status::ok();
}

namespace {

// Hands every row of `source` to `each` (its batch, its place there and the
// count of rows before it) in file order, the rows read on a second thread,
// as records or as values (RowPipe); stops at the first failure, `each`'s or
// the source's.
template <typename Each>
Status eachRow(SourceTable& source, std::size_t width, bool records, Each&& each) {
    long long rows = 0;
    RowPipe pipe(source, width, records);
    for (bool last = false; !last;) {
        RowPipe::Batch* batch = pipe.take();
        last = batch->last;
        for (std::size_t r = 0; r < batch->count; ++r) {
            if (Status s = each(*batch, r, rows); !s) return s;
            if (++rows % kProgressRows == 0) reportProgress(ProgressPhase::Reading, rows);
        }
        const Status read = batch->status;
        pipe.giveBack(batch);
        if (!read) return read;
    }
    reportProgress(ProgressPhase::Reading, rows);
    return Status::ok();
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
    std::string text = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    text += ")";
    Stmt ins;
    if (int rc = ins.prepare(db, text); rc != SQLITE_OK) return sqliteError(db, rc);
    std::vector<std::string> buffers(n);
    Status s = eachRow(source, n, false,
                       [&](const RowPipe::Batch& batch, std::size_t r, long long) -> Status {
                           if (int rc = insertRow(ins.get(), columns, batch.rows[r], buffers, keep);
                               rc != SQLITE_DONE)
                               return sqliteError(db, rc);
                           return Status::ok();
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
