// The editor's pages: the field controls built from PageControls, the page
// picture sized and placed, page switching, zoom and the font lists.
#include <algorithm>

#include "editor_internal.h"
#include "velmora/apppdf/screen.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/numbers.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/fonts.h"
#include "velmora/ui/keys.h"

namespace editor {

using apppdf::TruncPixels;
using data::FileId;
using ui::ControlType;
using ui::Prop;

namespace {

// Looked up with MemoIndex wherever it is used; a negative index means the page file has no such
// memo, and then no picture is read or emptied.
constexpr const char* kPageImage = "FOR1:PAGEIMAGE";
// Pages whose pictures are decoded ahead, in the direction of paging.
constexpr int kPagesAhead = 2;

// Any nonzero byte counts as set, so a stored 1 and a stored 255 give the same style; the four
// bits are ORed, so the order of the tests does not matter.
int FontStyle(Byte bold, Byte italic, Byte underline, Byte strike) {
  int style = bold ? ui::style::Bold : 0;
  if (italic) style |= ui::style::Italic;
  if (underline) style |= ui::style::Underline;
  if (strike) style |= ui::style::Strikeout;
  return style;
}

// The choices of a choice field: its option values joined by "|", at most
// 1023 characters, an empty value counting as one blank.
std::string Choices(data::Dictionary& d, Long form, Short field) {
  // Example: option values "A", "" and "B" give "A| |B|", and then "A| |B " once the last
  // separator is turned into a blank.
  std::string joined;
  for (const std::string& value : OptionValues(d, form, field)) joined += (value.empty() ? std::string(" ") : value) + "|";
  // Without option values nothing was joined, and back() on an empty string is not allowed: the
  // test keeps that case out.
  if (!joined.empty() && joined.back() == '|') joined.back() = ' ';
  return rt::Clip(First(joined, 1023));
}

// The font list's choices: the faces, each of at most 31 characters.
void ShowScreenFonts(ui::Window& w, const std::vector<std::string>& faces) {
  // The first face gets no leading separator, so {"Arial", "Courier New"} gives "Arial|Courier
  // New".
  std::string from;
  for (const std::string& face : faces) from += (from.empty() ? "" : "|") + First(face, 31);
  w.Set(kFaceName, Prop::From, from);
}

// A smaller page keeps the window's origin within its new scroll range.
void KeepOriginInRange(ui::Window& w) {
  // Writing each origin back as it is makes the window apply it again against the scroll range the
  // resized page now gives it.
  w.Set(0, Prop::XOrigin, w.GetLong(0, Prop::XOrigin));
  w.Set(0, Prop::YOrigin, w.GetLong(0, Prop::YOrigin));
}

}  // namespace

// Returns the highest page number stored for the form, but never less than totalPages or 1.
// Example: totalPages 0 with stored pages 1 to 3 gives 3; stored pages below totalPages never
// lower the result.
long LastPageNumber(data::Dictionary& d, Long form, long totalPages) {
  cl::FileManager* pages = d.Access(FileId::FormPages);
  // The snapshot lets FormPages go back to the caller's record and position once the scan has
  // moved it.
  const cl::FileManager::Snapshot saved = pages->Snap();
  long last = std::max<long>(1, totalPages);
  // The buffer is cleared and only the form is set, so the key starts at the form's first page;
  // the loop stops at the first record of another form.
  d.File(FileId::FormPages).ClearRecord();
  d.FOR1.FORMID = form;
  pages->SetKeyFromRecord(pages->KeyNumber("FOR1:FormID_Key"));
  while (pages->TryNext() == cl::kBenign && d.FOR1.FORMID == form) last = std::max<long>(last, d.FOR1.PAGENO);
  pages->Restore(saved);
  return last;
}

// Returns the field's values in the order of FIE:Number_Key, or an empty list when the form has
// none for that field; FieldValues is put back as the caller left it.
std::vector<std::string> OptionValues(data::Dictionary& d, Long form, Short field) {
  cl::FileManager* values = d.Access(FileId::FieldValues);
  const cl::FileManager::Snapshot saved = values->Snap();
  d.File(FileId::FieldValues).ClearRecord();
  d.FIE.FORMID = form;
  d.FIE.CONTROLID = field;
  std::vector<std::string> out;
  values->SetKeyFromRecord(values->KeyNumber("FIE:Number_Key"));
  while (values->TryNext() == cl::kBenign && d.FIE.FORMID == form && d.FIE.CONTROLID == field)
    out.emplace_back(d.FIE.CONTROLVALUE.View());
  values->Restore(saved);
  return out;
}

// Stored page pixels scaled by the zoom and moved by the page picture's origin in the window.
Rect FormEditor::ScreenRectOf(const FormControl& e) const {
  return ToScreen({e.CTLX, e.CTLY, e.CTLW, e.CTLH}, ZoomFactor, PageLeft, PageTop);
}

// The font size follows the zoom and is truncated: a size of 10 at zoom 1.5 shows as 15. The two
// check lines are the diagonals of the same rectangle; the second runs from the top right corner
// with a negative width.
void FormEditor::PlaceControl(const FormControl& e) {
  const Rect r = ScreenRectOf(e);
  Win().SetPosition(e.CTLNO, r.x, r.y, r.width, r.height);
  Win().Set(e.CTLNO, Prop::FontSize, static_cast<long>(TruncPixels(e.FONTSIZE * ZoomFactor)));
  if (e.LINE_FEQ1) Win().SetPosition(e.LINE_FEQ1, r.x, r.y, r.width, r.height);
  if (e.LINE_FEQ2) Win().SetPosition(e.LINE_FEQ2, r.x + r.width, r.y, -r.width, r.height);
}

// Each call makes two new line controls. Any old ones are removed first, or they would stay in the
// window with no entry pointing at them. The new lines are unhidden only when the field itself is
// shown, so a check on another page waits for ShowPageControls.
void FormEditor::DrawCheck(FormControl& e) {
  const Rect r = ScreenRectOf(e);
  const bool shown = Win().IsShown(e.CTLNO);
  auto line = [&](long x, long y, long width, long height) {
    const int n = Win().CreateControl(ControlType::Line);
    Win().Set(n, Prop::LineWidth, 2L);
    Win().Set(n, Prop::Scroll, 1L);
    Win().SetPosition(n, x, y, width, height);
    if (shown) Win().Unhide(n);
    return static_cast<Short>(n);
  };
  // RemoveCheck also clears CHECKED; it is set again below.
  if (e.LINE_FEQ1 || e.LINE_FEQ2) RemoveCheck(e);
  e.LINE_FEQ1 = line(r.x, r.y, r.width, r.height);
  e.LINE_FEQ2 = line(r.x + r.width, r.y, -r.width, r.height);
  e.CHECKED = 1;
}

// The line ids are zeroed because PlaceControl, DrawCheck and the hide and show loops test them
// before they touch a line.
void FormEditor::RemoveCheck(FormControl& e) {
  if (e.LINE_FEQ1) Win().Destroy(e.LINE_FEQ1);
  if (e.LINE_FEQ2) Win().Destroy(e.LINE_FEQ2);
  e.LINE_FEQ1 = 0;
  e.LINE_FEQ2 = 0;
  e.CHECKED = 0;
}

namespace {

// Page pixels stored at another screen resolution than this session's
// (dpiX x dpiY) become this session's, from the field's rectangle in
// points: the field shows where the PDF has it. `box` is the field's page;
// nothing is done without one.
void AtScreenResolution(FormControl& e, const data::PageControlsRecord& pag, const PageBoxes::Box* box, Long dpiX,
                        Long dpiY) {
  // Points are turned into distances from the page's top left corner: the PDF's y grows upward, so
  // with a page height of 792, a PDFY of 700 and no offset the field is 92 points from the top.
  if (!box) return;
  // a field placed in the editor and stored without a rectangle has only its pixels
  if (pag.FILEDWASCREATEDATRUNTIME && !pag.IMPORTEDFIELD && pag.PDFWIDTH == 0 && pag.PDFHEIGHT == 0) return;
  const double fromLeft = pag.PDFX - box->xOffset, fromTop = box->height - pag.PDFY + box->yOffset;
  // When PixelsAt accepts the stored pixels at this session's resolution on both axes, they are
  // kept as they are.
  if (PixelsAt(fromLeft, pag.PDFWIDTH, e.CTLX, e.CTLW, dpiX) && PixelsAt(fromTop, pag.PDFHEIGHT, e.CTLY, e.CTLH, dpiY))
    return;
  // pixels moved without their rectangle (stored so by earlier versions) stay as they are
  if (!PixelsAtSomeResolution(fromLeft, pag.PDFWIDTH, e.CTLX, e.CTLW) ||
      !PixelsAtSomeResolution(fromTop, pag.PDFHEIGHT, e.CTLY, e.CTLH))
    return;
  // Otherwise the pixels are computed again from the rectangle in points at this session's
  // resolution.
  const apppdf::PixelRect px =
      apppdf::PagePixelsOf(pag.PDFX, pag.PDFY, pag.PDFWIDTH, pag.PDFHEIGHT, box->height, box->xOffset, box->yOffset,
                           {static_cast<int>(dpiX), static_cast<int>(dpiY)});
  e.CTLX = px.x;
  e.CTLY = px.y;
  e.CTLW = px.width;
  e.CTLH = px.height;
}

}  // namespace

// Nothing is built in mode "3", where ShowPage also hides the page picture. Controls are made in
// the order of PAG:TabOrder_Key, and hidden records are skipped.
void FormEditor::BuildPageControls() {
  if (Mode == "3") return;
  data::Dictionary& d = data::ThisThread();
  cl::FileManager* controls = d.Access(FileId::PageControls);
  d.File(FileId::PageControls).ClearRecord();
  d.PAG.FORMID = FormId;
  // Paired with UnlockPaint at the end; nothing in the loop returns early, only continue, so the
  // pairing holds.
  Win().LockPaint();
  // One PageBoxes object for the whole loop, so each page's box is looked up once.
  PageBoxes boxes(FormId);
  controls->SetKeyFromRecord(controls->KeyNumber("PAG:TabOrder_Key"));
  while (controls->TryNext() == cl::kBenign && d.PAG.FORMID == FormId) {
    // The body reads this copy, since the TryNext at the loop's head refills d.PAG.
    const data::PageControlsRecord pag = d.PAG;
    if (pag.HIDDEN) continue;
    // The entry is filled in the buffer, and Add at the end of the loop puts it in the queue;
    // every field must be set before that.
    Queue.ClearBuffer();
    FormControl& e = Queue.Buffer();
    const int n = Win().CreateControl(static_cast<ControlType>(pag.CONTROLTYPE));
    e.CTLNO = n;
    e.VALUE = std::make_shared<ValueBuffer>();
    Win().Bind(n, ui::UseVar::Buffer(e.VALUE->text.data(), e.VALUE->text.size()));
    e.CTLID = pag.CONTROLUNIQUEID;
    e.CTLTYPE = pag.CONTROLTYPE;
    e.FORMPAGE = pag.PAGENO;
    e.TABORDER = pag.CONTROLTABORDER;
    // Kept apart from the record so that a check control can be forced to not flat.
    Byte flat = pag.CONTROLFLAT;
    switch (pag.CONTROLTYPE) {
      case kEntry:
        Win().Set(n, Prop::Picture, pag.CONTROLPICTURE.View());
        Win().Set(n, Prop::Immediate, 1L);
        // A length of 0 or less sets no limit.
        if (pag.PDFFIELDLENGTH > 0) Win().Set(n, Prop::MaxLength, static_cast<long>(pag.PDFFIELDLENGTH));
        break;
      case kCheck:
        // WritePdfFields turns a stored "T" into "Yes" when the field has a "Yes" value record.
        Win().Set(n, Prop::TrueValue, "T");
        Win().Set(n, Prop::FalseValue, "F");
        flat = 0;
        break;
      default: break;
    }
    if (pag.CONTROLTYPE == kChoice)
      Win().Set(n, Prop::From, Choices(d, FormId, pag.PDFFIELDNUMBER));
    else
      e.PICTURE = pag.CONTROLPICTURE.View();
    e.CHECKED = 0;
    e.CTLX = pag.CONTROLX;
    e.CTLY = pag.CONTROLY;
    e.CTLW = pag.CONTROLWIDTH;
    e.CTLH = pag.CONTROLHEIGHT;
    // This may replace the stored pixels, so it runs before PlaceControl uses them.
    AtScreenResolution(e, pag, boxes.Of(pag.PAGENO), LogPixelsX, LogPixelsY);
    e.FONTSIZE = pag.CONTROLFONTHEIGHT;
    Win().Set(n, Prop::Scroll, 1L);
    Win().Alert(n, ui::key::MouseRight);
    Win().Alert(n, ui::key::MouseLeft2);
    Win().Set(n, Prop::FontName, pag.CONTROLFONTNAME.View());
    Win().Set(n, Prop::Flat, static_cast<long>(flat));
    Win().Set(n, Prop::Transparent, static_cast<long>(pag.CONTROLTRANSPARENT));
    Win().Set(n, Prop::Boxed, static_cast<long>(pag.CONTROLBOXED));
    Win().Set(n, Prop::Color, pag.PDFFIELDTYPE == kPdfRadio ? RadioFieldColor : FieldColor);
    // VSCROLL also tells WritePdfFields to keep line breaks and to set the multiline text flag.
    if (pag.PDFISMULTILINE) {
      Win().Set(n, Prop::VScroll, 1L);
      e.VSCROLL = 1;
    } else if (pag.CONTROLTYPE == kText) {
      Win().Set(n, Prop::SingleLine, 1L);  // a line break only where the PDF field takes one
    }
    Win().Set(n, Prop::FontStyle,
              static_cast<long>(FontStyle(pag.CONTROLFONTBOLD, pag.CONTROLFONTITALIC, pag.CONTROLFONTUNDERLINE,
                                          pag.CONTROLFONTSTRIKE)));
    e.FONTBOLD = pag.CONTROLFONTBOLD;
    e.FONTIT = pag.CONTROLFONTITALIC;
    e.FONTUL = pag.CONTROLFONTUNDERLINE;
    e.FONTSTRIKE = pag.CONTROLFONTSTRIKE;
    e.FONTNAME = pag.CONTROLFONTNAME.View();
    e.FLAT = flat;
    e.TRANSPARENT = pag.CONTROLTRANSPARENT;
    e.BOXED = pag.CONTROLBOXED;
    e.NAME = pag.CONTROLNAME.View();
    const std::string description = rt::Clip(pag.PDFFIELDDESCRIPTION.View());
    // The description, when there is one, shows on a second line of the tip.
    Win().Set(n, Prop::Tip, description.empty() ? e.NAME.Value() : e.NAME.Value() + "\r\n" + description);
    e.CREATEDATRUNTIME = pag.FILEDWASCREATEDATRUNTIME;
    e.ALIGN = std::to_string(pag.CONTROLALIGNMENT);
    Win().Set(n, Prop::Alignment, static_cast<long>(pag.CONTROLALIGNMENT));
    PlaceControl(e);
    // In mode "2" the data set's stored value is shown. For a check a cross is drawn only when the
    // value is "Checked". A radio button with a non-empty value is marked selected; WritePdfFields
    // counts such a button as selecting its group.
    if (Mode == "2") {
      d.File(FileId::FilledData).ClearRecord();
      d.FIL1.ID = DataSetId;
      d.FIL1.PAGENO = e.FORMPAGE;
      d.FIL1.CONTROLID = e.CTLID;
      cl::FileManager* values = d.Access(FileId::FilledData);
      if (values->TryFetch(values->KeyNumber("FIL1:FiledForm_key")) == cl::kBenign) {
        if (d.FIL1.ISCHECKBOX) {
          if (rt::Clip(d.FIL1.VALUE.View()) == "Checked") DrawCheck(e);
        } else {
          e.SetValue(First(d.FIL1.VALUE.View(), 255));
          if (pag.PDFFIELDTYPE == kPdfRadio && !rt::Clip(e.Value()).empty()) {
            e.CHECKED = 1;
            Win().Set(n, Prop::Color, SelectedRadioFieldColor);
          }
        }
      }
    }
    // Radio buttons report clicks, space and the arrow keys, so the editor can move the selection
    // itself.
    e.RADIOBUTTONNUMBER = pag.RADIOBUTTONNUMBER;
    if (e.RADIOBUTTONNUMBER > 0)
      for (int key : {ui::key::MouseLeft, ui::key::Space, ui::key::Left, ui::key::Up, ui::key::Right, ui::key::Down})
        Win().Alert(n, key);
    e.PDFFIELDNUMBER = pag.PDFFIELDNUMBER;
    e.PDFFIELDNAME = pag.PDFFIELDNAME.View();
    e.PDFFIELDNAMEUPPER = MatchName(pag.PDFFIELDNAME.View());
    e.PDFFIELDTYPE = pag.PDFFIELDTYPE;
    e.PDFFIELDLENGTH = pag.PDFFIELDLENGTH;
    e.PDFFIELDBACKGROUNDCOLOR = pag.PDFFIELDBACKGROUNDCOLOR;
    e.PDFFIELDTEXTCOLOR = pag.PDFFIELDTEXTCOLOR;
    e.PDFFIELDROTATION = pag.PDFFIELDROTATION;
    e.HASBORDER = pag.HASBORDER;
    e.PDFBORDERCOLOR = pag.PDFBORDERCOLOR;
    e.BORDERSTYLE = pag.BORDERSTYLE;
    e.BORDERWIDTH = pag.BORDERWIDTH;
    e.DASHON = pag.DASHON;
    e.DASHOFF = pag.DASHOFF;
    e.PDFX = pag.PDFX;
    e.PDFY = pag.PDFY;
    e.PDFW = pag.PDFWIDTH;
    e.PDFH = pag.PDFHEIGHT;
    e.IMPORTEDFIELD = pag.IMPORTEDFIELD;
    Queue.Add();
    // Only the shown page's controls are unhidden; the others wait for SwitchPage.
    if (pag.PAGENO == ShownPage) {
      Win().Unhide(n);
      if (e.LINE_FEQ1) Win().Unhide(e.LINE_FEQ1);
      if (e.LINE_FEQ2) Win().Unhide(e.LINE_FEQ2);
    }
  }
  Win().UnlockPaint();
  Win().Display();
}

// The caller sets FOR1.FORMID and PAGENO first. The picture memo is emptied before the fetch, so a
// failed fetch leaves no earlier page's picture in the buffer. Returns whether the page was found.
bool FormEditor::LoadPageRecord() {
  data::Dictionary& d = data::ThisThread();
  db::FileDecl& pages = d.File(FileId::FormPages);
  const int image = pages.MemoIndex(kPageImage);
  if (image >= 0) db::BlobSetSize(pages, image, 0);
  cl::FileManager* fm = d.Access(FileId::FormPages);
  return fm->TryFetch(fm->KeyNumber("FOR1:FormID_Key")) == cl::kBenign;
}

// The next pages' pictures are decoded ahead, and scaled to the size they
// will be shown at (the page's own size at the zoom it will get), so that
// the first showing of the editor's second page needs no scaling either.
void FormEditor::PrefetchNextPages() {
  // The client area is measured because the fitted zoom depends on it. Example: page 5 shown while
  // paging back (step -1) decodes pages 4 and 3. It stops at the first page out of range or
  // missing.
  data::Dictionary& d = data::ThisThread();
  MeasureClientArea();
  for (int ahead = 1; ahead <= kPagesAhead; ++ahead) {
    const int next = ShownPage + ahead * pageStep_;
    if (next < 1 || next > d.FOR.TOTALPAGES) return;
    d.FOR1.FORMID = FormId;
    d.FOR1.PAGENO = static_cast<Short>(next);
    if (!LoadPageRecord()) return;
    Long width = 0, height = 0;  // unknown without the page's size: the picture control's
    if (d.FOR1.PAGEWIDTH > 0 && d.FOR1.PAGEHEIGHT > 0) {
      const Long w = PagePixels(d.FOR1.PAGEWIDTH, LogPixelsX), h = PagePixels(d.FOR1.PAGEHEIGHT, LogPixelsY);
      const Zoom z = ComputeZoom(ZoomMode, ZoomPercent, ClientWidth, ClientHeight, w, h);
      width = TruncPixels(w * z.factor);
      height = TruncPixels(h * z.factor);
    }
    db::FileDecl& pages = d.File(FileId::FormPages);
    const int image = pages.MemoIndex(kPageImage);
    if (image >= 0)
      Win().PrefetchImage(kForm, db::BlobRead(pages, image, 0, db::BlobSize(pages, image)), width, height);
  }
}

// Example: "Form Editor - "Order (Set A)"; Page: 3"; mode "1" has no filled-form name.
void FormEditor::SetCaption() {
  data::Dictionary& d = data::ThisThread();
  std::string caption = "Form Editor - \"" + rt::Clip(d.FOR.FORMNAME.View());
  if (Mode != "1") caption += " (" + rt::Clip(d.FIL.FILLEDFORMNAME.View()) + ")";
  caption += "\"; Page: " + std::to_string(d.FOR1.PAGENO);
  Win().Set(0, Prop::Text, caption);
}

// The next pages are prefetched before the shown page is loaded, because the prefetch overwrites
// the FOR1 buffer; loading the shown page last leaves its record there for SetCaption and
// ShowPageControls.
void FormEditor::ShowPage() {
  if (Mode == "3") {
    Win().Hide(kForm);
    return;
  }
  data::Dictionary& d = data::ThisThread();
  // The resolution is always the screen's, so points can be had from
  // page pixels whatever the page.
  const apppdf::Resolution res = apppdf::ScreenResolution();
  // 96 is used when the screen reports no resolution.
  LogPixelsX = res.across > 0 ? res.across : 96;
  LogPixelsY = res.down > 0 ? res.down : 96;
  Win().Set(kForm, Prop::Stretch, 1L);
  PrefetchNextPages();
  d.FOR1.FORMID = FormId;
  d.FOR1.PAGENO = ShownPage;
  LoadPageRecord();
  db::FileDecl& pages = d.File(FileId::FormPages);
  const int image = pages.MemoIndex(kPageImage);
  std::vector<uint8_t> picture;
  if (image >= 0) picture = db::BlobRead(pages, image, 0, db::BlobSize(pages, image));
  // A page size in the record gives the pixels. Without one, a temporary image control measures
  // the picture's own size.
  if (d.FOR1.PAGEWIDTH > 0 && d.FOR1.PAGEHEIGHT > 0) {
    PageWidthPx = PagePixels(d.FOR1.PAGEWIDTH, LogPixelsX);
    PageHeightPx = PagePixels(d.FOR1.PAGEHEIGHT, LogPixelsY);
  } else {
    const int probe = Win().CreateControl(ControlType::Image);
    Win().SetImage(probe, picture);
    PageWidthPx = Win().GetLong(probe, Prop::ImageWidth);
    PageHeightPx = Win().GetLong(probe, Prop::ImageHeight);
    Win().Destroy(probe);
  }
  PlacePage();
  Win().SetImage(kForm, std::move(picture));
  SetCaption();
}

// The zoom mode decides the factor from the client area and the page's pixels; the percent is
// written back, so a fitted zoom shows its real value.
void FormEditor::PlacePage() {
  MeasureClientArea();
  const Zoom z = ComputeZoom(ZoomMode, ZoomPercent, ClientWidth, ClientHeight, PageWidthPx, PageHeightPx);
  ZoomFactor = z.factor;
  ZoomPercent = z.percent;
  const Long width = TruncPixels(PageWidthPx * ZoomFactor), height = TruncPixels(PageHeightPx * ZoomFactor);
  PageLeft = PageOrigin(ClientWidth, width);
  PageTop = PageOrigin(ClientHeight, height);
  Win().SetPosition(kForm, PageLeft, PageTop, width, height);
}

void FormEditor::MeasureClientArea() {
  const ui::Window::Rect r = Win().PixelPosition(0);
  ClientWidth = static_cast<Long>(r.width);
  ClientHeight = static_cast<Long>(r.height);
}

// Every field is placed again, on every page, because all of them depend on ZoomFactor and the
// page origin.
void FormEditor::ApplyZoom() {
  ui::SetCursor(ui::cursor::Wait);
  Win().LockPaint();
  PlacePage();
  for (long i = 1; i <= Queue.Count(); ++i) PlaceControl(Queue.At(i));
  KeepOriginInRange(Win());
  Win().UnlockPaint();
  Win().Invalidate();
  ui::SetCursor(ui::cursor::Arrow);
  Win().Set(0, Prop::StatusText, "Zoom: " + std::to_string(ZoomPercent) + "%", 2);
  ZoomValue = ZoomPercent;
  Win().Display(kZoomValue);
}

// Uses ShownPage, so it has to run before ShownPage changes, as SwitchPage does.
void FormEditor::HidePageControls() {
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    if (e.FORMPAGE != ShownPage) continue;
    Win().Hide(e.CTLNO);
    if (e.LINE_FEQ1) Win().Hide(e.LINE_FEQ1);
    if (e.LINE_FEQ2) Win().Hide(e.LINE_FEQ2);
  }
}

// Reads FOR1.PAGENO, which ShowPage has just set to the new page.
void FormEditor::ShowPageControls() {
  const Short page = data::ThisThread().FOR1.PAGENO;
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    if (e.FORMPAGE != page) continue;
    Win().Unhide(e.CTLNO);
    Win().Display(e.CTLNO);
    if (e.LINE_FEQ1) Win().Unhide(e.LINE_FEQ1);
    if (e.LINE_FEQ2) Win().Unhide(e.LINE_FEQ2);
  }
  Win().Invalidate();
}

void FormEditor::SwitchPage() {
  Win().Update();
  ui::SetCursor(ui::cursor::Wait);
  Win().LockPaint();
  HidePageControls();
  // The direction decides which pages PrefetchNextPages decodes; staying on the same page counts
  // as forward.
  pageStep_ = pageNo_ < ShownPage ? -1 : 1;
  ShownPage = pageNo_;
  data::ThisThread().FOR1.PAGENO = pageNo_;
  // The old zoom and origin are kept to see whether the new page moved the fields.
  const double zoom = ZoomFactor;
  const Long left = PageLeft, top = PageTop;
  ShowPage();
  // a page of another size has another origin and zoom: the fields are
  // placed on it again, or they would stay where the last page put them
  // (on a page like the last one every field is where it belongs)
  if (ZoomFactor != zoom || PageLeft != left || PageTop != top)
    for (long i = 1; i <= Queue.Count(); ++i) PlaceControl(Queue.At(i));
  ShowPageControls();
  KeepOriginInRange(Win());
  Win().UnlockPaint();
  ui::SetCursor(ui::cursor::Arrow);
}

// The loop runs from the last entry down, so deleting one never moves the entries still to come;
// Get makes entry i the one Delete removes.
void FormEditor::FreeControls() {
  for (long i = Queue.Count(); i >= 1; --i) {
    Queue.Get(i);
    Queue.Delete();
  }
}

// The current face is added before the list is shown, so it is offered even when the desktop does
// not list it.
void FormEditor::LoadScreenFonts() {
  ScreenFonts = ui::ScreenFontFaces();
  ListFaceName();
  ShowScreenFonts(Win(), ScreenFonts);
}

// lower_bound needs ScreenFonts sorted without regard to case. Inserting at the found place keeps
// that order, and a face already there in any case is not added twice.
void FormEditor::ListFaceName() {
  const std::string face = rt::Clip(FaceName.View());
  if (face.empty()) return;
  auto less = [](const std::string& a, const std::string& b) { return rt::Upper(a) < rt::Upper(b); };
  const auto at = std::lower_bound(ScreenFonts.begin(), ScreenFonts.end(), face, less);
  if (at != ScreenFonts.end() && rt::Upper(*at) == rt::Upper(face)) return;
  // a face the desktop has under another name (its font configuration
  // shows a like face in its place): listed under the name fields keep
  ScreenFonts.insert(at, face);
  // The list is shown again only when it was already filled; LoadScreenFonts shows it itself
  // afterwards.
  if (!Win().Get(kFaceName, Prop::From).empty()) ShowScreenFonts(Win(), ScreenFonts);
}

// The sizes, with the one in the box when it is none of them (the focused
// field's own size), so that the box shows it.
void FormEditor::FillFontSizes() {
  // The list is set only when it changed, which leaves the box alone when the sizes are the same.
  std::string from;
  for (const std::string& size : FontSizesWith(rt::TextToLong(FontSize.View())))
    from += (from.empty() ? "" : "|") + size;
  if (Win().Get(kFontSize, Prop::From) != from) Win().Set(kFontSize, Prop::From, from);
}

}  // namespace editor
