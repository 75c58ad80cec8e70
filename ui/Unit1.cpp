// The main window's frame: tabs, pages, the stay-on-top box, the About page.
#include "Unit1.h"

TForm1::TForm1(FileChooser& chooser, QWidget* parent) : QWidget(parent), OpenDialog1(chooser)
{
    CreateFrame();
    CreateSplitPage();
    CreateCutPage();
    CreateJoinPage();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateFrame()
{
    Panel1 = new QWidget(this);
    Panel2 = new QWidget(this);
    Panel3 = new QWidget(this);
    Panel4 = new QWidget(this);
}

void TForm1::TabControl1Change() {}
void TForm1::CheckBox4Click() {}
