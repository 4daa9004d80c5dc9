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
// exist. `givenFile`, when not empty, is a file the program was opened with
// (the desktop's "open with"): it is put on its comparison page as table one.
int runProgram(const std::string& givenFile = {});

// The same in a given run directory. `started`, when given, runs once the
// message loop is running (GUI tests drive the window from it), after the
// given file is on its page.
int runProgramIn(const std::string& runDirectory,
                 const std::function<void(ui::QtToolkit&)>& started = {},
                 const std::string& givenFile = {});

}  // namespace varnel::app
