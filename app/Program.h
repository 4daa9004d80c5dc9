// Program: the whole of Varnel's start, run and end on Qt.
#pragma once

#include <functional>
#include <string>

namespace varnel::ui {
class QtToolkit;
}

namespace varnel::app {

// Makes the Song face of Chinese dialogs the default font of every control.
void useDefaultFont();

// Loads the toolkit's Chinese translation when it is installed.
void useChineseToolkitTexts();

// Runs Varnel in the run directory beside the program (or the per-user
// cache directory) and returns the process's exit code. A QApplication must
// exist.
int runProgram();

// The same in a given run directory. `started`, when given, runs once the
// message loop is running (GUI tests drive the window from it).
int runProgramIn(const std::string& runDirectory,
                 const std::function<void(ui::QtToolkit&)>& started = {});

}  // namespace varnel::app
