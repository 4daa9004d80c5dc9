#include "operations/Reconcile.h"

#include <cstdlib>
#include <unordered_map>

#include "engine/Collation.h"
#include "engine/Dialect.h"
#include "engine/Values.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::ops {
namespace {

// The rows of each key of one table: "select key, count(*) ... group by key".
class KeyCounts : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        if (values.size() < 2) return Status::ok();
        const long long count = countOf(values[1]);
        if (values[0].isNull())
            empty += count;
        else
            counts[engine::collationKey(engine::storedText(values[0]))] += count;
        return Status::ok();
    }
    std::unordered_map<std::string, long long> counts;
    long long empty = 0;
};

Status countKeys(WorkSession& session, Side side, const std::string& key, KeyCounts& sink) {
    return session.run(keyCountStatement(side, key), &sink);
}

}  // namespace

Result<Reconciliation> reconcile(const std::string& runDir, const std::string& keyOne,
                                 const std::string& keyTwo) {
    WorkSession session;
    if (Status s = session.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    KeyCounts one, two;
    if (Status s = countKeys(session, Side::One, keyOne, one); !s) return s;
    if (Status s = countKeys(session, Side::Two, keyTwo, two); !s) return s;
    Reconciliation r;
    r.emptyKeys1 = r.only1 = one.empty;
    r.emptyKeys2 = r.only2 = two.empty;
    r.rows1 = one.empty;
    r.rows2 = two.empty;
    for (const auto& [key, n] : one.counts) {
        r.rows1 += n;
        if (n > 1) ++r.repeatedKeys1, r.repeatedRows1 += n;
        auto other = two.counts.find(key);
        if (other == two.counts.end()) {
            r.only1 += n;
        } else {
            r.matched1 += n;
            r.common += n * other->second;
        }
    }
    for (const auto& [key, n] : two.counts) {
        r.rows2 += n;
        if (n > 1) ++r.repeatedKeys2, r.repeatedRows2 += n;
        if (one.counts.count(key))
            r.matched2 += n;
        else
            r.only2 += n;
    }
    return r;
}

}  // namespace varnel::ops
