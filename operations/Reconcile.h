// The numbers a user checks first when two tables are compared: how many rows
// each has, how many find a partner, how many do not, and how often keys
// repeat or are empty. Keys compare as everywhere in the program (case and
// trailing blanks ignored); an empty key matches nothing.
#pragma once

#include <string>

#include "common/Status.h"

namespace varnel::ops {

struct Reconciliation {
    long long rows1 = 0, rows2 = 0;                  // rows read
    long long matched1 = 0, matched2 = 0;            // rows whose key occurs in the other table
    long long common = 0;                            // rows of the intersection (m x n per key)
    long long only1 = 0, only2 = 0;                  // rows of the two differences
    long long repeatedKeys1 = 0, repeatedRows1 = 0;  // keys held by more than one row
    long long repeatedKeys2 = 0, repeatedRows2 = 0;
    long long emptyKeys1 = 0, emptyKeys2 = 0;  // rows whose key is empty
};

// Reconciles 表一 and 表二 of the result database on the two keys.
Result<Reconciliation> reconcile(const std::string& runDir, const std::string& keyOne,
                                 const std::string& keyTwo);

}  // namespace varnel::ops
