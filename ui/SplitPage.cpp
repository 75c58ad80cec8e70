// The split page.
#include "Unit1.h"

void TForm1::CreateSplitPage() {}
void TForm1::FormCreate() {}
