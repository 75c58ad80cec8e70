// A horizontal track bar with a selection band, with the range rules the cut
// page relies on (Qt's own slider moves its minimum when the maximum is set
// below it, and it has no band).
#pragma once

#include <QWidget>

class TrackBar : public QWidget {
    Q_OBJECT

public:
    // One user step of the arrow keys and of the page keys or a click on the
    // channel beside the thumb.
    static constexpr int LineSize = 1;
    static constexpr int PageSize = 2;

    explicit TrackBar(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    int ThumbLength() const { return thumbLength_; }

    // A Min above Max, or a Max below Min, is not accepted: the old value
    // stays. A new end that leaves the position outside pulls it along.
    void SetMin(int value);
    void SetMax(int value);
    // Moved to the nearer end when outside Min..Max.
    void SetPosition(int value);
    // The band only: kept as written (drawn within the range), never moves
    // the thumb and emits nothing.
    void SetSelStart(int value);
    void SetSelEnd(int value);
    // Ticks stand below the channel every value positions, or at a
    // multiple of it when they would crowd closer than a few pixels; the
    // thumb points down at them.
    void SetFrequency(int value);
    void SetThumbLength(int pixels);

    // Where the thumb is drawn, in the bar's own coordinates.
    QRect ThumbRect() const;

    QSize sizeHint() const override;

signals:
    // The position changed, by the user or by a write or a new range; runs
    // inside the call that changed it.
    void Change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        int channelLeft;  // x of Min
        int channelRight; // x of Max
        int thumbTop;
        int ticksTop;     // the gap row above the ticks
    };
    Layout ComputeLayout() const;
    int ThumbWidth() const;
    int XOf(const Layout& layout, int value) const;
    int ValueAt(const Layout& layout, int x) const;
    QRect ThumbRectIn(const Layout& layout) const;
    void MoveBy(int delta);
    void DrawTicks(QPainter& painter, const Layout& layout) const;

    int min_ = 0;
    int max_ = 10;
    int position_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
    int frequency_ = 1;
    int thumbLength_ = 20;

    bool dragging_ = false;
    int grabOffset_ = 0; // pointer x less the thumb's centre when the drag began
};
