// The track bar: range rules, user moves by mouse and keys, and its drawing.
#include "TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kMargin = 2;         // room for the focus frame at both ends
constexpr int kTickRows = 4;       // a gap row and three rows of tick
constexpr int kMinTickSpacing = 3; // pixels; closer ticks merge into a bar
constexpr int kChannelHalf = 2;    // the channel is 2 × kChannelHalf + 1 high

// Takes 64 bits so that callers can add or scale past the int range; the value is limited before
// it is narrowed. low must not exceed high.
int Clamped(std::int64_t value, int low, int high)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
}

} // namespace

TrackBar::TrackBar(QWidget* parent) : QWidget(parent)
{
    // Focus comes by Tab or by click, so the keys work right after the mouse was used.
    setFocusPolicy(Qt::StrongFocus);
}

// A minimum above max_ is refused, which keeps min_ <= max_ as std::clamp needs. To move a range
// of 0 to 10 up to 20 to 30, set the maximum first.
void TrackBar::SetMin(int value)
{
    if (value > max_ || value == min_)
        return;
    min_ = value;
    update();
    // The new limit is already stored, so SetPosition accepts it, and listeners get Change for the
    // forced move.
    if (position_ < min_)
        SetPosition(min_);
}

// The mirror of SetMin: to move the whole range below the current minimum, set the minimum first.
void TrackBar::SetMax(int value)
{
    if (value < min_ || value == max_)
        return;
    max_ = value;
    update();
    if (position_ > max_)
        SetPosition(max_);
}

void TrackBar::SetPosition(int value)
{
    value = std::clamp(value, min_, max_);
    // An unchanged position emits nothing, so a listener that writes the same value back starts no
    // loop.
    if (value == position_)
        return;
    position_ = value;
    update();
    emit Change();
}

// Stored as given, even outside the range: paintEvent does the cutting, so band and range can be
// set in any order. A start after the end shows no band.
void TrackBar::SetSelStart(int value)
{
    selStart_ = value;
    update();
}

void TrackBar::SetSelEnd(int value)
{
    selEnd_ = value;
    update();
}

void TrackBar::SetFrequency(int value)
{
    // DrawTicks divides by this and steps by it, so it must not reach zero.
    frequency_ = std::max(1, value);
    update();
}

void TrackBar::SetThumbLength(int pixels)
{
    thumbLength_ = std::max(6, pixels);
    // sizeHint depends on the thumb's length, so the parent's layout has to ask again.
    updateGeometry();
    update();
}

QSize TrackBar::sizeHint() const
{
    return {100, thumbLength_ + kTickRows + 2};
}

// Odd, so that the thumb stands centred on its position.
int TrackBar::ThumbWidth() const { return (thumbLength_ / 2 + 1) | 1; }

// Worked out afresh from the current size on each call, so painting and mouse handling agree after
// a resize. The channel's ends are where the thumb's centre can go: a thumb 11 wide in a widget
// 100 wide moves from 7 to 92 and stays inside the margins.
TrackBar::Layout TrackBar::ComputeLayout() const
{
    const int thumbTop = std::max(0, (height() - thumbLength_ - kTickRows) / 2);
    const int halfThumb = ThumbWidth() / 2;
    return {kMargin + halfThumb, width() - 1 - kMargin - halfThumb, thumbTop, thumbTop + thumbLength_};
}

// Maps a value to the x of the thumb's centre, in proportion and rounded to the nearest pixel by
// adding half the divisor. With a range of 0 to 10 over 85 pixels from x 7, value 5 gives (425 +
// 5) / 10 = 43, so x 50.
int TrackBar::XOf(const Layout& layout, int value) const
{
    const std::int64_t range = std::int64_t(max_) - min_;
    const std::int64_t pixels = layout.channelRight - layout.channelLeft;
    if (range <= 0 || pixels <= 0)
        return layout.channelLeft;
    const std::int64_t offset = std::clamp<std::int64_t>(std::int64_t(value) - min_, 0, range);
    return layout.channelLeft + static_cast<int>((offset * pixels + range / 2) / range);
}

// The reverse of XOf, rounded the same way: x 50 in that example gives (430 + 42) / 85 = 5. When
// there are more values than pixels, a drag can't reach each value, but the keys can.
int TrackBar::ValueAt(const Layout& layout, int x) const
{
    const std::int64_t range = std::int64_t(max_) - min_;
    const std::int64_t pixels = layout.channelRight - layout.channelLeft;
    if (range <= 0 || pixels <= 0)
        return min_;
    // A pointer dragged past either end counts as being at that end.
    const std::int64_t along = std::clamp<std::int64_t>(x - layout.channelLeft, 0, pixels);
    return Clamped(min_ + (along * range + pixels / 2) / pixels, min_, max_);
}

QRect TrackBar::ThumbRectIn(const Layout& layout) const
{
    const int thumbWidth = ThumbWidth();
    return {XOf(layout, position_) - thumbWidth / 2, layout.thumbTop, thumbWidth, thumbLength_};
}

QRect TrackBar::ThumbRect() const { return ThumbRectIn(ComputeLayout()); }

// Added in 64 bits, so a step near the int limits stops at the range's end instead of overflowing.
void TrackBar::MoveBy(int delta) { SetPosition(Clamped(std::int64_t(position_) + delta, min_, max_)); }

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const Layout layout = ComputeLayout();
    const int x = event->position().toPoint().x();
    if (ThumbRectIn(layout).contains(event->position().toPoint())) {
        dragging_ = true;
        // Remembers how far from the centre the thumb was gripped, so it doesn't jump on the first
        // move: gripped 3 pixels right of centre, a pointer at 60 puts the centre at 57.
        grabOffset_ = x - XOf(layout, position_);
        return;
    }
    // A click beside the thumb pages toward the click, as the page keys do.
    MoveBy(x < XOf(layout, position_) ? -PageSize : PageSize);
}

void TrackBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    SetPosition(ValueAt(ComputeLayout(), event->position().toPoint().x() - grabOffset_));
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag going.
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        MoveBy(-LineSize);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        MoveBy(LineSize);
        break;
    case Qt::Key_PageUp:
        MoveBy(-PageSize);
        break;
    case Qt::Key_PageDown:
        MoveBy(PageSize);
        break;
    case Qt::Key_Home:
        SetPosition(min_);
        break;
    case Qt::Key_End:
        SetPosition(max_);
        break;
    default:
        // Keys not used here, Tab among them, go on to the base class; the used ones are accepted
        // even when the position is already at its limit.
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void TrackBar::DrawTicks(QPainter& painter, const Layout& layout) const
{
    // The two ends are a row longer than the ticks between them.
    auto tick = [&](std::int64_t value, int rows) {
        const int x = XOf(layout, static_cast<int>(value));
        // Starts a row below ticksTop, leaving the gap row under the thumb empty.
        painter.drawLine(x, layout.ticksTop + 1, x, layout.ticksTop + rows);
    };
    tick(min_, kTickRows - 1);
    tick(max_, kTickRows - 1);
    const std::int64_t range = std::int64_t(max_) - min_;
    if (range <= 0)
        return;
    // The smallest step of Frequency × 1, 2, 5, 10, 20, ... that keeps the
    // ticks apart.
    const std::int64_t intervals = std::max(1, (layout.channelRight - layout.channelLeft) / kMinTickSpacing);
    // 64 bits, since the multiples of a large frequency can pass the int range.
    std::int64_t step = frequency_;
    // With a range of 1,000, frequency 1 and 28 intervals allowed, steps 2, 5, 10 and 20 are too
    // dense; 50 makes 20 intervals and ends both loops.
    for (std::int64_t base = frequency_; range / step > intervals; base *= 10) {
        for (const int factor : {2, 5, 10}) {
            step = base * factor;
            if (range / step <= intervals)
                break;
        }
    }
    // Ticks count from min_, not from round numbers, and stop before max_, whose longer tick is
    // already drawn.
    for (std::int64_t value = std::int64_t(min_) + step; value < max_; value += step)
        tick(value, kTickRows - 2);
}

// Painted from back to front: channel, band, ticks, thumb, focus frame. The thumb has to follow
// the band to cover it.
void TrackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const Layout layout = ComputeLayout();
    const QRect thumb = ThumbRectIn(layout);
    const int point = thumb.width() / 2;
    // The middle of the thumb's straight part, without its tip: a thumb 11 by 20 has a tip of 5,
    // so the channel is centred 7 rows below its top.
    const int centre = thumb.top() + (thumb.height() - point) / 2;

    // The channel: a sunken groove from the first to the last position.
    const QRect channel(layout.channelLeft - 2, centre - kChannelHalf, layout.channelRight - layout.channelLeft + 5,
                        2 * kChannelHalf + 1);
    painter.fillRect(channel, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(channel.topLeft(), channel.topRight());
    painter.drawLine(channel.topLeft(), channel.bottomLeft());
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(channel.bottomLeft(), channel.bottomRight());
    painter.drawLine(channel.topRight(), channel.bottomRight());

    // The band, within the range, from SelStart to SelEnd.
    if (selStart_ <= selEnd_ && selEnd_ >= min_ && selStart_ <= max_) {
        const int left = XOf(layout, std::max(selStart_, min_));
        const int right = XOf(layout, std::min(selEnd_, max_));
        // At least two pixels wide, so that a band whose start equals its end can still be seen.
        painter.fillRect(QRect(QPoint(left, channel.top() + 1), QPoint(std::max(right, left + 1), channel.bottom() - 1)),
                         colours.color(QPalette::Highlight));
    }

    painter.setPen(colours.color(QPalette::WindowText));
    DrawTicks(painter, layout);

    // The thumb, pointed toward its ticks.
    const int l = thumb.left();
    const int r = thumb.right();
    const int t = thumb.top();
    const int b = thumb.bottom();
    const int cx = l + thumb.width() / 2;
    QPolygon outline;
    outline << QPoint(l, t) << QPoint(r, t) << QPoint(r, b - point) << QPoint(cx, b) << QPoint(l, b - point);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.color(QPalette::Button));
    painter.drawPolygon(outline);
    // The outline runs clockwise: edges facing left or up are lit, the others
    // get a shadow with a darker line inside it.
    for (int i = 0; i < outline.size(); ++i) {
        const QPoint from = outline[i];
        const QPoint to = outline[(i + 1) % outline.size()];
        // y grows downward, so an edge running up is on the left, the left slant included, and one
        // running right is the top.
        const bool lit = to.y() < from.y() || (to.y() == from.y() && to.x() > from.x());
        if (!lit) {
            // The right side and the right slant get their inner line one pixel to the left.
            const QPoint inward = from.y() == to.y() ? QPoint(0, -1) : QPoint(-1, 0);
            painter.setPen(colours.color(QPalette::Dark));
            painter.drawLine(from + inward, to + inward);
        }
        painter.setPen(colours.color(lit ? QPalette::Light : QPalette::Shadow));
        painter.drawLine(from, to);
    }

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
