// The planner: how a recognised statement (StatementForm.h) runs. It returns
// the in-memory operator for the statement when every table the form reads
// is held (HeldTables.h) and has the columns it names; otherwise nothing,
// and SQLite runs the statement (in the same stored order, see
// exec/StoredOrder.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/Status.h"
#include "engine/memory/operators/Operator.h"
#include "engine/memory/operators/SemiJoin.h"
#include "engine/plan/StatementForm.h"

namespace varnel::engine {

// The identities a table's integer column holds, for the semi-join; null
// when the column is no integer column or holds anything but integers and
// NULLs (SQLite's IN would then compare by other rules). A failure fails the
// statement.
using IdentitiesOf = std::function<Result<std::shared_ptr<const SemiJoin::Identities>>(
    const std::string& table, const std::string& column)>;

// The operator for `form` over the held tables of the database known as
// `databaseKey`, or null (SQLite runs the statement).
Result<std::unique_ptr<Operator>> planOperator(const StatementForm& form,
                                               const std::string& databaseKey,
                                               const IdentitiesOf& identitiesOf);

}  // namespace varnel::engine
