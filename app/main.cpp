// Varnel: compare and clean tables of office data.
#include <QApplication>
#include <QMessageBox>

#include "app/Program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return varnel::app::runProgram();
}
