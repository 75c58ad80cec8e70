// The window's look: the style, palette and fonts that make the classic
// layout's pixel sizes fit. Tests of the pages call ApplyLook too, so that
// what they render and measure is what users see.
#pragma once

class QApplication;
class QFont;

// Sets the application's style, palette and default font.
void ApplyLook(QApplication& app);

// The font of the About page's small labels.
QFont SmallFont();
