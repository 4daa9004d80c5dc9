// Recordset: a table opened by name on a Connection, for its field list.
//
// On a work database the name is a table of it (`表一` or `[表一]`); on a
// workbook connection it is a sheet written `[Sheet1$]`, opened through the
// driver named by the connection's extended properties with those properties
// as options (HDR, IMEX) and the workbook as DATABASE. A table that cannot be
// opened leaves the record set with no fields, and open() returns false with
// the reason in lastError().
#pragma once

#include <string>
#include <vector>

#include "engine/Driver.h"

namespace varnel::engine {

class Connection;

// ADO type codes the record set reports.
enum AdoType : int {
    kAdoInteger = 3,     // adInteger: identity column
    kAdoDouble = 5,      // adDouble: number
    kAdoDate = 7,        // adDate
    kAdoBoolean = 11,    // adBoolean
    kAdoVarWChar = 202,  // adVarWChar: text
};
int adoTypeOf(ColumnType type);

class Recordset {
  public:
    Recordset() = default;
    // Binds to an open connection; false (with lastError()) when it is not open.
    bool attach(Connection& connection);
    // Opens a table by name (not a query). Closes first what was open.
    bool open(const std::string& tableName);
    int fieldCount() const;                  // 0 when nothing is open
    std::string fieldName(int index) const;  // "" out of range
    int fieldType(int index) const;          // ADO code; 0 out of range
    const std::vector<Column>& fields() const { return fields_; }
    void close();
    const std::string& lastError() const { return lastError_; }

  private:
    Connection* connection_ = nullptr;
    std::vector<Column> fields_;
    std::string lastError_;
};

}  // namespace varnel::engine
