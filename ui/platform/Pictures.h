// The program's own pictures, drawn in code: this file is their source.
#pragma once

class QImage;
class QPainter;

// The 32 × 32 window and application icon, in the 16 colours of the classic
// palette: a file sheet falling apart into three numbered slices.
QImage DrawWindowIcon();
// The same icon painted on any device, in a 32 × 32 grid: the source of the
// desktop's icons at other sizes and of the scalable one.
void PaintWindowIcon(QPainter& painter);

// The About page's 113 × 97 colour logo: the same motif, larger, over the
// program's name. Needs a running application for its text.
QImage DrawLogo();
