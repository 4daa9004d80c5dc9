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

// One key and the rows holding it; a table's keys sorted, one entry per key.
struct KeyRun {
    std::string key;
    long long rows;
};

std::vector<KeyRun> runsOf(std::vector<std::string>& keys) {
    std::sort(keys.begin(), keys.end());
    std::vector<KeyRun> runs;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        runs.push_back({std::move(keys[i]), static_cast<long long>(j - i)});
        i = j;
    }
    keys.clear();
    keys.shrink_to_fit();
    return runs;
}

void countRepeats(const std::vector<KeyRun>& runs, long long& keys, long long& rows) {
    for (const KeyRun& r : runs)
        if (r.rows > 1) ++keys, rows += r.rows;
}

}  // namespace

Result<Reconciliation> reconcile(const std::string& runDir, const std::string& keyOne,
                                 const std::string& keyTwo) {
    KeyScan one, two;
    {
        WorkSession session;
        if (Status s = session.open(runDir, workdb::WorkDatabase::Result); !s) return s;
        if (Status s = session.run(keyScanStatement(Side::One, keyOne), &one); !s) return s;
        if (Status s = session.run(keyScanStatement(Side::Two, keyTwo), &two); !s) return s;
    }
    // Sorting is most of the work; the two tables sort on both cores.
    std::vector<KeyRun> runsOne, runsTwo;
    std::thread sorter([&] { runsTwo = runsOf(two.keys); });
    runsOne = runsOf(one.keys);
    sorter.join();

    Reconciliation r;
    r.emptyKeys1 = one.empty;
    r.emptyKeys2 = two.empty;
    r.rows1 = r.only1 = one.empty;
    r.rows2 = r.only2 = two.empty;
    countRepeats(runsOne, r.repeatedKeys1, r.repeatedRows1);
    countRepeats(runsTwo, r.repeatedKeys2, r.repeatedRows2);
    // Both lists are sorted the same way: one merge pass pairs equal keys.
    std::size_t i = 0, j = 0;
    while (i < runsOne.size() || j < runsTwo.size()) {
        const int order = i == runsOne.size()   ? 1
                          : j == runsTwo.size() ? -1
                                                : runsOne[i].key.compare(runsTwo[j].key);
        if (order < 0) {
            r.rows1 += runsOne[i].rows;
            r.only1 += runsOne[i++].rows;
        } else if (order > 0) {
            r.rows2 += runsTwo[j].rows;
            r.only2 += runsTwo[j++].rows;
        } else {
            const long long m = runsOne[i++].rows, n = runsTwo[j++].rows;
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
