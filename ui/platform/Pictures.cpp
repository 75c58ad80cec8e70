// The program's pictures.
#include "Pictures.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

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

// The 32 × 32 icon's picture laid out on another grid, in whole pixels.
struct IconLayout {
    int size;
    QRect first;  // the top slice
    QPoint step;  // from one slice to the next
    int outline;  // the slices' black outline
    int shadow;   // its offset, right and down
    int lineWidth;
    int lineGap;  // from one text line to the next
    int inset;    // of the text lines from the slice's sides
    int fold;     // the folded corner's side
    int radius;   // of the slices' corners; above 0 they are drawn smooth
    int cut;      // the cut marks' height
};

// Hand-fitted to each grid so that every slice keeps a gap below it and as
// many text lines as fit between its outlines. 64, 128 and 256 place the
// slices exactly where twice, four and eight times the 32 grid does.
constexpr IconLayout kLayouts[] = {
    {16, {1, 1, 10, 4}, {2, 5}, 1, 1, 1, 2, 2, 2, 0, 1},
    {22, {1, 1, 14, 6}, {3, 7}, 1, 1, 1, 2, 2, 4, 0, 1},
    {24, {2, 0, 15, 7}, {3, 8}, 1, 1, 1, 2, 2, 4, 0, 1},
    {48, {4, 2, 28, 13}, {6, 15}, 1, 2, 1, 3, 4, 7, 0, 1},
    {64, {6, 4, 38, 18}, {8, 20}, 2, 2, 1, 4, 6, 10, 1, 2},
    {128, {12, 8, 76, 36}, {16, 40}, 3, 4, 2, 8, 12, 20, 2, 3},
    {256, {24, 16, 152, 72}, {32, 80}, 5, 8, 4, 12, 24, 40, 4, 5},
};

QPainterPath SliceShape(const QRectF& slice, int radius)
{
    QPainterPath path;
    path.addRoundedRect(slice, radius, radius);
    return path;
}

void PaintIcon(QPainter& painter, const IconLayout& layout)
{
    painter.setRenderHint(QPainter::Antialiasing, layout.radius > 0);
    painter.setPen(Qt::NoPen);
    QRect slices[3];
    for (int i = 0; i < 3; ++i)
        slices[i] = layout.first.translated(layout.step * i);
    for (const QRect& slice : slices)
        painter.fillPath(SliceShape(slice.translated(layout.shadow, layout.shadow), layout.radius), kGray);
    for (const QRect& slice : slices) {
        painter.fillPath(SliceShape(slice, layout.radius), kBlack);
        const QRect inner = slice.adjusted(layout.outline, layout.outline, -layout.outline, -layout.outline);
        painter.fillPath(SliceShape(inner, std::max(0, layout.radius - layout.outline)), kWhite);
        const int space = layout.lineGap - layout.lineWidth;
        for (int y = inner.top() + space; y + layout.lineWidth <= inner.bottom() + 1 - space; y += layout.lineGap)
            painter.fillRect(QRect(QPoint(slice.left() + layout.inset, y),
                                   QPoint(slice.right() - layout.inset, y + layout.lineWidth - 1)),
                             kNavy);
    }
    // The folded corner of the top slice, silver in a black outline: in
    // whole pixels as on the 32 grid while the outline is one pixel wide.
    const QRect top = slices[0];
    const int side = layout.fold;
    if (layout.outline == 1) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(kBlack);
        painter.setBrush(kSilver);
        painter.drawPolygon(QPolygon({QPoint(top.right() - side, top.top()), top.topRight(),
                                      QPoint(top.right(), top.top() + side)}));
    } else {
        const QPointF corner(top.right() + 1, top.top());
        const qreal along = layout.outline * (1 + std::sqrt(2.0)); // the outline's width on the diagonal
        const qreal in = layout.outline;
        painter.setBrush(kBlack);
        painter.drawPolygon(QPolygonF({corner - QPointF(side, 0), corner, corner + QPointF(0, side)}));
        painter.setBrush(kSilver);
        painter.drawPolygon(QPolygonF({corner + QPointF(along - side, in), corner + QPointF(-in, in),
                                       corner + QPointF(-in, side - along)}));
    }
    // Cut marks in the gaps, from the left edge to the next slice.
    for (int i = 0; i < 2; ++i) {
        const int gapTop = slices[i].bottom() + 1;
        const int gap = slices[i + 1].top() - gapTop;
        painter.fillRect(QRect(0, gapTop + (gap - layout.cut) / 2, slices[i + 1].left(), layout.cut), kMaroon);
    }
}

// The 32 × 32 icon, as drawn from the start.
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

} // namespace

QImage DrawWindowIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintWindowIcon(painter);
    return image;
}

QImage DrawIconAt(int size)
{
    if (size == 32)
        return DrawWindowIcon();
    const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                     [size](const IconLayout& candidate) { return candidate.size == size; });
    if (layout == std::end(kLayouts))
        return {};
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintIcon(painter, *layout);
    return image;
}

QIcon WindowIcons()
{
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawIconAt(size)));
    return icon;
}

void PaintScalableIcon(QPainter& painter) { PaintIcon(painter, kLayouts[std::size(kLayouts) - 1]); }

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
