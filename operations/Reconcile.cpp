#include "operations/Reconcile.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/Collation.h"
#include "engine/Dialect.h"
#include "engine/Values.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::ops {
namespace {

// The keys of one table, each as its collation key (two keys are equal
// exactly when these texts are), and the rows whose key is empty.
class KeyScan : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        if (values.empty() || values[0].isNull())
            ++empty;
        else
            keys.push_back(engine::collationKey(engine::storedText(values[0])));
        return Status::ok();
    }
    std::vector<std::string> keys;
    long long empty = 0;
};

// A table's keys sorted, each once, with the rows holding it.
struct KeyRuns {
    std::vector<std::string> keys;
    std::vector<long long> rows;
};

// Sorts the keys and folds equal neighbours into one, in place.
KeyRuns runsOf(std::vector<std::string>& keys) {
    std::sort(keys.begin(), keys.end());
    KeyRuns runs;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (kept != i) keys[kept] = std::move(keys[i]);
        runs.rows.push_back(static_cast<long long>(j - i));
        ++kept;
        i = j;
    }
    keys.resize(kept);
    runs.keys = std::move(keys);
    return runs;
}

void countRepeats(const KeyRuns& runs, long long& keys, long long& rows) {
    for (long long n : runs.rows)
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
    KeyRuns runsOne, runsTwo;
    Status readTwo;
    std::thread other([&] {
        readTwo = sessionTwo.run(keyScanStatement(Side::Two, keyTwo), &two);
        if (readTwo) runsTwo = runsOf(two.keys);
    });
    Status readOne = sessionOne.run(keyScanStatement(Side::One, keyOne), &one);
    if (readOne) runsOne = runsOf(one.keys);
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
        const int order = i == ones   ? 1
                          : j == twos ? -1
                                      : runsOne.keys[i].compare(runsTwo.keys[j]);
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
