/*
 * Turns window layouts into Qt widgets and lets the program work them by control name. QtToolkit
 * keeps one QtWindow for the main window and one for the busy window; build() creates the widgets,
 * and the name map it fills serves the getters and setters. User actions go the other way: a
 * widget's callback passes its control name to raise_, and the toolkit adds the window id and
 * calls the program's handler. A QtWindow outlives its widgets, so a window can be destroyed and
 * loaded again. A close request that comes while the busy window shows waits in closePending_
 * until destroyWindow has removed that window.
 */
#include "ui/qt/QtToolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/Layout.h"

namespace varnel::ui {
namespace {

// The length is passed along, so a NUL byte inside the string does not cut the text short. The
// input must be UTF-8.
QString q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
// The inverse of q(): whatever leaves the widgets goes back to the program as UTF-8 bytes.
std::string s(const QString& q) {
    return q.toUtf8().toStdString();
}
QColor colour(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// Texts are kept with CR LF line ends as the program writes them; widgets
// show plain LF.
QString displayText(const std::string& text) {
    return q(text).replace("\r\n", "\n");
}

// Pictures come from the resources compiled into the program. A name without a resource gives a
// null pixmap, which the classes below test with isNull().
QPixmap picture(const std::string& name) {
    return QPixmap(QStringLiteral(":/pictures/%1.jpg").arg(q(name)));
}

}  // namespace

// The order is the order of preference: Qt takes a character the first face lacks from a later
// one, so a single list serves Latin and Chinese text. The function stands outside the unnamed
// namespaces and can be called from other sources.
QStringList songFamilies() {
    // Where 宋体 is missing: Latin letters from DejaVu Serif Condensed, Chinese
    // from AR PL UMing. UMing's own Latin letters are hard to read ("l" is
    // drawn like "1", "Excel" reads "Exce1"); the condensed serif face is as
    // narrow as they were, so captions keep the lines they were laid out in.
    return {"宋体", "SimSun", "DejaVu Serif Condensed", "AR PL UMing CN", "Noto Serif CJK SC"};
}

namespace {

// Starts from the application's font, so whatever the spec leaves open (the Default family, a
// pixelHeight of 0) keeps the application's setting.
QFont fontOf(const FontSpec& spec) {
    QFont f = QApplication::font();
    switch (spec.family) {
        case FontFamily::Default:
            break;
        case FontFamily::Song:
            f.setFamilies(songFamilies());
            break;
        case FontFamily::Kai:
            f.setFamilies({"楷体_GB2312", "KaiTi_GB2312", "KaiTi", "AR PL UKai CN",
                           "Noto Serif CJK SC", "Noto Sans CJK SC"});
            break;
    }
    // Qt rejects pixel sizes of zero or less, so 0 here means "leave the size as it is".
    if (spec.pixelHeight > 0) f.setPixelSize(spec.pixelHeight);
    f.setBold(spec.bold);
    return f;
}

// A label whose picture, if any, is tiled from its top-left corner.
//
// Wrapped text is drawn one em per line. The layouts were drawn for 宋体,
// whose lines are exactly one em apart; with the Latin face that draws its
// role here (songFamilies) lines ask for a sixth of an em more, and the last
// lines of a wrapped text would fall outside its control.
class PictureLabel : public QLabel {
  public:
    // A null `tile` means a plain label: paintEvent then skips the background.
    PictureLabel(QWidget* parent, QPixmap tile) : QLabel(parent), tile_(std::move(tile)) {}

  protected:
    // Paints in up to two steps: the tiled picture, then the text, either by QLabel itself or by
    // drawWrapped for plain wrapped text.
    void paintEvent(QPaintEvent* e) override {
        if (!tile_.isNull()) {
            // This painter lives in a block of its own because it must be finished before
            // QLabel::paintEvent or the painter below opens another one on the same widget.
            QPainter p(this);
            p.drawTiledPixmap(rect(), tile_);
        }
        // One-line, rich and empty texts need no line spacing of ours. Rich text in particular
        // must go to QLabel, since drawWrapped would draw its tags as letters.
        if (!wordWrap() || textFormat() == Qt::RichText || text().isEmpty()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        // QLabel::paintEvent is bypassed on this path, so the border set in applyLook has to be
        // drawn here.
        QFrame::drawFrame(&p);
        drawWrapped(p);
    }

  public:
    // Wrapped text keeps `pixels` from the side borders and half of it from
    // the top border.
    void setPadding(int pixels) {
        padding_ = pixels;
        update();
    }
    // The height the text takes wrapped at `width`, one em per line.
    int wrappedHeight(int width) const {
        // Uses the same line breaking as drawWrapped but paints nothing; WrappingButton measures
        // with it. Two lines in a 14 pixel font give 28. Padding and margins are not counted, so
        // `width` must be the width left for the text.
        QTextLayout layout(wrappableText(), font());
        const int lines = layOut(layout, width);
        return static_cast<int>(lines * em());
    }

  private:
    // pixelSize() is -1 for a font whose size was set in points; QFontInfo then tells the pixel
    // size really used.
    qreal em() const {
        return font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
    }
    // QTextLayout handles one paragraph and does not break at a plain LF; a line separator forces
    // the break.
    QString wrappableText() const {
        QString text = this->text();
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }
    // Breaks the text into lines of `width`, each one em below the last,
    // its baseline where 宋体 has it (86% of the em below the line's top).
    // Gives the number of lines.
    int layOut(QTextLayout& layout, int width) const {
        // Only the horizontal part of the alignment concerns the line layout; drawWrapped handles
        // the vertical part by shifting the whole block.
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        // Breaks between words where it can and inside a word otherwise, so a long unbroken name
        // does not run out of the control.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // setPosition takes the top of the line, so the face's own ascent is subtracted to put
            // the baseline where it belongs. With an em of 16 the baseline lies round(13.76) = 14
            // below the line's top; a face with ascent 15 puts the first line at y = -1 and the
            // second at 16 + 14 - 15 = 15.
            line.setPosition(QPointF(0, lines * em() + std::round(em() * 0.86) - line.ascent()));
            ++lines;
        }
        layout.endLayout();
        return lines;
    }
    void drawWrapped(QPainter& p) {
        // Padding narrows the width the text is wrapped at, so a larger value can add lines. The
        // half at the top is an integer division: padding 5 gives 5 pixels at each side and 2 at
        // the top, and none at the bottom.
        const QRect area = contentsRect().adjusted(margin() + padding_, margin() + padding_ / 2,
                                                   -margin() - padding_, -margin());
        QTextLayout layout(wrappableText(), font());
        const qreal height = layOut(layout, area.width()) * em();
        qreal y = area.top();
        // Three lines of 14 pixels take 42: in an area 62 high the text starts 10 pixels down.
        // When the text is higher than the area the shift turns negative, and centred text sticks
        // out equally at top and bottom.
        if (alignment() & Qt::AlignVCenter) y += (area.height() - height) / 2;
        if (alignment() & Qt::AlignBottom) y += area.height() - height;
        // A painter opened by hand does not grey out a disabled label as QLabel does, so the pen
        // is picked from the palette group that matches the enabled state.
        p.setPen(
            palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
        layout.draw(&p, QPointF(area.left(), y));
    }

    QPixmap tile_;
    int padding_ = 0;
};

// A picture that acts as a button: normal and highlighted pictures, hand
// pointer, a click on release inside it.
class ImageButton : public QLabel {
  public:
    // `lit` may be null for a button without a highlighted picture; the places that use it test
    // for that and stay with the normal one. `onClick` must be callable, as the release handler
    // calls it without a test.
    ImageButton(QWidget* parent, QPixmap normal, QPixmap lit, std::function<void()> onClick)
        : QLabel(parent),
          normal_(std::move(normal)),
          lit_(std::move(lit)),
          onClick_(std::move(onClick)) {
        setPixmap(normal_);
        setCursor(Qt::PointingHandCursor);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // The button of the page shown keeps its highlighted picture.
    void setMarked(bool marked) {
        // The mark is remembered as well as shown, because leaveEvent needs it to choose the
        // picture to return to.
        marked_ = marked;
        setPixmap(marked_ && !lit_.isNull() ? lit_ : normal_);
    }
    bool marked() const { return marked_; }

  protected:
    void enterEvent(QEnterEvent*) override {
        if (!lit_.isNull()) setPixmap(lit_);
    }
    // Leaving restores the picture the mark asks for, not simply the normal one; otherwise passing
    // the mouse over the current page's button would wipe out its highlight.
    void leaveEvent(QEvent*) override { setPixmap(marked_ && !lit_.isNull() ? lit_ : normal_); }
    // An unaccepted press would travel up to the parent and could start a drag of the main window.
    // Accepting it also makes sure the matching release is delivered here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release also arrives when the pointer has left the button, since the press holds the
        // mouse; the test on the rectangle lets the user back out of a click by moving away first.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
            isEnabled())
            onClick_();
    }

  private:
    QPixmap normal_, lit_;
    std::function<void()> onClick_;
    bool marked_ = false;
};

// A push button whose caption wraps when it does not fit on one line. The
// caption keeps a few pixels from the button's edges, and goes nearer to
// them only when it would otherwise need more lines than the button holds
// (the small "读入EXCEL表一并显示结构" buttons).
class WrappingButton : public QPushButton {
  public:
    // The caption lives in a child label laid over the button, while the button's own text stays
    // empty. Setting the text of the QPushButton as well would draw two captions on top of each
    // other.
    explicit WrappingButton(QWidget* parent) : QPushButton(parent) {
        label_ = new PictureLabel(this, QPixmap());
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        // Without this the label would take the mouse events and the button under it would not be
        // pressed.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(3, 1, 3, 1);
        layout_->addWidget(label_);
    }
    // Use this in place of setText(). The margins depend on how many lines the caption needs, so
    // they are worked out again with each new text.
    void setCaption(const QString& text) {
        label_->setText(text);
        fitMargins();
    }
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        fitMargins();
    }
    QString caption() const { return label_->text(); }
    // The label does the drawing, so it has to follow the button's font and enabled state. A new
    // font also changes the line count, hence the new margins; applyLook relies on this when it
    // sets the layout's font after the caption.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) {
            label_->setFont(font());
            fitMargins();
        }
        if (e->type() == QEvent::EnabledChange) label_->setEnabled(isEnabled());
        QPushButton::changeEvent(e);
    }

  private:
    void fitMargins() {
        // The 6 and 2 are the sums of the wide margins, 3 + 3 across and 1 + 1 down. A button of
        // 80 by 30 measures its caption at 74 wide against 28 high: two lines of 14 pixels just
        // fit, while three (42) switch to margins of 1 at the sides and 0 at top and bottom.
        const bool fits = label_->wrappedHeight(width() - 6) <= height() - 2;
        layout_->setContentsMargins(fits ? 3 : 1, fits ? 1 : 0, fits ? 3 : 1, fits ? 1 : 0);
    }

    PictureLabel* label_;
    QVBoxLayout* layout_;
};

// A combo box that tells the program just before its list drops down, so the
// program can refill it first.
class DropDownComboBox : public QComboBox {
  public:
    DropDownComboBox(QWidget* parent, std::function<void()> aboutToDrop)
        : QComboBox(parent), aboutToDrop_(std::move(aboutToDrop)) {}
    void showPopup() override {
        // Must come before the base call, which sizes and fills the popup from the items present
        // at that moment. The callback runs synchronously, so a handler that refills the list has
        // finished by then.
        aboutToDrop_();
        QComboBox::showPopup();
    }

  private:
    std::function<void()> aboutToDrop_;
};

// Draws a list box's frame in the highlight colour while it has the
// keyboard focus (the style's own frame does not change with focus).
class FocusFrame : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Works for whatever QFrame it is installed on; other objects give null here and pass
        // through untouched.
        auto* frame = qobject_cast<QFrame*>(watched);
        if (frame && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
            const bool focused = e->type() == QEvent::FocusIn;
            QPalette pal = frame->palette();
            // A Plain frame is drawn in the WindowText colour, so the highlight goes into that
            // palette entry. The style and line width change below along with it.
            pal.setColor(QPalette::WindowText,
                         focused ? pal.color(QPalette::Highlight) : QColor(Qt::black));
            frame->setPalette(pal);
            frame->setFrameStyle(focused ? QFrame::Box | QFrame::Plain
                                         : QFrame::StyledPanel | QFrame::Sunken);
            frame->setLineWidth(focused ? 2 : 1);
        }
        // The event is watched, not consumed: the list still needs its focus events to work with
        // the keyboard.
        return false;
    }
};

// The file dialogs' list: modification times as Chinese users write them
// (2026-12-14 20:14), whatever the locale's short form.
class ChineseDates : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // Column 3 is the modification date in QFileSystemModel. The index belongs to this proxy,
        // so it must be mapped to the source before the file model can look it up. Other columns
        // and roles go through unchanged.
        if (role == Qt::DisplayRole && index.column() == 3)
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
                return files->lastModified(mapToSource(index)).toString("yyyy-MM-dd HH:mm");
        return QIdentityProxyModel::data(index, role);
    }
};

// Tab goes through the controls of a page from its top left to its bottom
// right: row by row (controls whose tops lie within 12 pixels of the row's
// first), each row from left to right.
std::vector<const ControlSpec*> tabOrder(std::vector<const ControlSpec*> controls) {
    // First by height alone, so that the controls of one row stand next to each other. Both sorts
    // are stable: controls with equal positions keep the layout's order.
    std::stable_sort(controls.begin(), controls.end(),
                     [](const ControlSpec* a, const ControlSpec* b) { return a->y < b->y; });
    for (size_t row = 0; row < controls.size();) {
        // The distance is measured from the row's first control, not from the previous one, so
        // slightly stepped controls cannot chain into one long row. Tops of 100, 108, 112 and 113
        // give a row of the first three (112 - 100 = 12) and a new row at 113.
        size_t end = row + 1;
        while (end < controls.size() && controls[end]->y - controls[row]->y <= 12) ++end;
        std::stable_sort(controls.begin() + static_cast<long>(row),
                         controls.begin() + static_cast<long>(end),
                         [](const ControlSpec* a, const ControlSpec* b) { return a->x < b->x; });
        // `end` is at least row + 1, so the loop moves on even when a row holds a single control.
        row = end;
    }
    return controls;
}

// The frameless main window: dragged with the left button anywhere a control
// does not take the press, and never closed behind the program's back.
class MainWidget : public QWidget {
  public:
    explicit MainWidget(std::function<void()> onCloseRequest)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
          onCloseRequest_(std::move(onCloseRequest)) {}

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            dragging_ = true;
            // Remembers where inside the window it was grabbed. With the window at (50, 50), a
            // press at (70, 65) stores (20, 15); when the pointer reaches (100, 100) the window
            // moves to (80, 85) and the same spot stays under the pointer.
            grabOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
            e->accept();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // The button state is tested too, so a release that did not reach this widget cannot leave
        // the window stuck to the pointer.
        if (dragging_ && (e->buttons() & Qt::LeftButton))
            move(e->globalPosition().toPoint() - grabOffset_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }
    void closeEvent(QCloseEvent* e) override {
        // A close from the window manager goes the same way as the close button.
        e->ignore();
        // With the event ignored, Qt itself leaves the window open. Whether and when it goes is up
        // to the callback: QtToolkit::requestClose postpones it while the busy window shows.
        onCloseRequest_();
    }

  private:
    std::function<void()> onCloseRequest_;
    bool dragging_ = false;
    QPoint grabOffset_;
};

}  // namespace

// One window: its top-level widget and its controls by name.
class QtWindow : public Window {
  public:
    // Creates no widget; build() does. The layout is kept by reference and must outlive this
    // object. `raise` gets only the control's name and the event, since the caller knows which
    // window it made.
    QtWindow(const WindowLayout& layout, std::function<void(const std::string&, Event)> raise,
             std::function<void()> closeRequest)
        : layout_(layout), raise_(std::move(raise)), closeRequest_(std::move(closeRequest)) {}

    // Null before build() and after destroy().
    QWidget* top() const { return top_; }
    bool shown() const { return top_ && top_->isVisible(); }

    // Creates the widgets hidden; showing them is loadWindow's part. The order of the steps
    // matters: pages, then controls, then stacking, then tab order, which looks the finished
    // widgets up by name.
    void build() {
        // A second call keeps the existing widgets and what the program has put into them. The
        // main window depends on this: the toolkit's constructor builds it and loadWindow calls
        // build() again.
        if (top_) return;
        // Only the main window gets the drag behaviour and the close callback; the busy window is
        // a bare frameless widget.
        QWidget* top = layout_.id == WindowId::Main
                           ? new MainWidget(closeRequest_)
                           : new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        top_ = top;
        top->setObjectName(layout_.id == WindowId::Main ? "主窗口" : "忙碌窗口");
        top->setFixedSize(layout_.width, layout_.height);
        top->move(50, 50);
        QPalette pal = top->palette();
        pal.setColor(QPalette::Window, colour(layout_.background));
        top->setPalette(pal);
        top->setAutoFillBackground(true);
        if (layout_.id == WindowId::Main) {
            QIcon icon;
            icon.addPixmap(picture("icon-32"));
            icon.addPixmap(picture("icon-16"));
            top->setWindowIcon(icon);
            top->setWindowTitle(QString());
        }

        // The tab control first, so page controls have their page to sit on.
        if (const ControlSpec* tab = layout_.find(layout_.tabControl)) buildTabControl(*tab);
        for (const ControlSpec& c : layout_.controls) {
            if (c.kind == ControlKind::TabControl) continue;
            buildControl(c);
        }
        // Frame controls lie over the tab control; the page buttons and the
        // close button stay on top so they can always be clicked.
        for (const ControlSpec& c : layout_.controls)
            if (c.kind == ControlKind::ImageButton) controls_[c.name]->raise();
        // Every page has a tab order of its own, so that Tab follows the positions on that page
        // instead of the order in the layout.
        for (int page = 0; page < layout_.pageCount; ++page) {
            std::vector<const ControlSpec*> focusable;
            for (const ControlSpec& c : layout_.controls) {
                QWidget* w = c.page == page ? find(c.name) : nullptr;
                // Labels and pictures without a tab focus policy are left out; in the chain they
                // would only stand in the way.
                if (w && (w->focusPolicy() & Qt::TabFocus)) focusable.push_back(&c);
            }
            const std::vector<const ControlSpec*> order = tabOrder(std::move(focusable));
            // setTabOrder places its second widget right after its first, so the chain is tied
            // pair by pair from the front: A to B, then B to C.
            for (size_t i = 1; i < order.size(); ++i)
                QWidget::setTabOrder(find(order[i - 1]->name), find(order[i]->name));
        }
    }

    void destroy() {
        // Deleting the top widget deletes the child widgets with it. The plain pointers in pages_
        // and tabs_ would dangle and are reset below. fileNames_ and folders_ stay, so chosen
        // paths and folders survive a rebuild. Calling this on a window that was not built does no
        // harm.
        delete top_;
        top_ = nullptr;
        controls_.clear();
        pages_.clear();
        tabs_ = nullptr;
    }

    // Gives null for an unknown name, and also for a widget Qt has already deleted, since the map
    // holds QPointers. Reports nothing; that is left to as() and missing().
    QWidget* find(const std::string& name) const {
        auto it = controls_.find(name);
        return it == controls_.end() ? nullptr : it->second.data();
    }

    // Finds a control and checks its kind. An unknown name and a control of another kind both give
    // null and a line on stderr, so callers fall back to a neutral value (0, -1, false, empty
    // text) instead of crashing.
    template <typename T>
    T* as(const std::string& name) const {
        T* w = qobject_cast<T*>(find(name));
        if (!w) std::fprintf(stderr, "varnel: no control %s of the kind needed\n", name.c_str());
        return w;
    }

    // --- Window ---
    void setCaption(const std::string& control, const std::string& text) override {
        QWidget* w = find(control);
        if (!w) return missing(control);
        // Keeps the text exactly as the program gave it, CR LF included. caption() reads this
        // property, not the widget, whose text has been changed for display.
        w->setProperty("varnelText", q(text));
        if (auto* b = dynamic_cast<WrappingButton*>(w))
            b->setCaption(displayText(text));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(displayText(text));
        else if (auto* p = qobject_cast<QPushButton*>(w))
            p->setText(displayText(text));
        // Draws at once instead of waiting for the event loop, so a progress caption shows while a
        // long step keeps that loop from running.
        w->repaint();
    }
    std::string caption(const std::string& control) const override {
        QWidget* w = find(control);
        return w ? s(w->property("varnelText").toString()) : std::string();
    }
    // Tries the two edit kinds by hand rather than through as(), which would print a message on
    // the failed first try. Several lines come back with CR LF: a text set as "a\r\nb" is shown as
    // "a\nb" and read as "a\r\nb" again.
    std::string editText(const std::string& control) const override {
        if (auto* e = qobject_cast<QLineEdit*>(find(control))) return s(e->text());
        if (auto* e = qobject_cast<QPlainTextEdit*>(find(control)))
            return s(e->toPlainText().replace("\n", "\r\n"));
        return {};
    }
    void setEditText(const std::string& control, const std::string& text) override {
        if (auto* e = qobject_cast<QLineEdit*>(find(control)))
            e->setText(q(text));
        else if (auto* e = qobject_cast<QPlainTextEdit*>(find(control)))
            e->setPlainText(displayText(text));
        else
            missing(control);
    }
    bool isChecked(const std::string& control) const override {
        auto* c = as<QCheckBox>(control);
        return c && c->isChecked();
    }
    void setChecked(const std::string& control, bool checked) override {
        if (auto* c = as<QCheckBox>(control)) c->setChecked(checked);
    }
    void setEnabled(const std::string& control, bool enabled) override {
        if (QWidget* w = find(control))
            w->setEnabled(enabled);
        else
            missing(control);
    }
    bool isEnabled(const std::string& control) const override {
        QWidget* w = find(control);
        return w && w->isEnabled();
    }
    void setCurrentPage(const std::string& tab, int page) override {
        // Before build() and after destroy() there is no tab control, which is reported like a
        // wrong name. A window has one tab control at most, the one its layout names.
        if (!tabs_ || tab != layout_.tabControl) return missing(tab);
        tabs_->setCurrentIndex(page);
        // Moves the highlight along with the page: on a change to page 2 the picture buttons with
        // showsPage 2 are marked and the other page buttons unmarked. The tab bar is hidden, so
        // pages should be changed through here, or the marks fall behind.
        for (const ControlSpec& c : layout_.controls)
            if (c.showsPage >= 0)
                if (auto* b = dynamic_cast<ImageButton*>(find(c.name)))
                    b->setMarked(c.showsPage == page);
    }
    int currentPage(const std::string& tab) const override {
        return tabs_ && tab == layout_.tabControl ? tabs_->currentIndex() : -1;
    }
    // -1 means that nothing is selected, and equally that there is no such combo box.
    int comboSelection(const std::string& combo) const override {
        auto* c = as<QComboBox>(combo);
        return c ? c->currentIndex() : -1;
    }
    void setComboSelection(const std::string& combo, int index) override {
        if (auto* c = as<QComboBox>(combo)) c->setCurrentIndex(index);
    }
    std::string comboText(const std::string& combo) const override {
        auto* c = as<QComboBox>(combo);
        return c ? s(c->currentText()) : std::string();
    }
    std::string comboItem(const std::string& combo, int index) const override {
        auto* c = as<QComboBox>(combo);
        return c ? s(c->itemText(index)) : std::string();
    }
    int comboCount(const std::string& combo) const override {
        auto* c = as<QComboBox>(combo);
        return c ? c->count() : 0;
    }
    void comboAdd(const std::string& combo, const std::string& text) override {
        if (auto* c = as<QComboBox>(combo)) {
            // Adding to an empty list must not pick the first item by itself:
            // only the user picks.
            QSignalBlocker block(c);
            // Saved before addItem, because Qt selects the first item added to an empty list and
            // copies its text into the edit field.
            QString typed = c->isEditable() ? c->currentText() : QString();
            bool wasEmpty = c->count() == 0;
            c->addItem(q(text));
            if (wasEmpty) {
                // Undoes that selection. This also empties the edit field, so the typed text must
                // be put back after it, not before.
                c->setCurrentIndex(-1);
                if (c->isEditable()) c->setEditText(typed);
            }
        }
    }
    void comboClear(const std::string& combo) override {
        if (auto* c = as<QComboBox>(combo)) {
            // clear() wipes the edit field too. Saving the typed text lets a handler refill the
            // list on the DropDown event without losing what the user wrote.
            QString typed = c->isEditable() ? c->currentText() : QString();
            c->clear();
            if (c->isEditable()) c->setEditText(typed);
        }
    }
    int listCount(const std::string& list) const override {
        auto* l = as<QListWidget>(list);
        return l ? l->count() : 0;
    }
    std::string listItem(const std::string& list, int index) const override {
        auto* l = as<QListWidget>(list);
        // item() gives null for an index out of range, which reads as an empty text.
        return l && l->item(index) ? s(l->item(index)->text()) : std::string();
    }
    int listSelection(const std::string& list) const override {
        auto* l = as<QListWidget>(list);
        if (!l) return -1;
        // Asks for the selected items, not the current row: clearSelection() leaves the current
        // row in place, and currentRow() would go on reporting an item after
        // setListSelection(list, -1).
        auto items = l->selectedItems();
        return items.isEmpty() ? -1 : l->row(items.first());
    }
    void setListSelection(const std::string& list, int index) override {
        if (auto* l = as<QListWidget>(list)) {
            if (index < 0)
                l->clearSelection();
            else
                l->setCurrentRow(index);
        }
    }
    // The list boxes are built with single selection, so the answer is 0 or 1.
    int listSelectedCount(const std::string& list) const override {
        auto* l = as<QListWidget>(list);
        return l ? static_cast<int>(l->selectedItems().size()) : 0;
    }
    void listAdd(const std::string& list, const std::string& text) override {
        if (auto* l = as<QListWidget>(list)) l->addItem(q(text));
    }
    void listDelete(const std::string& list, int index) override {
        // takeItem() hands the item over to the caller, so it must be deleted here. An index out
        // of range gives null, which delete accepts.
        if (auto* l = as<QListWidget>(list)) delete l->takeItem(index);
    }
    void listClear(const std::string& list) override {
        if (auto* l = as<QListWidget>(list)) l->clear();
    }

    // Begins a new table: the rows of the old one are dropped before the columns change. Call it
    // before gridAddRow, which fills no more cells than there are columns.
    void gridSetColumns(const std::string& grid, const std::vector<std::string>& titles) override {
        auto* g = as<QTableWidget>(grid);
        if (!g) return;
        g->setRowCount(0);
        g->setColumnCount(static_cast<int>(titles.size()));
        QStringList labels;
        for (const std::string& t : titles) labels << q(t);
        g->setHorizontalHeaderLabels(labels);
    }
    // Appends one row at the end. Cells beyond the last column are dropped, and cells that `cells`
    // does not reach stay without an item, which gridCell reads as empty. `marked` may be shorter
    // than `cells`; the rest then counts as unmarked. A line break inside a cell becomes a space,
    // and gridCell returns it that way.
    void gridAddRow(const std::string& grid, const std::vector<std::string>& cells,
                    const std::vector<bool>& marked) override {
        auto* g = as<QTableWidget>(grid);
        if (!g) return;
        const int row = g->rowCount();
        g->insertRow(row);
        for (int c = 0; c < static_cast<int>(cells.size()) && c < g->columnCount(); ++c) {
            auto* item =
                new QTableWidgetItem(q(cells[c]).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c < static_cast<int>(marked.size()) && marked[c]) {
                item->setBackground(colour(kMarkedCell));
                item->setForeground(colour(kMarkedText));
            }
            g->setItem(row, c, item);
        }
        // Refits the widths after each row, so the caller needs no closing call when the table is
        // complete.
        g->resizeColumnsToContents();
    }
    // An empty title list takes away the columns as well as the rows, so new columns must be set
    // before rows are added again.
    void gridClear(const std::string& grid) override { gridSetColumns(grid, {}); }
    int gridColumnCount(const std::string& grid) const override {
        auto* g = as<QTableWidget>(grid);
        return g ? g->columnCount() : 0;
    }
    std::string gridColumnTitle(const std::string& grid, int column) const override {
        auto* g = as<QTableWidget>(grid);
        auto* item = g ? g->horizontalHeaderItem(column) : nullptr;
        return item ? s(item->text()) : std::string();
    }
    int gridRowCount(const std::string& grid) const override {
        auto* g = as<QTableWidget>(grid);
        return g ? g->rowCount() : 0;
    }
    std::string gridCell(const std::string& grid, int row, int column) const override {
        auto* g = as<QTableWidget>(grid);
        auto* item = g ? g->item(row, column) : nullptr;
        return item ? s(item->text()) : std::string();
    }
    bool gridCellMarked(const std::string& grid, int row, int column) const override {
        auto* g = as<QTableWidget>(grid);
        auto* item = g ? g->item(row, column) : nullptr;
        // The mark is not stored anywhere else: it is read back from the background colour
        // gridAddRow gave the cell. Both places must go on using the same constant.
        return item && item->background().color() == colour(kMarkedCell);
    }

    // Runs the dialog and returns true only when a file was chosen; the path is then waiting in
    // fileName() under the dialog's name. A cancelled dialog returns before anything is stored, so
    // an earlier choice stays in place.
    bool showFileDialog(const std::string& name) override {
        const DialogSpec* spec = layout_.findDialog(name);
        if (!spec) {
            missing(name);
            return false;
        }
        QFileDialog dialog(top_);
        dialog.setObjectName(q(name));
        // Asks for Qt's own dialog instead of the desktop's. The proxy model and the lookup of
        // "treeView" below work on its widgets, so this is set before the other properties.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        QStringList filters;
        const std::vector<FilterEntry> entries = splitFilter(spec->filter);
        for (const FilterEntry& f : entries) {
            // Qt reads the wildcards from the brackets, separated by spaces. The pattern
            // "*.xls;*.xlsx" becomes "*.xls *.xlsx" and is added in brackets to a description that
            // has none; a description with a bracket of its own is taken unchanged.
            QString pattern = q(f.pattern).replace(';', ' ');
            QString description = q(f.description);
            filters << (description.contains('(') ? description
                                                  : description + " (" + pattern + ")");
        }
        dialog.setNameFilters(filters);
        dialog.setViewMode(QFileDialog::Detail);
        // The dialog is the model's parent and deletes it at the end of this call.
        dialog.setProxyModel(new ChineseDates(&dialog));
        dialog.resize(760, 460);
        // Columns as wide as their texts, once the folder's entries are in.
        if (auto* view = dialog.findChild<QTreeView*>("treeView"))
            if (auto* files = dialog.findChild<QFileSystemModel*>())
                QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view] {
                    // Runs again whenever another folder has been read, so the widths follow the
                    // user through the folders.
                    for (int i = 0; i < view->header()->count(); ++i)
                        view->resizeColumnToContents(i);
                });
        // Opening insists on a file that exists, while saving must also accept a new name.
        if (spec->kind == DialogKind::Open) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            if (!spec->confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        }
        const std::string start = folders_.startFolder(*spec);
        // An empty start folder leaves the choice to Qt.
        if (!start.empty()) dialog.setDirectory(q(start));
        // exec() blocks here and runs an event loop of its own until the user has decided.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        std::string chosen = s(dialog.selectedFiles().first());
        if (spec->kind == DialogKind::Save) {
            // A name typed without an extension takes the selected type's.
            const int selected = filters.indexOf(dialog.selectedNameFilter());
            // `filters` was filled from `entries` one for one, so the position in one is valid in
            // the other. Without a match indexOf gives -1 and the pattern stays empty, leaving
            // savedFileName with the default extension to go by.
            const std::string pattern = selected >= 0 && selected < static_cast<int>(entries.size())
                                            ? entries[static_cast<size_t>(selected)].pattern
                                            : std::string();
            chosen = savedFileName(chosen, pattern, spec->defaultExtension);
        }
        // Comes after the extension has been completed, so the remembered folder and fileName()
        // are based on the same final path.
        folders_.chosen(*spec, chosen);
        fileNames_[name] = chosen;
        return true;
    }
    // Empty until the dialog has been confirmed once; after that, the path of the latest confirmed
    // showing.
    std::string fileName(const std::string& dialog) const override {
        auto it = fileNames_.find(dialog);
        return it == fileNames_.end() ? std::string() : it->second;
    }

  private:
    // Reports a wrong name and lets the program go on. It returns void so that setters can leave
    // with `return missing(name)`.
    static void missing(const std::string& name) {
        std::fprintf(stderr, "varnel: no control named %s\n", name.c_str());
    }

    // Decides what a control's coordinates are relative to: the window for frame controls,
    // otherwise the page. at() throws for a page that has not been built, so buildTabControl must
    // have run first.
    QWidget* parentOf(const ControlSpec& c) const {
        if (c.page == kFrame) return top_;
        return pages_.at(c.page);
    }

    void buildTabControl(const ControlSpec& c) {
        tabs_ = new QTabWidget(top_);
        tabs_->setObjectName(q(c.name));
        tabs_->setGeometry(c.x, c.y, c.width, c.height);
        // The user changes pages with the layout's own buttons, so the tabs themselves are hidden.
        tabs_->tabBar()->hide();
        tabs_->setStyleSheet("QTabWidget::pane { border: 0; margin: 0; padding: 0; }");
        tabs_->setDocumentMode(true);
        for (int i = 0; i < layout_.pageCount; ++i) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("%1页%2").arg(q(c.name)).arg(i));
            QPalette pal = page->palette();
            pal.setColor(QPalette::Window, colour(kPageColour));
            page->setPalette(pal);
            // A child widget does not paint its palette's background unless told to; without this
            // the window's colour would show through the page.
            page->setAutoFillBackground(true);
            tabs_->addTab(page, QString::number(i + 1));
            // Pages are appended in order, so a page's number is its index in pages_.
            pages_.push_back(page);
        }
        controls_[c.name] = tabs_;
    }

    // Applies what the control kinds have in common. It runs after the widget has been created, so
    // the layout's settings win over the defaults of the widget.
    void applyLook(QWidget* w, const ControlSpec& c) {
        w->setObjectName(q(c.name));
        w->setGeometry(c.x, c.y, c.width, c.height);
        w->setFont(fontOf(c.font));
        QPalette pal = w->palette();
        // Labels draw with WindowText, edits and lists with Text, so both are set and the caller
        // need not know the kind. Window and Base below are such a pair for the background. A
        // colour missing from the layout leaves the style's own.
        if (c.foreground) {
            pal.setColor(QPalette::WindowText, colour(*c.foreground));
            pal.setColor(QPalette::Text, colour(*c.foreground));
        }
        if (c.background) {
            pal.setColor(QPalette::Window, colour(*c.background));
            pal.setColor(QPalette::Base, colour(*c.background));
            w->setAutoFillBackground(true);
        }
        w->setPalette(pal);
        w->setEnabled(c.enabled);
        // Lets caption() give the layout's text before the program has called setCaption.
        w->setProperty("varnelText", q(c.text));
        if (auto* f = qobject_cast<QFrame*>(w)) {
            // Only QFrame kinds get here: labels, the multi-line edit, list boxes and grids. A
            // line edit or a button keeps the edge its style draws.
            switch (c.border) {
                case Border::None:
                    // "No border" is applied to labels alone; list boxes, grids and multi-line
                    // edits keep their usual frame.
                    if (qobject_cast<QLabel*>(w)) f->setFrameStyle(QFrame::NoFrame);
                    break;
                case Border::Single:
                    f->setFrameStyle(QFrame::Box | QFrame::Plain);
                    f->setLineWidth(1);
                    break;
                case Border::ThinSunken:
                    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                    f->setLineWidth(1);
                    break;
                case Border::Sunken:
                    f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
                    break;
            }
        }
    }

    // Creates the widget for one control, connects its signals to raise_, applies the common look
    // and registers it by name. The callbacks capture `this`, so the QtWindow must live as long as
    // its widgets; destroy() deletes them.
    void buildControl(const ControlSpec& c) {
        QWidget* parent = parentOf(c);
        QWidget* w = nullptr;
        const std::string name = c.name;
        switch (c.kind) {
            case ControlKind::Label: {
                auto* l =
                    new PictureLabel(parent, c.picture.empty() ? QPixmap() : picture(c.picture));
                l->setText(displayText(c.text));
                l->setWordWrap(c.wordWrap);
                // One-line labels sit in the middle of their height, wrapped ones start at the
                // top, where the text can run down.
                l->setAlignment(c.wordWrap ? Qt::AlignLeft | Qt::AlignTop
                                           : Qt::AlignLeft | Qt::AlignVCenter);
                l->setPadding(c.margin);
                w = l;
                break;
            }
            case ControlKind::CheckBox: {
                auto* b = new QCheckBox(displayText(c.text), parent);
                w = b;
                break;
            }
            case ControlKind::PictureBox: {
                auto* l = new QLabel(parent);
                l->setPixmap(picture(c.picture));
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                w = l;
                break;
            }
            case ControlKind::ImageButton:
                w = new ImageButton(parent, picture(c.picture),
                                    c.hoverPicture.empty() ? QPixmap() : picture(c.hoverPicture),
                                    [this, name] { raise_(name, Event::Clicked); });
                break;
            case ControlKind::Button: {
                auto* b = new WrappingButton(parent);
                b->setCaption(displayText(c.text));
                QObject::connect(b, &QPushButton::clicked,
                                 [this, name] { raise_(name, Event::Clicked); });
                w = b;
                break;
            }
            case ControlKind::LineEdit: {
                auto* e = new QLineEdit(parent);
                e->setText(q(c.text));
                e->setFrame(true);
                // The pattern also matches an empty text, so the user can clear the field; code
                // that reads a number must expect that.
                if (c.numbersOnly)
                    e->setValidator(
                        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
                w = e;
                break;
            }
            case ControlKind::TextEdit: {
                auto* e = new QPlainTextEdit(parent);
                e->setPlainText(displayText(c.text));
                // The user can scroll and copy but not type; text gets in through setEditText.
                e->setReadOnly(true);
                e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                e->setLineWrapMode(QPlainTextEdit::NoWrap);
                w = e;
                break;
            }
            case ControlKind::ListBox: {
                auto* l = new QListWidget(parent);
                l->setSelectionMode(QAbstractItemView::SingleSelection);
                // The filter is a child of the list box and is deleted with it.
                l->installEventFilter(new FocusFrame(l));
                // The event does not carry the item. The handler gets the control's name and can
                // ask listSelection() which row is meant.
                QObject::connect(l, &QListWidget::itemDoubleClicked,
                                 [this, name] { raise_(name, Event::ItemDoubleClicked); });
                w = l;
                break;
            }
            case ControlKind::DropDownList:
            case ControlKind::DropDownCombo: {
                auto* cb =
                    new DropDownComboBox(parent, [this, name] { raise_(name, Event::DropDown); });
                // The two kinds differ in this alone: a DropDownCombo also takes typed text.
                cb->setEditable(c.kind == ControlKind::DropDownCombo);
                // By default Enter in an editable combo box would add the typed text to the list;
                // with this the list holds what comboAdd put there.
                cb->setInsertPolicy(QComboBox::NoInsert);
                w = cb;
                break;
            }
            case ControlKind::Link: {
                auto* l = new QLabel(parent);
                // The caption is escaped, so a text such as "A & B" appears as written instead of
                // being read as markup.
                l->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(q(c.address), q(c.text).toHtmlEscaped()));
                l->setTextFormat(Qt::RichText);
                // Qt opens the address itself on a click; no event is raised to the program.
                l->setOpenExternalLinks(true);
                l->setTextInteractionFlags(Qt::TextBrowserInteraction);
                l->setCursor(Qt::PointingHandCursor);
                w = l;
                break;
            }
            case ControlKind::Grid: {
                auto* g = new QTableWidget(parent);
                g->setEditTriggers(QAbstractItemView::NoEditTriggers);
                g->setSelectionMode(QAbstractItemView::SingleSelection);
                g->verticalHeader()->hide();
                // Rows as tight as a list box's, so a preview shows many.
                g->verticalHeader()->setDefaultSectionSize(18);
                g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                g->horizontalHeader()->setHighlightSections(false);
                // The last column takes up the space left over, so a narrow table has no empty
                // strip at its right.
                g->horizontalHeader()->setStretchLastSection(true);
                g->setWordWrap(false);
                g->installEventFilter(new FocusFrame(g));
                w = g;
                break;
            }
            case ControlKind::TabControl:
                // Leaves before applyLook, as there is no new widget here: buildTabControl has
                // already made and registered the tab control.
                return;
        }
        applyLook(w, c);
        controls_[c.name] = w;
    }

    const WindowLayout& layout_;
    std::function<void(const std::string&, Event)> raise_;
    std::function<void()> closeRequest_;
    QWidget* top_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Owned by the tab control; indexed by page number.
    std::vector<QWidget*> pages_;
    // QPointer turns null when Qt deletes the widget, so a stale entry reads as "not found"
    // instead of dangling.
    std::map<std::string, QPointer<QWidget>> controls_;
    std::map<std::string, std::string> fileNames_;
    DialogFolders folders_;
};

// Needs a QApplication, since it creates widgets. The main window is built at once, so the program
// can fill its controls before loadWindow shows them; the busy window gets its widgets when it is
// first loaded.
QtToolkit::QtToolkit() {
    for (WindowId id : {WindowId::Main, WindowId::Busy}) {
        windows_[id] = std::make_unique<QtWindow>(
            layoutOf(id),
            [this, id](const std::string& control, Event event) {
                // handler_ is looked up when the event happens, so a handler set or replaced after
                // construction takes effect. Events before that are dropped.
                if (handler_) handler_(id, control, event);
            },
            [this] { requestClose(); });
    }
    windows_[WindowId::Main]->build();
}

QtToolkit::~QtToolkit() {
    // QtWindow does not delete its widgets by itself, so this is done here, while the toolkit
    // their callbacks point to still exists.
    for (auto& [id, w] : windows_) w->destroy();
}

// The reference stays good when the window is destroyed and loaded again, because only the widgets
// are replaced.
Window& QtToolkit::window(WindowId id) {
    return *windows_.at(id);
}

void QtToolkit::setEventHandler(EventHandler handler) {
    handler_ = std::move(handler);
}

// Shows a window, building it first if need be. The main window then reports WindowCreated to the
// handler; the busy window is centred and drawn completely before the call returns.
void QtToolkit::loadWindow(WindowId id) {
    QtWindow& w = *windows_.at(id);
    w.build();
    if (id == WindowId::Busy) {
        // Centred on the main window, wherever the user moved it.
        if (QWidget* main = windows_.at(WindowId::Main)->top()) {
            const QRect frame = main->frameGeometry();
            // A main window frame at (50, 50) of 800 by 600 has its centre at (449, 349); a busy
            // window of 300 by 100 is then placed at (299, 299).
            w.top()->move(frame.center() - QPoint(w.top()->width() / 2, w.top()->height() / 2));
        }
    }
    w.top()->show();
    if (id == WindowId::Busy) {
        // The long step that follows keeps the event loop from running, so
        // the window must be fully drawn before this returns.
        w.top()->raise();
        w.top()->repaint();
        // A new window can become visible on screen only while events are handled, so the repaint
        // before this may not show yet and is done again after it. Clicks and keys stay queued, so
        // the handler is not entered in the middle of loading.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        w.top()->repaint();
    } else if (handler_) {
        handler_(WindowId::Main, {}, Event::WindowCreated);
    }
}

void QtToolkit::destroyWindow(WindowId id) {
    QtWindow& w = *windows_.at(id);
    // A window that is not built is left alone, so no second WindowAboutToDestroy is raised for
    // it.
    if (!w.top()) return;
    if (id == WindowId::Main) {
        // Raised while the widgets still exist, so the handler can read the controls one last
        // time.
        if (handler_) handler_(WindowId::Main, {}, Event::WindowAboutToDestroy);
        // The busy window never outlives the main window.
        windows_.at(WindowId::Busy)->destroy();
        w.destroy();
        // Ends the event loop, and with it messageLoop().
        QCoreApplication::exit(0);
    } else {
        w.destroy();
        // Gives the main window the chance to redraw the area the busy window covered, even if the
        // program goes on working.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (closePending_) {
            // Carried out when the message loop runs again, after the work's
            // closing message.
            closePending_ = false;
            // Goes through requestClose again rather than destroying directly: should another busy
            // window be showing by then, the close is put off once more. The flag is cleared first
            // so that one request is carried out once.
            QTimer::singleShot(0, [this] { requestClose(); });
        }
    }
}

// The common way for requests to close the main window. It either destroys the window now or,
// while the busy window shows, notes the wish in closePending_ for destroyWindow(Busy) to pick up.
void QtToolkit::requestClose() {
    QtWindow& busy = *windows_.at(WindowId::Busy);
    if (busy.shown()) {
        // Closing now would delete the work databases under the running
        // statement: the work finishes first.
        closePending_ = true;
        // Tells the user that the request was heard, as the window stays open for now.
        busy.setCaption(kProgressLabel, "完成当前操作后将关闭窗口……");
        refresh();
        return;
    }
    destroyWindow(WindowId::Main);
}

void QtToolkit::refresh() {
    // Handles painting and other pending events but leaves clicks and keys in the queue, so the
    // program can call this in the middle of a long step without being entered by a new user
    // action.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtToolkit::isWindowShown(WindowId id) const {
    // Built is not the same as shown: the main window exists from construction on but gives false
    // here until loadWindow.
    return windows_.at(id)->shown();
}

void QtToolkit::messageLoop() {
    QApplication::exec();
}

void QtToolkit::useThemedStyle() {
    // Without the style create() gives null and the current look is kept. QApplication takes over
    // ownership of the style.
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
}

// Returns after the user has dismissed the box. The box belongs to the main window and blocks it
// meanwhile; once that window is destroyed the parent is null and the box stands alone.
void QtToolkit::messageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, "Varnel", displayText(text), QMessageBox::Ok,
                    windows_.at(WindowId::Main)->top());
    box.setObjectName("消息框");
    box.button(QMessageBox::Ok)->setText("确定");
    box.exec();
}

bool QtToolkit::askYesNo(const std::string& text, const std::string& title, bool yesIsDefault) {
    QMessageBox box(QMessageBox::Question, q(title), displayText(text),
                    QMessageBox::Yes | QMessageBox::No, windows_.at(WindowId::Main)->top());
    box.setObjectName("询问框");
    // The default button is the one Enter presses, so a caller can make a risky question default
    // to No.
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    box.button(QMessageBox::Yes)->setText("是(&Y)");
    box.button(QMessageBox::No)->setText("否(&N)");
    // Any result other than Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

bool QtToolkit::openWithDefaultProgram(const std::string& path) {
    // fromLocalFile treats the path as a file name, so characters such as # or % in it are not
    // read as parts of a web address. The result tells whether the request could be passed on, not
    // whether the program managed to show the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

// Null while the window is not built. Do not keep the pointer: destroyWindow deletes the widget.
QWidget* QtToolkit::widget(WindowId id) const {
    return windows_.at(id)->top();
}

// Null for an unknown name and for a window that is not built; the pointer is good until the
// window is destroyed.
QWidget* QtToolkit::control(WindowId id, const std::string& name) const {
    return windows_.at(id)->find(name);
}

}  // namespace varnel::ui
