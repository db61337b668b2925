/*
 * Tests the ui window layer through a headless backend and checks the results through a window's
 * own getters. Each test builds a WindowDesc from ControlDesc values made by C, creates a window
 * from it, and then drives it with the Input* calls. Input that posts events is read back in order
 * with AcceptPending, EventNo, Field and Keycode. Tests that open a window mostly close it at the
 * end. The backend's recorded state is shared, so the menu test resets it before and after use.
 * MakeJpeg makes in-memory JPEG data for the image tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>

#include "../src/picture.h"
#include "fixtures.h"
#include "velmora/runtime/picture.h"
#include "velmora/runtime/text.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/headless.h"
#include "velmora/ui/image.h"
#include "velmora/ui/keys.h"
#include "velmora/ui/queue_rows.h"
#include "velmora/ui/window.h"

namespace ui {
namespace {

using test::C;
using test::TextRows;

// Encodes a width by height RGB JPEG in memory with libjpeg and returns its bytes; every sample is
// 200, so the picture is one flat grey.
std::vector<uint8_t> MakeJpeg(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest has libjpeg allocate and grow the output buffer; out and size are only valid
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  // A single row buffer is reused for every scanline, since all rows are alike; its length is
  // width * 3 because input_components is 3.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 200);
  // next_scanline advances by one per jpeg_write_scanlines call, so the loop writes exactly
  // image_height rows.
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the compressor is destroyed, and the library's buffer is
  // released with free, since it was allocated with malloc.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// Frame description shared by the numbering and menu tests: a File menu with two standard items, a
// hidden separator and a hidden item with a given number, a Window menu with a given number, and a
// toolbar.
WindowDesc FrameDesc() {
  WindowDesc d;
  d.caption = "Velmora";
  d.kind = WindowKind::Frame;
  ControlDesc file = C(ControlType::Menu, "?FILEMENU", "&File");
  ControlDesc setup = C(ControlType::Item, "?PRINTSETUP", "P&rint Setup...");
  setup.std = StdAction::PrintSetup;
  ControlDesc exit = C(ControlType::Item, "?EXIT", "E&xit");
  exit.std = StdAction::Close;
  // A separator gets no control number, but it keeps its place among its siblings.
  ControlDesc rule;
  rule.separator = true;
  rule.hidden = true;
  // The fourth argument of C gives the control number; later controls without one keep counting
  // from it.
  ControlDesc hidden = C(ControlType::Item, "?BROWSEFORMSTREE", "&Prepare Forms", -12);
  hidden.hidden = true;
  file.children = {setup, C(ControlType::Item, "?FILEAPPLICATIONSETUP", "&Application Setup"), exit, rule, hidden};
  ControlDesc window = C(ControlType::Menu, "", "&Window", -13);
  ControlDesc tile = C(ControlType::Item, "?TILE", "T&ile");
  tile.std = StdAction::Tile;
  window.children = {tile};
  d.menus = {file, window};
  // Given as -22, so the unnumbered button after it becomes -23.
  ControlDesc exitButton = C(ControlType::Button, "?EXITBUTTON", "Exit", -22);
  d.toolbar = {exitButton, C(ControlType::Button, "?SETUP")};
  return d;
}

// Frame controls count down from -1 in declaration order: menus and their items first, then the
// toolbar.
TEST(UiWindowDesc, FrameNumbersMenusAndToolbarBelowZeroInDeclarationOrder) {
  auto w = Window::Create(FrameDesc());
  EXPECT_EQ(w->Number("?FILEMENU"), -1);
  // Lookup ignores case: "?printsetup" finds the item declared as "?PRINTSETUP".
  EXPECT_EQ(w->Number("?printsetup"), -2);
  EXPECT_EQ(w->Number("?FILEAPPLICATIONSETUP"), -3);
  EXPECT_EQ(w->Number("?EXIT"), -4);
  EXPECT_EQ(w->Number("?BROWSEFORMSTREE"), -12);  // given numbers are kept
  EXPECT_EQ(w->Number("?TILE"), -14);             // and counting goes on from them
  EXPECT_EQ(w->Number("?EXITBUTTON"), -22);
  EXPECT_EQ(w->Number("?SETUP"), -23);
  // An unknown name gives 0, a number no control takes.
  EXPECT_EQ(w->Number("?NOSUCH"), 0);
  // the rule has no number but keeps its place (and its hidden state)
  auto items = w->Children(-1);
  // The File menu holds five children: setup, application setup, exit, the separator at index 3
  // and the hidden item.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[3].number, 0);
  EXPECT_TRUE(items[3].hidden);
  EXPECT_EQ(w->Children(Window::kToolbar).size(), 2u);
  // A control declared hidden reports Hide as 1 from creation on.
  EXPECT_EQ(w->GetLong(-12, Prop::Hide), 1);
}

// In an ordinary window numbers count up from 1: menus, then the toolbar, then the controls, each
// container before its children. Here the sheet is 4, its tab 5, the prompt 6 and the entry 7.
TEST(UiWindowDesc, WindowNumbersEverythingFromOneMenusFirst) {
  WindowDesc d;
  d.caption = "Form Editor";
  ControlDesc file = C(ControlType::Menu, "?FILE", "&File");
  file.children = {C(ControlType::Item, "?FILEPRINT", "&Print...")};
  d.menus = {file};
  d.toolbar = {C(ControlType::Button, "?LOOKUPFILE", "...")};
  ControlDesc sheet = C(ControlType::Sheet, "?CURRENTTAB");
  ControlDesc tab = C(ControlType::Tab, "", "&1) General");
  tab.children = {C(ControlType::Prompt, "?PROMPT", "ID:"), C(ControlType::Entry, "?FOR:ID")};
  sheet.children = {tab};
  d.controls = {sheet, C(ControlType::Button, "?OK", "&OK")};
  auto w = Window::Create(d);
  EXPECT_EQ(w->Number("?FILE"), 1);
  EXPECT_EQ(w->Number("?FILEPRINT"), 2);
  EXPECT_EQ(w->Number("?LOOKUPFILE"), 3);
  EXPECT_EQ(w->Number("?CURRENTTAB"), 4);
  EXPECT_EQ(w->Number("?FOR:ID"), 7);
  EXPECT_EQ(w->Number("?OK"), 8);
  // The entry's parent is the tab (5), not the sheet.
  EXPECT_EQ(w->GetLong(7, Prop::Parent), 5);
  // Control 0 is the window; LowestControl and HighestControl span 1 to 8.
  EXPECT_EQ(w->GetLong(0, Prop::LowestControl), 1);
  EXPECT_EQ(w->GetLong(0, Prop::HighestControl), 8);
  EXPECT_EQ(w->Get(6, Prop::ScreenText), "ID:");
  // A sheet starts with its first tab selected.
  EXPECT_EQ(w->GetLong(4, Prop::Selected), 1);
}

// Sheet 1 holds tabs 2, 3 and 4; only the children of the selected tab are shown, and a control
// that is not shown takes no typing.
TEST(UiSheets, OnlyTheSelectedTabShowsItsControls) {
  WindowDesc d;
  ControlDesc sheet = C(ControlType::Sheet, "?CURRENTTAB");
  ControlDesc general = C(ControlType::Tab, "", "&1) General");
  general.children = {C(ControlType::Entry, "?FOR:ID")};
  ControlDesc info = C(ControlType::Tab, "", "&2) PDF Info");
  info.children = {C(ControlType::Entry, "?FOR:TITLE")};
  // This third tab is hidden, so InputTab below refuses to select it.
  ControlDesc data = C(ControlType::Tab, "", "3) Data Info");
  data.hidden = true;
  sheet.children = {general, info, data};
  d.controls = {sheet};
  auto w = Window::Create(d);
  w->Open();
  int id = w->Number("?FOR:ID"), title = w->Number("?FOR:TITLE");
  EXPECT_TRUE(w->IsShown(id));
  EXPECT_FALSE(w->IsShown(title));
  EXPECT_FALSE(w->InputType(title, "x"));
  EXPECT_FALSE(w->InputTab(1, 3));  // a hidden tab cannot be chosen
  EXPECT_TRUE(w->InputTab(1, 2));
  // Selected counts tabs from 1 within the sheet, so selecting the second tab gives 2.
  EXPECT_EQ(w->GetLong(1, Prop::Selected), 2);
  EXPECT_TRUE(w->IsShown(title));
  EXPECT_FALSE(w->IsShown(id));
  EXPECT_TRUE(w->InputType(title, "x"));
  w->Close();
}

// Properties given as strings in ControlDesc::props are parsed at creation, and each control gets
// its alert keys from its own alerts list.
TEST(UiWindowDesc, FurtherPropertiesAndAlertKeysComeWithTheDescription) {
  WindowDesc d;
  ControlDesc spin = C(ControlType::Spin, "?ITP:ZOOMVALUE");
  spin.props = {{Prop::RangeLow, "25"}, {Prop::RangeHigh, "400"}, {Prop::Step, "20"}};
  ControlDesc tree = C(ControlType::List, "?RELTREE");
  // The format string is parsed into two columns; FontName is stored as given.
  tree.props = {{Prop::Format, "316LIT@s79@28RIT@n-7@"}, {Prop::FontName, "Tahoma"}};
  tree.alerts = {key::Ctrl | key::Right, key::Ctrl | key::Left, key::MouseLeft2};
  d.controls = {spin, tree};
  auto w = Window::Create(d);
  EXPECT_EQ(w->GetLong(1, Prop::RangeHigh), 400);
  EXPECT_EQ(w->GetLong(1, Prop::Step), 20);
  ASSERT_NE(w->Format(2), nullptr);
  EXPECT_EQ(w->Format(2)->columns.size(), 2u);
  EXPECT_EQ(w->Get(2, Prop::FontName), "Tahoma");
  EXPECT_TRUE(w->IsAlerted(2, key::Ctrl | key::Right));
  EXPECT_TRUE(w->IsAlerted(2, key::MouseLeft2));
  // Alerts belong to a control: the spin (1) has no alerts of its own.
  EXPECT_FALSE(w->IsAlerted(1, key::MouseLeft2));
}

// Positions are kept in dialog units and shown in pixels at 1.5 across and 1.625 down per unit,
// rounded. Width 207 gives 310.5, so 311; height 222 gives 360.75, so 361.
TEST(UiProperties, DialogUnitsAndPixels) {
  WindowDesc d;
  d.width = 429;
  d.height = 257;
  ControlDesc tree = C(ControlType::List, "?RELTREE");
  tree.x = 6, tree.y = 6, tree.width = 207, tree.height = 222;
  d.controls = {tree};
  auto w = Window::Create(d);
  // MS Sans Serif 8 at 96 dpi: 1.5 pixels across and 1.625 down per unit
  EXPECT_EQ(w->PixelPosition(1).width, 311);
  EXPECT_EQ(w->PixelPosition(1).height, 361);
  EXPECT_EQ(w->GetLong(1, Prop::Width), 207);
  // Once Pixels is set on the window, GetLong reports pixels: x 6 gives 9, and the window's width
  // 429 gives 643.5, so 644.
  w->Set(0, Prop::Pixels, 1);
  EXPECT_EQ(w->GetLong(1, Prop::X), 9);
  EXPECT_EQ(w->GetLong(0, Prop::Width), 644);
  // in pixels, negative sizes are kept as given (a band dragged up or left)
  w->SetPosition(1, 300, 40, -80, -12);
  EXPECT_EQ(w->Position(1).width, -80);
  EXPECT_EQ(w->Position(1).height, -12);
  // Width 100 is set in units; read back in pixels it is 100 * 1.5 = 150.
  w->Set(0, Prop::Pixels, 0);
  w->Set(1, Prop::Width, 100);
  w->Set(0, Prop::Pixels, 1);
  EXPECT_EQ(w->GetLong(1, Prop::Width), 150);
  EXPECT_EQ(ScreenDpiX(), 96);
  EXPECT_EQ(ScreenDpiY(), 96);
}

// Type is read only, MaxLength comes from the picture, the font is the window's, and any control
// number that does not exist reads as empty and ignores writes.
TEST(UiProperties, CommonPropertiesAndReadOnlyOnes) {
  WindowDesc d;
  ControlDesc e = C(ControlType::Entry, "?FOR:FORMNAME");
  e.picture = "@s79";
  d.controls = {e, C(ControlType::String, "?STRING1", "www.example.org")};
  auto w = Window::Create(d);
  EXPECT_EQ(w->GetLong(1, Prop::Type), 8);
  // The picture "@s79" gives a maximum length of 79.
  EXPECT_EQ(w->GetLong(1, Prop::MaxLength), 79);
  EXPECT_EQ(w->Get(1, Prop::FontName), "MS Sans Serif");  // the window's font
  EXPECT_EQ(w->GetLong(1, Prop::Color), -1);
  w->Set(1, Prop::Type, 17);  // read only
  EXPECT_EQ(w->GetLong(1, Prop::Type), 8);
  w->Set(2, Prop::Text, "Email us: x@example.org");
  EXPECT_EQ(w->Get(2, Prop::ScreenText), "Email us: x@example.org");
  w->Set(2, Prop::FontStyle, style::Regular | style::Underline);
  EXPECT_EQ(w->GetLong(2, Prop::FontStyle), 0x2190);
  // The last argument selects a status bar zone, here zone 2, and reading back uses the same
  // index.
  w->Set(0, Prop::StatusText, "Zoom: 100%", 2);
  EXPECT_EQ(w->Get(0, Prop::StatusText, 2), "Zoom: 100%");
  w->Set(0, Prop::XOrigin, 25);
  EXPECT_EQ(w->GetLong(0, Prop::XOrigin), 25);
  // Get on control 99, which does not exist, gives an empty string, and the Set below neither
  // stores the text nor creates the control.
  EXPECT_EQ(w->Get(99, Prop::Text), "");  // unknown control
  w->Set(99, Prop::Text, "ignored");
  EXPECT_FALSE(w->Exists(99));
}

// Controls bound to variables show them at Display and write them back only when input is
// accepted. Controls are 1 entry, 2 check, 3 option, and 4 and 5 its radios.
TEST(UiUseVariables, DisplayAndUpdateThroughTheBoundBuffer) {
  WindowDesc d;
  ControlDesc name = C(ControlType::Entry, "?NAME");
  name.picture = "@s5";
  ControlDesc option = C(ControlType::Option, "?ALIGN");
  option.children = {C(ControlType::Radio, "", "&Left"), C(ControlType::Radio, "", "&Center")};
  d.controls = {name, C(ControlType::Check, "?ISPDF", "Based in the PDF file"), option};
  auto w = Window::Create(d);
  w->Open();
  // String<8> pads to eight characters, so "abcdefg" is held as "abcdefg ".
  rt::String<8> text("abcdefg");
  rt::Byte flag = 1;
  rt::CString<10> align("Center");
  w->Bind(1, UseVar::Of(text));
  w->Bind(2, UseVar::Of(flag));
  w->Bind(3, UseVar::Of(align));
  w->Display();
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "abcde");
  EXPECT_EQ(w->GetLong(2, Prop::Checked), 1);
  // The option's variable "Center" checks the radio whose text is "&Center" (5), and the other
  // radio (4) is unchecked.
  EXPECT_EQ(w->GetLong(5, Prop::Checked), 1);
  EXPECT_EQ(w->GetLong(4, Prop::Checked), 0);

  // typing is clipped to the picture; accepting writes the variable
  EXPECT_TRUE(w->InputType(1, "Hello world"));
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "Hello");
  // Typing alone does not write the variable; the value stays as it was until InputAccept.
  EXPECT_EQ(text.Value(), "abcdefg ");
  EXPECT_TRUE(w->InputAccept(1));
  // Accepting writes "Hello", padded to the String<8> length.
  EXPECT_EQ(text.Value(), "Hello   ");
  // a click toggles the check and writes its false value
  EXPECT_TRUE(w->InputAccept(2));
  EXPECT_EQ(flag, 0);
  // a radio sets its option's variable
  EXPECT_TRUE(w->InputAccept(4));
  EXPECT_EQ(align.Value(), "Left");
  EXPECT_EQ(w->GetLong(5, Prop::Checked), 0);
  // true and false values of the check are its own
  w->Set(2, Prop::TrueValue, "T");
  w->Set(2, Prop::FalseValue, "F");
  rt::String<1> tf("F");
  w->Bind(2, UseVar::Of(tf));
  w->InputAccept(2);
  EXPECT_EQ(tf.Value(), "T");

  // a file name shows as the desktop writes it and goes back in the runtime's form
  rt::String<30> file("\\tmp\\out\\r\xE9sum\xE9.pdf");
  w->Bind(1, UseVar::Of(file));
  w->Set(1, Prop::Picture, "@s30");
  w->Set(1, Prop::ShowsPath, 1);
  w->Display(1);
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "/tmp/out/r\xE9sum\xE9.pdf");
  EXPECT_TRUE(w->InputType(1, "/tmp/other.pdf"));
  EXPECT_TRUE(w->InputAccept(1));
  // Typed slashes go back as backslashes; Clip drops the String<30> padding before comparing.
  EXPECT_EQ(rt::Clip(file.View()), "\\tmp\\other.pdf");

  // read-only and disabled controls take no input
  w->Set(1, Prop::ReadOnly, 1);
  // ReadOnly refuses typing, and the Disable below refuses accepting.
  EXPECT_FALSE(w->InputType(1, "x"));
  w->Disable(2);
  EXPECT_FALSE(w->InputAccept(2));
  w->Close();
}

// Run-time controls start hidden. With no number given they take the highest number plus one: 3
// here, and 10002 after 10001. A number already taken, or a parent that does not exist, gives 0.
TEST(UiRunTimeControls, CreatedHiddenWithGivenOrNextFreeNumber) {
  WindowDesc d;
  d.controls = {C(ControlType::Image, "?FORM"), C(ControlType::Button, "?OK")};
  auto w = Window::Create(d);
  int text = w->CreateControl(ControlType::Text);
  EXPECT_EQ(text, 3);
  EXPECT_EQ(w->GetLong(text, Prop::Hide), 1);
  EXPECT_EQ(w->CreateControl(ControlType::Region, 10001), 10001);
  EXPECT_EQ(w->CreateControl(ControlType::Region, 10001), 0);  // taken
  EXPECT_EQ(w->CreateControl(ControlType::Line), 10002);
  // The third argument is the parent; 555 is no control, so creation fails.
  EXPECT_EQ(w->CreateControl(ControlType::Entry, 0, 555), 0);  // no such parent
  // destroying a container destroys what it holds
  int group = w->CreateControl(ControlType::Group, 50);
  int inner = w->CreateControl(ControlType::Entry, 51, group);
  EXPECT_EQ(w->GetLong(inner, Prop::Parent), 50);
  w->Destroy(group);
  EXPECT_FALSE(w->Exists(50));
  EXPECT_FALSE(w->Exists(51));
  w->Destroy(777);  // unknown: nothing happens
  // Destroying the highest control does not lower HighestControl, which stays 10002.
  w->Destroy(10001);
  EXPECT_FALSE(w->Exists(10001));
  EXPECT_EQ(w->GetLong(0, Prop::HighestControl), 10002);
}

// A text picture shows the text cut to its length without trailing blanks,
// whatever the text: the same as the general picture formatting gives.
TEST(UiLists, TextPicturesShowWhatTheGeneralFormattingShows) {
  // Well-formed and malformed pictures are crossed with plain, padded, blank and non-ASCII values,
  // so 19 * 10 = 190 cases are compared.
  const char* pictures[] = {"@s5@", "@S3@", "@s1@", "@s0@",  "@s12@", "@s99999@", "@s007@", " @s4@", "@s4",
                            "@s4x@", "@s@", "@n-7@", "@s123456@", "s79", "S3", "s0", "s", "s4@", "@@s4@"};
  const char* values[] = {"", "abc", "abc      ", "  lead", "exactly5", "cut here  x ", "12.50", "-3",
                          "\xe9t\xe9 1252", "     "};
  for (const char* picture : pictures)
    for (const char* value : values)
      EXPECT_EQ(detail::ShowWithPicture(value, picture), rt::Clip(rt::Format(value, picture)))
          << "picture '" << picture << "', value '" << value << "'";
}

// Each row gives text, icon and level to the first column and its fourth field to the second
// column. Cells are shaped by the column pictures: "A long form name" is cut to five characters,
// and 42 is right-aligned in seven.
TEST(UiLists, CellsIconsAndLevelsThroughTheFormat) {
  WindowDesc d;
  ControlDesc tree = C(ControlType::List, "?RELTREE");
  tree.format = "316LIT@s5@28RIT@n-7@";
  d.controls = {tree};
  auto w = Window::Create(d);
  TextRows rows;
  rows.rows = {{"Forms", "1", "0", "0", ""}, {"A long form name", "3", "-1", "42", "pos"}, {"Page 1", "2", "2", "0", "p"}};
  w->SetRows(1, &rows);
  EXPECT_EQ(w->GetLong(1, Prop::Items), 3);
  EXPECT_EQ(w->CellText(1, 2, 1), "A lon");
  EXPECT_EQ(w->CellIcon(1, 2, 1), 3);
  EXPECT_EQ(w->RowLevel(1, 2), -1);
  EXPECT_EQ(w->CellText(1, 2, 2), "     42");  // right-aligned by its picture
  // A row past the end or a column past the format reads as an empty string.
  EXPECT_EQ(w->CellText(1, 9, 1), "");
  EXPECT_EQ(w->CellText(1, 1, 3), "");
  // what a backend shows is taken at SetRows and at Display
  ASSERT_EQ(w->ShownRows(1).size(), 3u);
  EXPECT_EQ(w->ShownRows(1)[1].cells, (std::vector<std::string>{"A lon", "     42"}));
  EXPECT_EQ(w->ShownRows(1)[1].icons[0], 3);
  EXPECT_EQ(w->ShownRows(1)[1].level, -1);
  // SharedShownRows hands out the rows taken at the last SetRows or Display. Changing the source
  // afterwards changes nothing until Display takes new ones, and an earlier handout keeps its old
  // rows.
  const auto held = w->SharedShownRows(1);  // as a backend keeps them
  rows.rows.pop_back();
  EXPECT_EQ(w->ShownRows(1).size(), 3u);
  w->Display();
  EXPECT_EQ(w->ShownRows(1).size(), 2u);
  EXPECT_EQ(w->SharedShownRows(1)->size(), 2u);
  ASSERT_EQ(held->size(), 3u);  // what was taken before stays as it was
  EXPECT_EQ((*held)[1].cells, (std::vector<std::string>{"A lon", "     42"}));
  // runs of equal values and the values between them each show their own
  rows.rows = {{"Page 1", "2", "2", "", ""}, {"Page 1", "2", "2", "", ""}, {"Pages 10", "2", "2", "7", ""},
               {"Page 1", "2", "2", "7", ""}, {"Page 1", "2", "2", "", ""}};
  // Empty second fields show as "      0" in the seven-wide number picture. Repeated rows each
  // keep their own values instead of reusing their neighbour's, and CellText agrees with the shown
  // cells in every position.
  w->Display();
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : w->ShownRows(1)) cells.push_back(row.cells);
  const std::vector<std::vector<std::string>> expected = {
      {"Page", "      0"}, {"Page", "      0"}, {"Pages", "      7"}, {"Page", "      7"}, {"Page", "      0"}};
  EXPECT_EQ(cells, expected);
  for (long r = 1; r <= 5; ++r)
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(cells[static_cast<size_t>(r - 1)][static_cast<size_t>(k - 1)], w->CellText(1, r, k));
  w->Set(1, Prop::Format, "80L(2)|M~Control Type~@s20@");
  ASSERT_NE(w->Format(1), nullptr);
  EXPECT_EQ(w->Format(1)->columns[0].heading, "Control Type");
  // A format with an unclosed bracket is rejected, and Format then gives nullptr.
  w->Set(1, Prop::Format, "80L(2");
  EXPECT_EQ(w->Format(1), nullptr);
}

// Rows have levels 0, -1, 1, 2, 1. The test expects row 2 (negative level) to be a closed branch
// and row 3 (followed by a deeper row) to be an open one, while rows 4 and 5 have no box.
TEST(UiLists, RowClicksAndTreeBoxesPostTheirEvents) {
  WindowDesc d;
  ControlDesc tree = C(ControlType::List, "?RELTREE");
  tree.format = "316LIT@s79@";
  d.controls = {tree};
  auto w = Window::Create(d);
  TextRows rows;
  rows.rows = {{"Forms", "1", "0"}, {"Form A", "3", "-1"}, {"Form B", "3", "1"}, {"Page 1", "2", "2"}, {"Form C", "3", "1"}};
  w->SetRows(1, &rows);
  w->Open();
  // Opening posts OpenWindow first; it is consumed here so that the row events come next.
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::OpenWindow);

  EXPECT_TRUE(w->InputSelectRow(1, 3, key::MouseRight, 1));
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::NewSelection);
  EXPECT_EQ(w->Keycode(), key::MouseRight);
  EXPECT_EQ(w->GetLong(1, Prop::Selected), 3);
  EXPECT_EQ(w->GetLong(1, Prop::MouseDownRow), 3);
  // Only five rows exist, so selecting row 6 fails.
  EXPECT_FALSE(w->InputSelectRow(1, 6));

  // a closed branch's box selects the row first, then expands it
  EXPECT_TRUE(w->InputTreeBox(1, 2));
  EXPECT_EQ(w->GetLong(1, Prop::Selected), 2);
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::NewSelection);
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::Expanded);
  EXPECT_EQ(w->Field(), 1);
  // an open branch contracts; a leaf has no box
  EXPECT_TRUE(w->InputTreeBox(1, 3));
  // Row 3 was not selected, so its box posts NewSelection first; that event is skipped to reach
  // Contracted.
  w->AcceptPending();
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::Contracted);
  // Neither leaf posted anything, which the final AcceptPending confirms.
  EXPECT_FALSE(w->InputTreeBox(1, 5));
  EXPECT_FALSE(w->InputTreeBox(1, 4));
  EXPECT_FALSE(w->AcceptPending());
  w->Close();
}

// QueueRows maps each listed member to a field, numbered from 1 in the order given. Text fields
// keep their padding, numbers are formatted as text, and out-of-range rows or fields give an empty
// string.
TEST(UiLists, QueueRowsGiveOneFieldPerListedMember) {
  struct Row {
    rt::String<20> display;
    rt::Short icon = 0;
    rt::Long level = 0;
    rt::Real width = 0;
  };
  rt::Queue<Row> queue;
  queue->display = "Forms";
  queue->icon = 1;
  // Add appends the current record buffer, which the -> assignments fill beforehand.
  queue.Add();
  queue->display = "Page 2";
  queue->icon = 2;
  queue->level = -2;
  queue->width = 2.5;
  queue.Add();
  QueueRows<Row> rows(queue, &Row::display, &Row::icon, &Row::level, &Row::width);
  EXPECT_EQ(rows.Rows(), 2);
  // String<20> is read with its padding, twenty characters in all.
  EXPECT_EQ(rows.Field(2, 1), "Page 2              ");
  EXPECT_EQ(rows.Field(2, 3), "-2");
  EXPECT_EQ(rows.Field(2, 4), "2.5");
  EXPECT_EQ(rows.Field(3, 1), "");
  EXPECT_EQ(rows.Field(1, 5), "");

  WindowDesc d;
  ControlDesc tree = C(ControlType::List, "?RELTREE");
  tree.format = "316LIT@s79@";
  d.controls = {tree};
  auto w = Window::Create(d);
  w->SetRows(1, &rows);
  // Shown in the list, the padded text loses its trailing blanks.
  EXPECT_EQ(w->CellText(1, 2, 1), "Page 2");
  EXPECT_EQ(w->CellIcon(1, 2, 1), 2);
  EXPECT_EQ(w->RowLevel(1, 2), -2);
}

// A drop list without rows offers the FROM choices split on '|', so "TO|CC|BCC" gives three rows
// and row 4 is refused.
TEST(UiLists, DropListWithoutRowsOffersItsChoices) {
  WindowDesc d;
  ControlDesc type = C(ControlType::DropList, "?TYPE");
  type.from = "TO|CC|BCC";
  d.controls = {type};
  auto w = Window::Create(d);
  rt::CString<11> kind("TO");
  w->Bind(1, UseVar::Of(kind));
  w->Open();
  EXPECT_TRUE(w->InputSelectRow(1, 2, key::MouseLeft));
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "CC");
  EXPECT_TRUE(w->InputAccept(1));
  EXPECT_EQ(kind.Value(), "CC");
  EXPECT_FALSE(w->InputSelectRow(1, 4));
  w->Close();
}

// A step is clamped to the range. 390 + 20 = 410 is held at 400, and 30 - 20 = 10 is raised to 25;
// control 2 has no range and steps by 1.
TEST(UiSpin, ArrowsStepWithinTheRange) {
  WindowDesc d;
  ControlDesc spin = C(ControlType::Spin, "?ITP:ZOOMVALUE");
  d.controls = {spin, C(ControlType::Spin, "?FOR1:PAGENO")};
  auto w = Window::Create(d);
  rt::Short zoom = 390, page = 1;
  w->Bind(1, UseVar::Of(zoom));
  w->Bind(2, UseVar::Of(page));
  w->Set(1, Prop::RangeLow, 25);
  w->Set(1, Prop::RangeHigh, 400);
  w->Set(1, Prop::Step, 20);
  w->Open();
  w->Display();
  EXPECT_TRUE(w->InputSpin(1, +1));
  EXPECT_EQ(zoom, 400);
  EXPECT_TRUE(w->InputSpin(1, +1));
  EXPECT_EQ(zoom, 400);
  zoom = 30;
  w->Display(1);
  w->InputSpin(1, -1);
  EXPECT_EQ(zoom, 25);
  w->InputSpin(2, +1);  // no range, step 1
  EXPECT_EQ(page, 2);
  // The first pending event is skipped; the next is expected to be control 1's NewSelection.
  w->AcceptPending();
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::NewSelection);
  EXPECT_EQ(w->Field(), 1);
  w->Close();
}

// A progress bar takes its range from the description and its position from the bound counter at
// Display, and it never writes the counter back.
TEST(UiProgress, BoundCounterSetsThePositionAtDisplay) {
  WindowDesc d;
  ControlDesc bar = C(ControlType::Progress, "?PROGRESS");
  bar.props = {{Prop::RangeHigh, "7"}};
  d.controls = {C(ControlType::String, "?STRING1"), bar};
  auto w = Window::Create(d);
  EXPECT_EQ(w->GetLong(2, Prop::Type), static_cast<long>(ControlType::Progress));
  EXPECT_EQ(w->GetLong(2, Prop::RangeHigh), 7);
  rt::Long counter = 0;
  w->Bind(2, UseVar::Of(counter));
  w->Open();
  counter = 3;
  w->Display(2);
  EXPECT_EQ(w->GetLong(2, Prop::Progress), 3);
  EXPECT_EQ(w->Get(2, Prop::ScreenText), "");  // the position is not text
  counter = 7;
  w->Display();
  EXPECT_EQ(w->GetLong(2, Prop::Progress), 7);
  w->Update(2);  // a progress bar takes no input back
  EXPECT_EQ(counter, 7);
  // Neither the string nor the progress bar takes the focus, so there is no next control in order
  // and the result is 0.
  EXPECT_EQ(w->NextInOrder(1), 0);
  w->Close();
}

// A window's Handle is positive and maps back to the same window until w leaves the block;
// afterwards the handle finds nothing.
TEST(UiWindowHandles, HandleFindsTheWindowWhileItLives) {
  long handle;
  {
    auto w = Window::Create(WindowDesc{});
    handle = w->GetLong(0, Prop::Handle);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(WindowFromHandle(handle), w);
  }
  EXPECT_EQ(WindowFromHandle(handle), nullptr);
}

// The prompt takes no focus, so the focus starts on entry 2. Follows rearranges the order to 4, 2,
// 3. Moving past the last control goes back to the first, moving backwards from 2 gives 4, and
// hidden controls are skipped.
TEST(UiKeyboard, FollowsReordersAndTabWrapsAround) {
  WindowDesc d;
  d.controls = {C(ControlType::Prompt, "?P", "Page:"), C(ControlType::Entry, "?A"), C(ControlType::Entry, "?B"),
                C(ControlType::Entry, "?C")};
  auto w = Window::Create(d);
  w->Open();
  EXPECT_EQ(w->Focus(), 2);  // the first control that takes the focus
  // new order C, A, B: A follows C, B follows A
  w->Set(2, Prop::Follows, 4);
  w->Set(3, Prop::Follows, 2);
  EXPECT_EQ(w->NextInOrder(4), 2);
  EXPECT_EQ(w->NextInOrder(2), 3);
  EXPECT_EQ(w->NextInOrder(3), 4);  // the last goes back to the first
  EXPECT_EQ(w->NextInOrder(2, true), 4);
  w->Hide(3);
  EXPECT_EQ(w->NextInOrder(2), 4);
  // Tab moves the focus and the new control gets the selected event
  while (w->AcceptPending()) {}
  // Tab from 2 goes to 4, since 3 is hidden; the pending queue was drained above so that Selected
  // on 4 comes first.
  EXPECT_TRUE(w->InputKey(2, key::Tab));
  EXPECT_EQ(w->Focus(), 4);
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::Selected);
  EXPECT_EQ(w->Field(), 4);
  w->Close();
}

// Tab leaves a text control as it leaves every other; Enter breaks the
// line only in one that takes line breaks, else the field takes its text.
TEST(UiKeyboard, TextControlsTakeLineBreaksOnlyWhenMultiLine) {
  WindowDesc d;
  d.controls = {C(ControlType::Text, "?MULTI"), C(ControlType::Text, "?ONE"), C(ControlType::Entry, "?NEXT")};
  auto w = Window::Create(d);
  std::string multi, one;
  w->Bind(1, UseVar::Of(multi));
  w->Bind(2, UseVar::Of(one));
  // Text controls take line breaks by default; SingleLine turns that off for control 2 only.
  w->Set(2, Prop::SingleLine, 1L);
  w->Open();
  while (w->AcceptPending()) {}
  ASSERT_TRUE(w->InputType(1, "first"));
  // In the multi-line control, Enter adds "\n" to the text and does not leave.
  EXPECT_TRUE(w->InputKey(1, key::Enter));
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "first\n");
  EXPECT_TRUE(w->InputKey(1, key::Tab));
  EXPECT_EQ(w->Focus(), 2);
  EXPECT_EQ(w->Get(1, Prop::ScreenText), "first\n");
  EXPECT_TRUE(w->InputKey(2, key::Tab | key::Shift));
  EXPECT_EQ(w->Focus(), 1);
  while (w->AcceptPending()) {}
  // typed line breaks and tabs are blanks where none is taken
  ASSERT_TRUE(w->InputType(2, "a\tb\r\nc\nd"));
  // In single-line text, "\r\n" becomes one blank and tab and lone "\n" each become one blank, so
  // "a\tb\r\nc\nd" shows as "a b c d".
  EXPECT_EQ(w->Get(2, Prop::ScreenText), "a b c d");
  EXPECT_TRUE(w->InputKey(2, key::Enter));
  EXPECT_EQ(w->Get(2, Prop::ScreenText), "a b c d");
  EXPECT_EQ(one, "a b c d");  // Enter took the text, as in an entry
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::Accepted);
  EXPECT_EQ(w->Field(), 2);
  // A lone "\r" is one blank each, so "x\r\ry\t" becomes "x", two blanks, "y", and one blank.
  EXPECT_EQ(SingleLineText("x\r\ry\t"), "x  y ");
  w->Close();
}

// An alerted key posts PreAlertKey and then AlertKey, and Keycode holds the key. Keys alerted on
// the window (0) also fire from its controls; after Unalert the key is no longer taken.
TEST(UiKeyboard, AlertedKeysPostPreAlertAndAlert) {
  WindowDesc d;
  d.controls = {C(ControlType::Text, "?FIELD")};
  auto w = Window::Create(d);
  w->Open();
  w->AcceptPending();
  w->Alert(1, key::MouseRight);
  w->Alert(1, key::MouseLeft2);
  w->Alert(0, key::Esc);
  // The last argument indexes the control's alert list from 1; MouseRight was added first.
  EXPECT_EQ(w->GetLong(1, Prop::Alert, 1), key::MouseRight);
  EXPECT_TRUE(w->InputKey(1, key::MouseRight));
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::PreAlertKey);
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::AlertKey);
  EXPECT_EQ(w->Keycode(), key::MouseRight);
  // SetKeycode(0) clears the key, so the later Keycode check can only pass if the Esc alert set it
  // again.
  w->SetKeycode(0);
  EXPECT_EQ(w->Keycode(), 0);
  EXPECT_TRUE(w->InputKey(1, key::Esc));  // alerted on the window
  w->AcceptPending();
  w->AcceptPending();
  EXPECT_EQ(w->Keycode(), key::Esc);
  w->Unalert(1, key::MouseRight);
  EXPECT_FALSE(w->IsAlerted(1, key::MouseRight));
  EXPECT_TRUE(w->IsAlerted(1, key::MouseLeft2));
  EXPECT_FALSE(w->InputKey(1, key::MouseRight));
  w->Close();
}

// The headless backend records arrangements and asked dialogs across windows, so it is reset
// before and after this test.
TEST(UiMenus, StandardActionsAndHiddenItems) {
  Headless().Reset();
  auto w = Window::Create(FrameDesc());
  w->Open();
  w->AcceptPending();
  // Hidden item -12 and menu -1 are refused; plain item -3 posts Accepted with its own number.
  EXPECT_FALSE(w->InputAccept(-12));  // hidden items cannot be chosen
  EXPECT_FALSE(w->InputAccept(-1));   // a menu itself is not accepted
  EXPECT_TRUE(w->InputAccept(-3));
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::Accepted);
  EXPECT_EQ(w->Field(), -3);
  // standard items run their action and post no accepted event
  EXPECT_TRUE(w->InputAccept(-14));
  EXPECT_EQ(Headless().Arrangements(), std::vector<StdAction>{StdAction::Tile});
  EXPECT_TRUE(w->InputAccept(-2));
  ASSERT_EQ(Headless().AskedDialogs().size(), 1u);
  EXPECT_EQ(Headless().AskedDialogs()[0].kind, HeadlessBackend::Asked::Printer);
  // Tile and Print Setup ran without posting anything, so the queue is empty.
  EXPECT_FALSE(w->AcceptPending());
  EXPECT_TRUE(w->InputAccept(-4));  // Exit: the frame's close event
  ASSERT_TRUE(w->AcceptPending());
  EXPECT_EQ(w->EventNo(), ev::CloseWindow);
  // After CloseWindow the window closes, and Accept reports false instead of waiting.
  EXPECT_FALSE(w->Accept());
  EXPECT_FALSE(w->IsOpen());
  Headless().Reset();
}

// Cut and Paste on the frame act on the focused control of the newest MDI child. The child runs
// its accept loop on a runtime thread, and the test waits until it is open before typing.
TEST(UiMenus, ClipboardItemsOfTheFrameActOnTheNewestChild) {
  WindowDesc fd;
  fd.kind = WindowKind::Frame;
  ControlDesc edit = C(ControlType::Menu, "?EDITMENU", "&Edit");
  ControlDesc cut = C(ControlType::Item, "?CUT", "Cu&t", -6);
  cut.std = StdAction::Cut;
  ControlDesc paste = C(ControlType::Item, "?PASTE", "&Paste", -8);
  paste.std = StdAction::Paste;
  edit.children = {cut, paste};
  fd.menus = {edit};
  auto frame = Window::Create(fd);
  WindowDesc cd;
  cd.kind = WindowKind::MdiChild;
  cd.controls = {C(ControlType::Entry, "?A"), C(ControlType::Entry, "?B")};
  auto child = Window::Create(cd);
  frame->Open();
  // the child runs on a thread of its own, as the frame's children do
  rt::Start(
      [&](std::vector<std::string>) {
        child->Open();
        while (child->Accept()) {}
      },
      25000);
  // WaitUntil guards against typing into the child before its thread has opened it.
  ASSERT_TRUE(WaitUntil([&] { return child->IsOpen(); }));
  child->InputType(1, "Invoice");
  // Cut moves the whole text of entry 1 to the clipboard and leaves the entry empty.
  EXPECT_TRUE(frame->InputAccept(-6));
  EXPECT_EQ(child->Get(1, Prop::ScreenText), "");
  EXPECT_EQ(Headless().ClipboardText(), "Invoice");
  child->InputFocus(2);
  child->InputType(2, "New ");
  // Paste appends "Invoice" after the typed "New ".
  EXPECT_TRUE(frame->InputAccept(-8));
  EXPECT_EQ(child->Get(2, Prop::ScreenText), "New Invoice");
  // Once the entry is read only, paste leaves its text as it was.
  child->Set(2, Prop::ReadOnly, 1);
  frame->InputAccept(-8);
  EXPECT_EQ(child->Get(2, Prop::ScreenText), "New Invoice");
  frame->Close();  // asks the child to close
  // Closing the frame ends the child's Accept loop, and WaitForThreads waits for that thread
  // before the test ends.
  rt::WaitForThreads();
}

// SetImage reads the natural size from JPEG bytes. With Pixels on, a 40-unit width shows as 40 *
// 1.5 = 60. NoWidth and NoHeight make the control take the natural 60 by 80.
TEST(UiImages, JpegBytesGiveTheNaturalSize) {
  WindowDesc d;
  ControlDesc image = C(ControlType::Image, "?IMAGE");
  image.width = 40, image.height = 40;
  d.controls = {image};
  auto w = Window::Create(d);
  w->Set(0, Prop::Pixels, 1);
  w->SetImage(1, MakeJpeg(60, 80));
  EXPECT_EQ(w->GetLong(1, Prop::ImageWidth), 60);
  EXPECT_EQ(w->GetLong(1, Prop::ImageHeight), 80);
  EXPECT_EQ(w->GetLong(1, Prop::Width), 60);  // 40 units
  w->Set(1, Prop::NoWidth, 1);
  w->Set(1, Prop::NoHeight, 1);
  EXPECT_EQ(w->GetLong(1, Prop::Width), 60);
  EXPECT_EQ(w->GetLong(1, Prop::Height), 80);
  // A decoded picture holds 3 bytes per pixel, 60 * 80 * 3 = 14400 in all.
  auto picture = DecodeJpeg(w->Image(1));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->rgb.size(), 60u * 80u * 3u);

  // damaged or unknown bytes give no size and no crash
  std::vector<uint8_t> broken = MakeJpeg(10, 10);
  // Cut to a third of its length, the data fails to decode.
  broken.resize(broken.size() / 3);
  EXPECT_FALSE(DecodeJpeg(broken));
  std::vector<uint8_t> header = MakeJpeg(10, 10);
  // Only the first 20 bytes remain, so there is no size to read and ImageWidth is 0.
  header.resize(20);
  w->SetImage(1, header);
  EXPECT_EQ(w->GetLong(1, Prop::ImageWidth), 0);
  // Four bytes that are not JPEG data also give width 0.
  w->SetImage(1, {'G', 'I', 'F', '8'});
  EXPECT_EQ(w->GetLong(1, Prop::ImageWidth), 0);
}

// FindResource matches by file name only and ignores case: a leading '~' and any folder part are
// dropped. Setting Text on an image control loads the file it finds, or clears the image when none
// is found.
TEST(UiImages, PictureFilesAreFoundByNameInResourceFolders) {
  auto folder = std::filesystem::temp_directory_path() / "velmora-ui-resources";
  std::filesystem::create_directories(folder);
  auto bytes = MakeJpeg(12, 7);
  // The file is saved with a mixed-case name so that the lookups below must ignore case.
  std::ofstream(folder / "Lblue069.JPG", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
  AddResourceFolder(folder.string());
  EXPECT_EQ(FindResource("~lblue069.jpg"), (folder / "Lblue069.JPG").string());
  EXPECT_EQ(FindResource("~C:\\pictures\\lblue069.jpg"), (folder / "Lblue069.JPG").string());
  EXPECT_EQ(FindResource("missing.ico"), "");
  WindowDesc d;
  d.controls = {C(ControlType::Image, "?FORM")};
  auto w = Window::Create(d);
  w->Set(1, Prop::Text, "lblue069.jpg");
  EXPECT_EQ(w->GetLong(1, Prop::ImageWidth), 12);
  EXPECT_EQ(w->Image(1).size(), bytes.size());
  w->Set(1, Prop::Text, "missing.jpg");
  EXPECT_TRUE(w->Image(1).empty());
  // The temporary folder is removed so that later runs start without it.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ui
