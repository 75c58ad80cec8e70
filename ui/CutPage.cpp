// The cut page.
#include "Unit1.h"

void TForm1::CreateCutPage() {}
