// Draws the pictures of Varnel's windows and writes them as JPEG files, or
// the program's icon for the desktop as PNG files in the hicolor sizes.
//
//   QT_QPA_PLATFORM=offscreen draw-pictures assets/pictures
//   QT_QPA_PLATFORM=offscreen draw-pictures --desktop-icons packaging/icons
//
// The program compiles the window pictures in as resources and the package
// installs the icons; run this again after changing a drawing and commit the
// pictures it writes.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

QString outDir;

QFont cjk(int pixels, bool bold = true) {
    QFont f;
    f.setFamilies({"Noto Sans CJK SC", "AR PL UMing CN", "Noto Serif CJK SC"});
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    QString path = outDir + "/" + name + ".jpg";
    if (!img.save(path, "JPG", 92)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The title strip: a dark steel gradient, tiled across the top.
void titleStrip(QPainter& p) {
    QLinearGradient g(0, 0, 0, 25);
    g.setColorAt(0, QColor(70, 74, 82));
    g.setColorAt(0.45, QColor(28, 30, 36));
    g.setColorAt(1, QColor(8, 8, 10));
    p.fillRect(0, 0, 12, 25, g);
}

// A thin line of light with a bright core, fading out to both ends.
void glowLine(QPainter& p) {
    QLinearGradient across(0, 0, 644, 0);
    across.setColorAt(0, QColor(0, 0, 0));
    across.setColorAt(0.5, QColor(80, 170, 255));
    across.setColorAt(1, QColor(0, 0, 0));
    p.fillRect(0, 0, 644, 12, Qt::black);
    p.fillRect(0, 2, 644, 4, across);
    QLinearGradient core(0, 0, 644, 0);
    core.setColorAt(0, QColor(0, 0, 0));
    core.setColorAt(0.5, QColor(230, 245, 255));
    core.setColorAt(1, QColor(0, 0, 0));
    p.fillRect(0, 3, 644, 2, core);
}

void logo(QPainter& p) {
    p.fillRect(0, 0, 176, 80, Qt::black);
    // Two overlapping sheets: the two tables being compared.
    QColor blue(40, 140, 255), orange(255, 150, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(8, 18, 30, 38), 4, 4);
    p.setBrush(orange);
    p.drawRoundedRect(QRectF(24, 28, 30, 38), 4, 4);
    p.setBrush(QColor(255, 255, 255, 200));
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(29, 34 + i * 7, 20, 2));
    QFont f("DejaVu Sans");
    f.setPixelSize(30);
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    QLinearGradient g(0, 20, 0, 60);
    g.setColorAt(0, QColor(200, 230, 255));
    g.setColorAt(1, QColor(40, 140, 255));
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(QRectF(60, 10, 116, 44), Qt::AlignLeft | Qt::AlignVCenter, "Varnel");
    p.setFont(cjk(12, false));
    p.setPen(QColor(190, 190, 190));
    p.drawText(QRectF(62, 52, 114, 20), Qt::AlignLeft | Qt::AlignVCenter, "表格对比与去重");
}

void closeCross(QPainter& p) {
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, QColor(235, 80, 70));
    g.setColorAt(1, QColor(170, 20, 15));
    p.fillRect(0, 0, 32, 26, g);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 7), QPointF(21, 17));
    p.drawLine(QPointF(21, 7), QPointF(11, 17));
}

enum class Icon { Text, Excel, Dedup, About, Reconcile };

void drawIcon(QPainter& p, Icon icon) {
    const QRectF box(26, 10, 48, 52);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    switch (icon) {
        case Icon::Text: {
            p.setBrush(QColor(250, 250, 245));
            p.drawRect(box.adjusted(4, 0, -4, 0));
            p.setPen(QPen(QColor(80, 80, 80), 2));
            for (int i = 0; i < 6; ++i)
                p.drawLine(QPointF(36, 20 + i * 7), QPointF(64 - (i % 2) * 8, 20 + i * 7));
            break;
        }
        case Icon::Excel: {
            p.setBrush(QColor(30, 130, 70));
            p.drawRoundedRect(box, 4, 4);
            p.setPen(QPen(QColor(255, 255, 255, 200), 1));
            for (int i = 1; i < 5; ++i)
                p.drawLine(QPointF(box.left() + 4, box.top() + i * 10),
                           QPointF(box.right() - 4, box.top() + i * 10));
            for (int i = 1; i < 3; ++i)
                p.drawLine(QPointF(box.left() + i * 16, box.top() + 4),
                           QPointF(box.left() + i * 16, box.bottom() - 4));
            p.setPen(QPen(Qt::white, 3));
            p.drawLine(QPointF(40, 26), QPointF(58, 46));
            p.drawLine(QPointF(58, 26), QPointF(40, 46));
            break;
        }
        case Icon::Dedup: {
            p.setBrush(QColor(40, 120, 210));
            p.drawRoundedRect(QRectF(24, 12, 36, 44), 4, 4);
            p.setBrush(QColor(90, 170, 250));
            p.drawRoundedRect(QRectF(38, 20, 36, 44), 4, 4);
            p.setPen(QPen(QColor(255, 220, 60), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(46, 42), QPointF(66, 42));
            break;
        }
        case Icon::About: {
            QRadialGradient g(QPointF(50, 34), 26, QPointF(44, 26));
            g.setColorAt(0, QColor(120, 190, 255));
            g.setColorAt(1, QColor(20, 80, 180));
            p.setBrush(g);
            p.drawEllipse(QPointF(50, 36), 25, 25);
            QFont f("DejaVu Serif");
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(25, 11, 50, 50), Qt::AlignCenter, "i");
            break;
        }
        case Icon::Reconcile: {
            // Two sheets side by side, one row of each marked as differing,
            // and a green tick over them: rows checked against each other.
            for (double x : {24.0, 52.0}) {
                p.setPen(QPen(QColor(30, 30, 30), 1));
                p.setBrush(QColor(250, 250, 245));
                p.drawRect(QRectF(x, 12, 24, 44));
                for (int i = 0; i < 5; ++i) {
                    const QRectF row(x + 3, 17 + i * 8, 18, 4);
                    p.setPen(Qt::NoPen);
                    p.setBrush(i == 2 ? QColor(235, 70, 60) : QColor(110, 110, 110));
                    p.drawRect(row);
                }
            }
            p.setPen(QPen(QColor(40, 200, 90), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(38, 44);
            tick.lineTo(47, 54);
            tick.lineTo(66, 30);
            p.drawPath(tick);
            break;
        }
    }
}

// A page button: icon above its printed words; lit, the background glows and
// a small arrow at the bottom points down at the pages. The lowest rows are
// the light strip above the pages, as far as the strip reaches (`stripWidth`
// pixels from the button's left edge).
void pageButton(QPainter& p, Icon icon, const QString& words, bool lit, int stripWidth) {
    p.fillRect(0, 0, 100, 110, Qt::black);
    if (lit) {
        QRadialGradient g(QPointF(50, 45), 60);
        g.setColorAt(0, QColor(70, 120, 190));
        g.setColorAt(1, QColor(10, 20, 40));
        p.setPen(QPen(QColor(120, 180, 255), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(2, 2, 96, 92), 8, 8);
    }
    drawIcon(p, icon);
    p.setFont(cjk(14));
    p.setPen(lit ? QColor(255, 230, 120) : QColor(235, 235, 235));
    p.drawText(QRectF(0, 66, 100, 24), Qt::AlignCenter, words);
    // The lowest 13 rows lie on the light strip above the pages.
    p.fillRect(0, 97, stripWidth, 13, QColor(221, 219, 222));
    if (lit) {
        QPainterPath arrow;
        arrow.moveTo(42, 97);
        arrow.lineTo(58, 97);
        arrow.lineTo(50, 107);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 210));
        p.drawPath(arrow);
    }
}

void patternStrip(QPainter& p) {
    p.fillRect(0, 0, 32, 13, QColor(221, 219, 222));
    p.setPen(QPen(QColor(200, 198, 204), 1));
    for (int x = -13; x < 32; x += 4) p.drawLine(QPointF(x, 13), QPointF(x + 13, 0));
    p.setPen(QColor(245, 245, 248));
    p.drawLine(0, 0, 31, 0);
}

void compareFrame(QPainter& p) {
    p.fillRect(0, 0, 500, 100, QColor(221, 219, 222));
    QPen pen(QColor(40, 110, 210), 2);
    p.setPen(pen);
    p.setBrush(QColor(232, 238, 248));
    p.drawRoundedRect(QRectF(3, 3, 494, 94), 14, 14);
    p.setFont(cjk(14, false));
    p.setPen(QColor(30, 80, 170));
    p.drawText(QRectF(16, 10, 470, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "选好要对比的列后，点击下面的按钮之一进行对比");
}

void icon(QPainter& p, int size) {
    p.fillRect(0, 0, size, size, Qt::black);
    double k = size / 32.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 140, 255));
    p.drawRoundedRect(QRectF(3 * k, 4 * k, 16 * k, 22 * k), 2 * k, 2 * k);
    p.setBrush(QColor(255, 150, 40));
    p.drawRoundedRect(QRectF(13 * k, 8 * k, 16 * k, 22 * k), 2 * k, 2 * k);
}

// The window icon's two sheets on a clear background, for menus and file
// managers: from 48 pixels up the front sheet carries the rows of the logo.
QImage desktopIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double k = size / 32.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 140, 255));
    p.drawRoundedRect(QRectF(3 * k, 4 * k, 16 * k, 22 * k), 2 * k, 2 * k);
    p.setBrush(QColor(255, 150, 40));
    p.drawRoundedRect(QRectF(13 * k, 8 * k, 16 * k, 22 * k), 2 * k, 2 * k);
    if (size >= 48) {
        p.setBrush(QColor(255, 255, 255, 200));
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(16 * k, (12.5 + i * 4.5) * k, 10 * k, 1.25 * k));
    }
    p.end();
    return img;
}

int writeDesktopIcons(const QString& dir) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sub = QString("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
        QDir().mkpath(sub);
        const QString path = sub + "/varnel.png";
        if (!desktopIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == "--desktop-icons")
        return writeDesktopIcons(QString::fromLocal8Bit(argv[2]));
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    save("title-strip", 12, 25, titleStrip);
    save("glow-line", 644, 12, glowLine);
    save("logo", 176, 80, logo);
    save("close", 32, 26, closeCross);
    struct Page {
        const char* name;
        Icon icon;
        const char* words;
        int stripWidth = 100;
    };
    for (const Page& page :
         {Page{"page-text", Icon::Text, "文本对比"}, Page{"page-excel", Icon::Excel, "Excel对比"},
          Page{"page-dedup", Icon::Dedup, "Excel去重复"},
          Page{"page-about", Icon::About, "关于软件"},
          // The strip ends at x 768, 90 pixels into the last button (at 678).
          Page{"page-reconcile", Icon::Reconcile, "核对报告", 90}}) {
        QString words = QString::fromUtf8(page.words);
        save(page.name, 100, 110,
             [&](QPainter& p) { pageButton(p, page.icon, words, false, page.stripWidth); });
        save(QString(page.name) + "-lit", 100, 110,
             [&](QPainter& p) { pageButton(p, page.icon, words, true, page.stripWidth); });
    }
    save("pattern-strip", 32, 13, patternStrip);
    save("compare-frame", 500, 100, compareFrame);
    save("icon-32", 32, 32, [](QPainter& p) { icon(p, 32); });
    save("icon-16", 16, 16, [](QPainter& p) { icon(p, 16); });
    return 0;
}
