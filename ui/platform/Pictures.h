// The program's own pictures, drawn in code: this file is their source.
#pragma once

class QIcon;
class QImage;
class QPainter;

// The 32 × 32 window and application icon, in the 16 colours of the classic
// palette: a file sheet falling apart into three numbered slices.
QImage DrawWindowIcon();

// The sizes the icon is shown at by window managers, panels, menus and file
// managers. Each is drawn for its own grid, none scaled from another: the
// 32 × 32 is the one above, the others lay the same picture out afresh,
// with outlines, shadows and text lines as thick as their size takes.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The icon at one of kIconSizes.
QImage DrawIconAt(int size);
// The icon with a picture for each of kIconSizes, for the window and the
// application.
QIcon WindowIcons();
// The icon as vector shapes on a 256 × 256 grid: the scalable one.
void PaintScalableIcon(QPainter& painter);

// The About page's 113 × 97 colour logo: the same motif, larger, over the
// program's name. Needs a running application for its text.
QImage DrawLogo();
