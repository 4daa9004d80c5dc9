// Layout: the windows and pages of Varnel as data.
//
// One table per window lists every control with its kind, place, text, font,
// colours, border and starting state; one builder (ui/qt) turns a table into
// widgets, and the headless toolkit turns the same table into in-memory
// controls. Positions are pixels from the window's top-left corner for frame
// controls, or from the top-left corner of the tab control's page area for
// controls on a page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/Toolkit.h"

namespace varnel::ui {

enum class ControlKind {
    Label,
    PictureBox,
    ImageButton,  // a picture that acts as a button, with a highlighted picture on hover
    Button,
    LineEdit,       // single line
    TextEdit,       // multi-line with a vertical scroll bar
    ListBox,        // one item selected at a time
    DropDownList,   // combo box whose items can only be picked
    DropDownCombo,  // combo box with an edit field
    TabControl,
    Link,      // opens an address in the system's browser
    CheckBox,  // a box the user ticks; `text` beside it
    Grid,      // a read-only table of texts under column titles
};

enum class Border {
    None,
    Single,      // a one-pixel line
    ThinSunken,  // the thin sunken edge of a static text
    Sunken,      // the sunken edge of an edit field
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

enum class FontFamily {
    Default,  // the toolkit's default font
    Song,     // 宋体, then CJK serif fallbacks
    Kai,      // 楷体_GB2312, then CJK brush-script fallbacks
};

struct FontSpec {
    FontFamily family = FontFamily::Default;
    int pixelHeight = 0;  // character height; 0 = the default size
    bool bold = false;
};

// The page colour shared by every page and by the labels on the pages.
inline constexpr Rgb kPageColour{221, 219, 222};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
// A grid's marked cell (a value that differs): dark red on light red.
inline constexpr Rgb kMarkedCell{255, 199, 206};
inline constexpr Rgb kMarkedText{156, 0, 6};

inline constexpr int kFrame = -1;  // `page` of a control that is not on a page

struct ControlSpec {
    std::string name;
    ControlKind kind = ControlKind::Label;
    int page = kFrame;  // 0..5 on the tab control's pages
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    FontSpec font;
    std::optional<Rgb> foreground;
    std::optional<Rgb> background;
    Border border = Border::None;
    bool wordWrap = false;
    bool enabled = true;
    bool numbersOnly = false;  // edit boxes that take whole numbers only
    std::string picture;       // resource name of a picture, tiled from the top-left
    std::string hoverPicture;  // image buttons: shown while the pointer is over it
    std::string address;       // links: the web address they open
    int showsPage = -1;        // page buttons: the page they show; the button of the
                               // page shown keeps its highlighted picture
    int margin = 0;            // wrapped labels: pixels between the side borders and the
                               // text (half of it above the text)
};

enum class DialogKind { Open, Save };

// A file dialog component: it has no place on the screen.
struct DialogSpec {
    std::string name;
    DialogKind kind = DialogKind::Open;
    // Entries "description|pattern|description|pattern..." as the program writes them.
    std::string filter;
    // As the program writes it: ".xls", or ".csv|.txt", which the system
    // dialog cuts to its first extension.
    std::string defaultExtension;
    // Save dialogs: whether the dialog itself asks before an existing file is
    // chosen. The result dialogs do not: a workbook that exists gains a new
    // sheet, and the program asks itself before replacing a text file.
    bool confirmOverwrite = true;
    // The page the dialog belongs to: the dialogs of one page start in the
    // folder last used on that page.
    int page = -1;
};

struct WindowLayout {
    WindowId id = WindowId::Main;
    int width = 0, height = 0;
    Rgb background = kBlack;
    std::string tabControl;  // the name of the page container, if any
    int pageCount = 0;
    std::vector<ControlSpec> controls;
    std::vector<DialogSpec> dialogs;

    const ControlSpec* find(const std::string& name) const;
    const DialogSpec* findDialog(const std::string& name) const;
};

const WindowLayout& mainWindowLayout();
const WindowLayout& busyWindowLayout();
const WindowLayout& layoutOf(WindowId id);

// The busy window's third line: how far the work has come ("已读入 12,345
// 行"), empty until the first report.
inline constexpr const char* kProgressLabel = "进度标签";

// The web site both links open.
inline constexpr const char* kWebSite = "https://varnel.example.org/";

// One filter entry pair: "CSV文档(*.csv)" and "*.csv".
struct FilterEntry {
    std::string description;
    std::string pattern;
};
std::vector<FilterEntry> splitFilter(const std::string& filter);

// The suffix a save dialog appends to a name typed without one: "xls" for
// ".xls", "csv" for ".csv|.txt"; empty when there is none.
std::string defaultSuffix(const std::string& defaultExtension);

// The file a save dialog gives when the user typed `chosen`: a name typed
// without an extension takes the one of the selected filter entry
// (`selectedPattern`, "*.csv"), as users know from every desktop program;
// with no usable pattern, the dialog's default extension.
std::string savedFileName(const std::string& chosen, const std::string& selectedPattern,
                          const std::string& defaultExtension);

// Where each page's dialogs start: the folder of the file last chosen in a
// dialog of the same page, kept while the program runs.
class DialogFolders {
  public:
    // "" when no dialog of the page was used yet (the toolkit's own choice).
    std::string startFolder(const DialogSpec& dialog) const;
    void chosen(const DialogSpec& dialog, const std::string& path);

  private:
    std::vector<std::pair<int, std::string>> folders_;
};

}  // namespace varnel::ui
