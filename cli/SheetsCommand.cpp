// varnel-cli sheets BOOK.xls: the workbook's catalogue, one name a line
// (Sheet1$, Sheet2$, then defined names; see engine/excel/Catalogue.h).
#include <ostream>

#include "cli/Subcommands.h"
#include "engine/excel/Catalogue.h"

namespace varnel::cli {

int runSheets(const Args& args) {
    if (args.words.size() != 1 || args.words[0].empty()) {
        args.err << "usage: varnel-cli sheets BOOK.xls\n";
        return 2;
    }
    auto catalogue = engine::excel::listCatalogue(args.words[0]);
    if (!catalogue) {
        args.err << catalogue.status().message() << "\n";
        return 1;
    }
    for (const auto& name : *catalogue) args.out << name << "\n";
    return outputReached(args) ? 0 : 1;
}

}  // namespace varnel::cli
