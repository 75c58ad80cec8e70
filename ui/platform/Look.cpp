// The window's look.
#include "Look.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The classic layout gives the tab control 293 px for four captions; Qt's
// default tab padding needs more.
class ClassicStyle : public QProxyStyle {
public:
    ClassicStyle() : QProxyStyle(QStyleFactory::create("Windows")) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 12;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Liberation Sans (metrics of Arial) at the given pixel size, or DejaVu Sans one
// pixel smaller where Liberation Sans is missing: DejaVu is wider, and at the
// same size some captions overflow their controls. fontconfig substitutes a
// missing family silently, so ask what was really matched.
QFont SansFont(int pixelSize)
{
    QFont font("Liberation Sans");
    font.setPixelSize(pixelSize);
    if (QFontInfo(font).family() == "Liberation Sans")
        return font;
    QFont fallback("DejaVu Sans");
    fallback.setPixelSize(pixelSize - 1);
    return fallback;
}

} // namespace

void ApplyLook(QApplication& app)
{
    auto* style = new ClassicStyle; // the application takes ownership
    QApplication::setStyle(style);
    QPalette palette = style->standardPalette();
    QApplication::setPalette(palette);
    app.setFont(SansFont(11));
}

QFont SmallFont() { return SansFont(9); }
