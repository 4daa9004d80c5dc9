/*
 * Turns a recognised statement form into an operator by finding its tables among the held ones and
 * its column names among their columns. Forms over one held table are settled inside the switch;
 * the two joins leave it and share the steps that find the inner table, the keys and the select
 * list. Whatever cannot be resolved on the way gives a null operator, not an error; the one error
 * passed on is a failure of identitiesOf.
 */
#include "engine/plan/Planner.h"

#include "engine/memory/HeldTables.h"
#include "engine/memory/operators/AntiJoin.h"
#include "engine/memory/operators/Distinct.h"
#include "engine/memory/operators/GroupMinimum.h"
#include "engine/memory/operators/HashJoin.h"
#include "engine/memory/operators/Scan.h"

namespace varnel::engine {
namespace {

using Kind = StatementForm::Kind;

// Operators number rows with 32 bits.
constexpr std::size_t kMaxRows = 0xFFFFFFFFu;

// A table with kMaxRows rows or more is treated as not held, which leaves its statement to SQLite
// instead of failing it.
std::shared_ptr<const HeldTable> heldTable(const std::string& key, const std::string& name) {
    auto table = held::find(key, name);
    return table && table->rows() < kMaxRows ? table : nullptr;
}

// A text column of `table` (not the identity), or -1.
int textColumn(const HeldTable& table, const std::string& name) {
    const int column = table.columnIndex(name);
    return column < 0 || table.isIdentity(column) ? -1 : column;
}

}  // namespace

Result<std::unique_ptr<Operator>> planOperator(const StatementForm& form,
                                               const std::string& databaseKey,
                                               const IdentitiesOf& identitiesOf) {
    std::unique_ptr<Operator> none;
    auto outer = heldTable(databaseKey, form.outer);
    if (!outer) return none;
    switch (form.kind) {
        case Kind::Count:
            return std::unique_ptr<Operator>(std::make_unique<Count>(outer));
        case Kind::Scan: {
            std::vector<int> columns;
            if (form.columns.empty())  // SELECT *: the identity column too
                for (std::size_t c = 0; c < outer->columns().size(); ++c)
                    columns.push_back(static_cast<int>(c));
            // A named column may be the identity too; it is not put through textColumn, which
            // would refuse it.
            for (const StatementForm::Output& c : form.columns) {
                const int column = outer->columnIndex(c.column);
                if (column < 0) return none;
                columns.push_back(column);
            }
            return std::unique_ptr<Operator>(
                std::make_unique<Scan>(outer, std::move(columns), form.limit));
        }
        case Kind::Distinct:
            // The star takes in the identity column as well, so a table that has one is left to
            // SQLite.
            if (outer->hasIdentity()) return none;
            return std::unique_ptr<Operator>(std::make_unique<Distinct>(outer));
        case Kind::GroupMinimum: {
            // The least identity, grouped by a text column.
            if (!outer->isIdentity(outer->columnIndex(form.innerKey))) return none;
            const int group = textColumn(*outer, form.outerKey);
            if (group < 0) return none;
            return std::unique_ptr<Operator>(std::make_unique<GroupMinimum>(
                outer, group, form.alias, held::hasPendingIdentity(databaseKey, form.outer)));
        }
        case Kind::SemiJoin: {
            // SemiJoin works out row numbers from identities, so the column before IN must be the
            // identity.
            if (!outer->isIdentity(outer->columnIndex(form.outerKey))) return none;
            const bool waits = held::hasPendingIdentity(databaseKey, form.outer);
            auto ids = identitiesOf(form.inner, form.innerKey);
            // There are three outcomes: a failure fails the statement, a null set leaves it to
            // SQLite, and a set makes the operator even when it is empty (the operator then sends
            // no rows).
            if (!ids) return ids.status();
            if (!*ids) return none;
            return std::unique_ptr<Operator>(
                std::make_unique<SemiJoin>(outer, std::move(*ids), waits));
        }
        case Kind::HashJoin:
        case Kind::AntiJoin:
            break;
    }
    auto inner = heldTable(databaseKey, form.inner);
    if (!inner) return none;
    // Both keys must be text columns; an identity on either side gives -1 and so no operator.
    const int outerKey = textColumn(*outer, form.outerKey);
    const int innerKey = textColumn(*inner, form.innerKey);
    if (outerKey < 0 || innerKey < 0) return none;
    std::vector<OutputColumn> columns;
    for (const StatementForm::Output& c : form.columns) {
        const int column = (c.inner ? inner : outer)->columnIndex(c.column);
        if (column < 0) return none;
        columns.push_back({c.inner, column});
    }
    if (form.kind == Kind::HashJoin)
        return std::unique_ptr<Operator>(std::make_unique<HashJoin>(
            std::move(outer), outerKey, std::move(inner), innerKey, std::move(columns)));
    // The recogniser accepts only outer columns in an anti-join's select list, so the indexes
    // alone are enough here.
    std::vector<int> outerColumns;
    for (const OutputColumn& c : columns) outerColumns.push_back(c.column);
    return std::unique_ptr<Operator>(std::make_unique<AntiJoin>(
        std::move(outer), outerKey, std::move(inner), innerKey, std::move(outerColumns)));
}

}  // namespace varnel::engine
