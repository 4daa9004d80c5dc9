// ConnectionString: the `key=value;key=value` text that names what a
// Connection opens.
//
// Forms in use:
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/run/结果表.mdb;Persist Security Info=False
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/run/结果表.mdb
//   provider=microsoft.jet.oledb.4.0;extended properties='Excel 8.0;HDR=NO;IMEX=1;';data
//   source=/a.xls
// Keys are matched case-insensitively, blanks around keys and unquoted values
// are dropped. A value may be enclosed in ' or " (the quote doubled inside
// stands for itself), which is how a value holding ';' is written; quote()
// produces such a value. The provider is accepted whatever it names.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/Status.h"

namespace varnel::engine {

class ConnectionString {
  public:
    static Result<ConnectionString> parse(std::string_view text);

    // The value of `key` (any case), or `fallback` when absent.
    std::string get(std::string_view key, const std::string& fallback = {}) const;
    bool has(std::string_view key) const;

    std::string dataSource() const { return get("data source"); }
    std::string provider() const { return get("provider"); }
    std::string extendedProperties() const { return get("extended properties"); }

    // `value` as it must be written after `key=`: unchanged when it holds no
    // ';', quote or leading/trailing blank, else enclosed in quotes.
    static std::string quote(std::string_view value);

    const std::map<std::string, std::string>& pairs() const { return pairs_; }  // keys lower-cased

  private:
    std::map<std::string, std::string> pairs_;
};

}  // namespace varnel::engine
