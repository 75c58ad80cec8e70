// The program's pictures.
#include "Pictures.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Colours of the classic 16-colour palette.
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

// One slice of a sheet: a white band with a black outline and text lines.
void DrawSlice(QPainter& painter, const QRect& band, int lineGap, const QColor& lines)
{
    painter.setPen(kBlack);
    painter.setBrush(kWhite);
    painter.drawRect(band.adjusted(0, 0, -1, -1));
    painter.setPen(lines);
    for (int y = band.top() + lineGap; y < band.bottom() - 1; y += lineGap)
        painter.drawLine(band.left() + 3, y, band.right() - 3, y);
}

} // namespace

QImage DrawWindowIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintWindowIcon(painter);
    return image;
}

void PaintWindowIcon(QPainter& painter)
{
    // Three slices of a sheet, each shifted a little further right and down,
    // with a shadow, so that the file reads as taken apart.
    const QRect slices[] = {{3, 2, 19, 9}, {7, 12, 19, 9}, {11, 22, 19, 9}};
    for (const QRect& slice : slices)
        painter.fillRect(slice.translated(1, 1), kGray);
    for (const QRect& slice : slices)
        DrawSlice(painter, slice, 2, kNavy);
    // The folded corner of the sheet's top slice.
    painter.setPen(kBlack);
    painter.setBrush(kSilver);
    painter.drawPolygon(QPolygon({QPoint(16, 2), QPoint(21, 2), QPoint(21, 7)}));
    // Cut marks between the slices.
    painter.setPen(kMaroon);
    painter.drawLine(0, 11, 6, 11);
    painter.drawLine(0, 21, 10, 21);
}

QImage DrawLogo()
{
    QImage image(113, 97, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 97);
    sky.setColorAt(0, QColor(16, 40, 112));
    sky.setColorAt(1, QColor(0, 128, 128));
    painter.fillRect(image.rect(), sky);

    // The sheet in three slices, fanning out to the right.
    const QRectF slices[] = {{18, 8, 46, 17}, {30, 28, 46, 17}, {42, 48, 46, 17}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    for (const QRectF& slice : slices)
        painter.drawRoundedRect(slice.translated(3, 3), 2, 2);
    for (const QRectF& slice : slices) {
        painter.setPen(QPen(kBlack, 1));
        painter.setBrush(kWhite);
        painter.drawRoundedRect(slice, 2, 2);
        painter.setPen(QPen(QColor(90, 110, 170), 1.5));
        for (qreal y = slice.top() + 5; y < slice.bottom() - 2; y += 4)
            painter.drawLine(QPointF(slice.left() + 5, y), QPointF(slice.right() - 5, y));
    }
    // Dashed cut lines where the slices were taken apart.
    painter.setPen(QPen(kYellow, 1.5, Qt::DashLine));
    painter.drawLine(QPointF(8, 26.5), QPointF(30, 26.5));
    painter.drawLine(QPointF(8, 46.5), QPointF(42, 46.5));

    QFont font("Liberation Sans");
    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kWhite);
    painter.drawText(QRect(0, 70, 113, 24), Qt::AlignCenter, "Zintaro");
    return image;
}
