// Varnel: compare and clean tables of office data.
#include <QApplication>
#include <QMessageBox>
#include <filesystem>
#include <string>

#include "app/Program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A file to open (the desktop's "open with"): the first argument that is
    // not an option, made absolute.
    // (QApplication has taken its own options out of argv.)
    std::string given;
    for (int i = 1; i < argc && given.empty(); ++i)
        if (argv[i][0] != '-') {
            std::error_code error;
            const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
            given = error ? std::string(argv[i]) : path.string();
        }
    return varnel::app::runProgram(given);
}
