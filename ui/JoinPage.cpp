// The join page.
#include "Unit1.h"

void TForm1::CreateJoinPage() {}
