#include "operations/Reconcile.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/Collation.h"
#include "engine/Dialect.h"
#include "engine/Values.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::ops {
namespace {

// A collation key in sixteen bytes: its first eight bytes as one number
// (big-endian, so numbers order as the bytes do), and the rest, if any, in
// the scan's arena. A million keys sort as small fixed records.
struct Key {
    std::uint64_t head = 0;
    std::uint32_t restAt = 0;
    std::uint32_t length = 0;  // of the whole key
};

// The keys of one table, each as its collation key (two keys are equal
// exactly when these texts are), and the rows whose key is empty.
class KeyScan : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        if (values.empty() || values[0].isNull()) {
            ++empty;
            return Status::ok();
        }
        const engine::Value& cell = values[0];
        if (cell.kind == engine::Value::Kind::Text)
            add(cell.text);
        else
            add(engine::storedText(cell));
        return Status::ok();
    }
    Status texts(const std::vector<std::optional<std::string_view>>& cells) override {
        if (cells.empty() || !cells[0])
            ++empty;
        else
            add(*cells[0]);  // the text where it is held, not copied
        return Status::ok();
    }
    // The order of the keys' bytes.
    int compare(const Key& a, const Key& b) const { return compareKeys(*this, a, *this, b); }
    static int compareKeys(const KeyScan& x, const Key& a, const KeyScan& y, const Key& b) {
        if (a.head != b.head) return a.head < b.head ? -1 : 1;
        // Keys of up to eight bytes are whole in their heads.
        if (a.length <= 8 && b.length <= 8)
            return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
        const std::string_view ra = x.restOf(a), rb = y.restOf(b);
        if (int c = ra.compare(rb); c != 0) return c;
        // Equal up to the shorter: the shorter first ("a" before "a\0").
        return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
    }
    std::string_view restOf(const Key& k) const {
        return k.length > 8 ? std::string_view(rest).substr(k.restAt, k.length - 8)
                            : std::string_view();
    }

    std::vector<Key> keys;
    std::string rest;
    long long empty = 0;

  private:
    void add(std::string_view text) {
        engine::collationKeyInto(text, folded_);
        Key key;
        key.length = static_cast<std::uint32_t>(folded_.size());
        for (std::size_t i = 0; i < 8; ++i)
            key.head =
                key.head << 8 | (i < folded_.size() ? static_cast<unsigned char>(folded_[i]) : 0u);
        if (folded_.size() > 8) {
            key.restAt = static_cast<std::uint32_t>(rest.size());
            rest.append(folded_, 8, std::string::npos);
        }
        keys.push_back(key);
    }

    std::string folded_;
};

// A table's keys sorted, each once, with the rows holding it.
struct KeyRuns {
    std::vector<Key> keys;
    std::vector<std::uint32_t> rows;  // a table holds fewer than 2^32 rows
};

// Sorts keys[0, n), which share their first `at` bytes, in the order of
// their bytes, in place: by the byte at `at` into buckets (a key that ends
// there first), each bucket then by the next byte; small buckets by
// comparing their keys whole. No second array is needed, so the keys of ten
// million rows take their own 160 MB and no more.
void sortFrom(const KeyScan& scan, Key* keys, std::size_t n, std::size_t at) {
    constexpr std::size_t kSmall = 64;
    constexpr std::size_t kBuckets = 257;  // 0: the key ends; else the byte + 1
    const auto digit = [&scan, &at](const Key& k) -> std::size_t {
        if (at >= k.length) return 0;
        if (at < 8) return ((k.head >> (56 - 8 * at)) & 0xFF) + 1;
        return static_cast<unsigned char>(scan.rest[k.restAt + at - 8]) + 1;
    };
    while (n >= kSmall) {
        std::size_t count[kBuckets] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[digit(keys[i])];
        if (count[0] == n) return;         // all the same key
        if (count[digit(keys[0])] == n) {  // every key has this byte: the next one
            ++at;
            continue;
        }
        std::size_t next[kBuckets], end[kBuckets];
        std::size_t place = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            next[b] = place;
            place += count[b];
            end[b] = place;
        }
        // Each key is moved straight into its bucket, the key it displaces
        // taken on, until a key that belongs where the walk began.
        for (std::size_t b = 0; b < kBuckets; ++b) {
            while (next[b] < end[b]) {
                Key k = keys[next[b]];
                for (std::size_t d = digit(k); d != b; d = digit(k)) std::swap(k, keys[next[d]++]);
                keys[next[b]++] = k;
            }
        }
        std::size_t from = count[0];  // the keys that ended are equal
        for (std::size_t b = 1; b < kBuckets; ++b) {
            if (count[b] > 1) sortFrom(scan, keys + from, count[b], at + 1);
            from += count[b];
        }
        return;
    }
    std::sort(keys, keys + n, [&](const Key& a, const Key& b) { return scan.compare(a, b) < 0; });
}

void sortKeys(KeyScan& scan) {
    sortFrom(scan, scan.keys.data(), scan.keys.size(), 0);
}

// Sorts the keys and folds equal neighbours into one, in place.
KeyRuns runsOf(KeyScan& scan) {
    std::vector<Key>& keys = scan.keys;
    sortKeys(scan);
    KeyRuns runs;
    runs.rows.reserve(keys.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && scan.compare(keys[j], keys[i]) == 0) ++j;
        keys[kept] = keys[i];
        runs.rows.push_back(static_cast<std::uint32_t>(j - i));
        ++kept;
        i = j;
    }
    keys.resize(kept);
    runs.keys = std::move(keys);
    return runs;
}

void countRepeats(const KeyRuns& runs, long long& keys, long long& rows) {
    for (const std::uint32_t n : runs.rows)
        if (n > 1) ++keys, rows += n;
}

}  // namespace

Result<Reconciliation> reconcile(const std::string& runDir, const std::string& keyOne,
                                 const std::string& keyTwo) {
    // Each table is read and sorted on its own core, through its own
    // connection (opened here, used by one thread only).
    WorkSession sessionOne, sessionTwo;
    if (Status s = sessionOne.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    if (Status s = sessionTwo.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    KeyScan one, two;
    // The keys of a million rows are as many records: asked for at once, not
    // grown into (growing would hold the old and the new array for a while).
    for (auto [session, scan, table] :
         {std::tuple{&sessionOne, &one, kTableOne}, std::tuple{&sessionTwo, &two, kTableTwo}})
        if (Result<long long> rows = session->countRows(table); rows)
            scan->keys.reserve(static_cast<std::size_t>(rows.value()));
    KeyRuns runsOne, runsTwo;
    Status readTwo;
    std::thread other([&] {
        readTwo = sessionTwo.run(keyScanStatement(Side::Two, keyTwo), &two);
        if (readTwo) runsTwo = runsOf(two);
    });
    Status readOne = sessionOne.run(keyScanStatement(Side::One, keyOne), &one);
    if (readOne) runsOne = runsOf(one);
    other.join();
    if (!readOne) return readOne;
    if (!readTwo) return readTwo;

    Reconciliation r;
    r.emptyKeys1 = one.empty;
    r.emptyKeys2 = two.empty;
    r.rows1 = r.only1 = one.empty;
    r.rows2 = r.only2 = two.empty;
    countRepeats(runsOne, r.repeatedKeys1, r.repeatedRows1);
    countRepeats(runsTwo, r.repeatedKeys2, r.repeatedRows2);
    // Both lists are sorted the same way: one merge pass pairs equal keys.
    const std::size_t ones = runsOne.keys.size(), twos = runsTwo.keys.size();
    std::size_t i = 0, j = 0;
    while (i < ones || j < twos) {
        const int order = i == ones ? 1
                          : j == twos
                              ? -1
                              : KeyScan::compareKeys(one, runsOne.keys[i], two, runsTwo.keys[j]);
        if (order < 0) {
            r.rows1 += runsOne.rows[i];
            r.only1 += runsOne.rows[i++];
        } else if (order > 0) {
            r.rows2 += runsTwo.rows[j];
            r.only2 += runsTwo.rows[j++];
        } else {
            const long long m = runsOne.rows[i++], n = runsTwo.rows[j++];
            r.rows1 += m;
            r.rows2 += n;
            r.matched1 += m;
            r.matched2 += n;
            r.common += m * n;
        }
    }
    return r;
}

}  // namespace varnel::ops
