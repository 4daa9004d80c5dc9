/*
 * Brings the program up and keeps it running until its message loop ends. The font and translation
 * are set first, since even the refusal message box shows them; then the run directory is locked,
 * the toolkit and shell are built, and the shell takes control. The page bindings and the queued
 * opening of a given file share one PageFiles object.
 */
#include "app/Program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include "app/RunDirectory.h"
#include "app/Shell.h"
#include "operations/Drivers.h"
#include "pages/PageBindings.h"
#include "pages/import/GivenFile.h"
#include "ui/qt/QtToolkit.h"

namespace varnel::app {
// The toolkit's default font: the Song face of Chinese dialogs at 9 points
// (12 pixels), whose tight line height the page texts are laid out for.
void useDefaultFont() {
    QFont f = QApplication::font();
    f.setFamilies(ui::songFamilies());
    f.setPixelSize(12);
    QApplication::setFont(f);
}

// The toolkit's own texts (file dialog buttons, Yes / No) in Chinese.
void useChineseToolkitTexts() {
    // Qt keeps a pointer to an installed translator and does not own it, so the object has to
    // outlive this call.
    static QTranslator translator;
    if (translator.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&translator);
}

int runProgram(const std::string& givenFile) {
    return runProgramIn(chooseRunDirectory(programDirectory()), {}, givenFile);
}

int runProgramIn(const std::string& runDirectory,
                 const std::function<void(ui::QtToolkit&)>& started, const std::string& givenFile) {
    QApplication::setApplicationName("Varnel");
    useDefaultFont();
    useChineseToolkitTexts();
    // Must come before the shell, which deletes work files in this directory once its window is
    // created. As the earliest local it is also released last.
    auto lock = InstanceLock::acquire(runDirectory);
    if (!lock) {
        QMessageBox box(QMessageBox::Information, "Varnel",
                        QString::fromStdString(lock.status().message()), QMessageBox::Ok);
        box.exec();
        return 0;
    }
    ui::QtToolkit toolkit;
    ops::registerDrivers();
    Shell shell(toolkit, runDirectory);
    auto files = std::make_shared<pages::PageFiles>();
    shell.bind(pages::allPageBindings(runDirectory, files));
    // A zero timer fires only from a running event loop. The references it captures stay valid
    // because shell.run() holds this frame open.
    QTimer::singleShot(0, [&] {
        if (!givenFile.empty()) {
            pages::PageContext page{toolkit, runDirectory, files};
            pages::openGivenFile(page, givenFile);
        }
        if (started) started(toolkit);
    });
    return shell.run();
}

}  // namespace varnel::app
