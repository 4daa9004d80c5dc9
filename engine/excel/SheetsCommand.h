// The `sheets` subcommand of varnel-cli: prints the catalogue of a workbook,
// one name a line (Sheet1$, Sheet2$, then defined names; see Catalogue.h).
//
// Exit codes: 0 done, 1 the workbook could not be read (the message on the
// error stream), 2 usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace varnel::engine::excel {

// `args`: the words after "sheets" (one: the workbook's path).
int runSheetsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with the words after "sheets" as argc/argv, on std::cout and
// std::cerr.
int runSheetsCommand(int argc, char** argv);

}  // namespace varnel::engine::excel
