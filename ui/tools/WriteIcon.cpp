// Writes the window's icon as an icon theme folder for the desktop: PNG files
// at the sizes desktops ask for and a scalable SVG, each drawn for its size by
// the code that draws the window's own icons.
//
//   zintaro_write_icon FOLDER   ->  FOLDER/NxN/apps/zintaro.png, FOLDER/scalable/apps/zintaro.svg
#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool WriteScalable(const QString& path)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize({256, 256});
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle("Zintaro");
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    PaintScalableIcon(painter);
    return painter.end();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    auto fail = [&](const QString& path) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
        return 1;
    };
    for (int size : kIconSizes) {
        const QString folder = theme.filePath(QString("%1x%1/apps").arg(size));
        const QString path = folder + "/zintaro.png";
        if (!QDir().mkpath(folder) || !DrawIconAt(size).save(path, "PNG"))
            return fail(path);
    }
    const QString folder = theme.filePath("scalable/apps");
    const QString path = folder + "/zintaro.svg";
    if (!QDir().mkpath(folder) || !WriteScalable(path))
        return fail(path);
    return 0;
}
