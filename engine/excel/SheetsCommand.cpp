/*
 * Turns a workbook's path into a printed list of names; the argc/argv form only packs its words
 * for the stream form, which does the work.
 */
#include "engine/excel/SheetsCommand.h"

#include <iostream>

#include "engine/excel/Catalogue.h"

namespace varnel::engine::excel {

int runSheetsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1 || args[0].empty()) {
        err << "usage: varnel-cli sheets BOOK.xls\n";
        return 2;
    }
    auto catalogue = listCatalogue(args[0]);
    if (!catalogue) {
        err << catalogue.status().message() << "\n";
        return 1;
    }
    // The whole list is in hand before the first name goes out, so a failed read prints nothing on
    // `out`.
    for (const auto& name : *catalogue) out << name << "\n";
    return 0;
}

int runSheetsCommand(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return runSheetsCommand(args, std::cout, std::cerr);
}

}  // namespace varnel::engine::excel
