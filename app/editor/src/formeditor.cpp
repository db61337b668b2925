// The Form Editor window: set-up and tear-down, the command dispatch and
// the field events.
#include "velmora/editor/formeditor.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "editor_internal.h"
#include "velmora/app/program.h"
#include "velmora/app/settings.h"
#include "velmora/apppdf/import.h"
#include "velmora/apppdf/status.h"
#include "velmora/data/dictionary.h"
#include "velmora/runtime/datetime.h"
#include "velmora/runtime/numbers.h"
#include "velmora/runtime/picture.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/keys.h"
#include "velmora/win/win.h"

namespace editor {

using data::FileId;
using ui::ControlDesc;
using ui::ControlType;
using ui::Prop;

namespace {

constexpr const char* kEditorIcon = "~C:\\Tavrel6\\icons\\edit.ico";
// Setup adds this to the window's height so the page area keeps its size under the three toolbar
// rows.
constexpr int kToolbarHeight = 50;  // dialog units: three rows of controls

ControlDesc Item(std::string use, std::string text) {
  ControlDesc d;
  d.type = ControlType::Item;
  d.use = std::move(use);
  d.text = std::move(text);
  return d;
}

ControlDesc Menu(std::string use, std::string text, std::vector<ControlDesc> items) {
  ControlDesc d;
  d.type = ControlType::Menu;
  d.use = std::move(use);
  d.text = std::move(text);
  d.children = std::move(items);
  return d;
}

ControlDesc Tool(ControlType type, std::string use, int x, int y, int width, std::string text,
                 std::string tip = {}) {
  // Every toolbar control is 14 units high; a control given no tip of its own shows its text as
  // the tip.
  ControlDesc d;
  d.type = type;
  d.use = std::move(use);
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = 14;
  d.text = std::move(text);
  d.tip = tip.empty() ? d.text : std::move(tip);
  return d;
}

ControlDesc Button(std::string use, int x, int y, int width, std::string text, std::string tip = {}) {
  return Tool(ControlType::Button, std::move(use), x, y, width, std::move(text), std::move(tip));
}

// A control without a command: it keeps its number but never shows.
ControlDesc Unused(ControlDesc d) {
  d.hidden = true;
  return d;
}

// The open editors by window handle.
std::mutex gEditorsMu;
std::map<long, FormEditor*>& Editors() {
  // Callers hold gEditorsMu around every use of this map.
  static std::map<long, FormEditor*> editors;
  return editors;
}

}  // namespace

ui::WindowDesc EditorWindow() {
  // The Control enum numbers the controls in the order they are declared here, menus first, so
  // adding, removing or reordering a menu item or tool renumbers every kXxx after it.
  ui::WindowDesc w;
  w.caption = "Form Editor";
  w.kind = ui::WindowKind::MdiChild;
  w.width = 520;
  w.height = 330;
  w.menus = {
      Menu("?FILE", "&File",
           {Item("?FILEPRINT", "&Print..."), Item("?FILEIMPORTFIELDS", "&Import Fields"),
            Menu("?FILEIMPORTDATA", "Import &Data",
                 {Item("?FILEIMPORTDATAFROMPDF", "From &PDF"), Item("?FILEIMPORTDATAFROMFDF", "From &FDF")})}),
      Menu("?SEND", "&Send",
           {Item("?SENDEMAILAS", "&Email as a Fillable PDF"),
            Item("?SENDEMAILASUNEDITABLEPDF", "E&mail as Uneditable PDF")}),
      Menu("?EDIT", "&Edit", {Item("?EDITTABORDER", "&Tab Order")}),
  };
  ControlDesc bar;
  bar.type = ControlType::Toolbar;
  bar.use = "?TOOLBAR";
  bar.height = kToolbarHeight;
  ControlDesc zoom = Tool(ControlType::Spin, "?ITP:ZOOMVALUE", 339, 1, 36, {}, "Zoom");
  zoom.picture = "@p<<#%p";  // "66%", not "066%"
  ControlDesc faces = Tool(ControlType::DropList, "?LOC:FACENAME", 1, 17, 96, {}, "Font name");
  ControlDesc sizes = Tool(ControlType::DropList, "?LOC:FONTSIZE", 99, 17, 26, {}, "Font size");
  ControlDesc kind = Tool(ControlType::DropList, "?CONTROLTYPE", 385, 17, 44, {}, "Control Type");
  kind.from = "Text|Check";
  kind.format = "80L(2)|M~Control Type~@s20@";
  ControlDesc page = Tool(ControlType::Spin, "?FOR1:PAGENO", 467, 1, 30, {}, "Page");
  page.picture = "@n_3";
  // The upper bound of 1 is replaced by the form's last page number in Setup and in OpenPdfFile.
  page.props = {{Prop::RangeLow, "1"}, {Prop::RangeHigh, "1"}};
  ControlDesc prompt = Tool(ControlType::Prompt, "?PROMPT1", 445, 3, 20, "Page:");
  w.toolbar = {
      bar,
      Button("?LOOKUPFILE", 1, 1, 14, "..."),
      Button("?PDFOPEN", 17, 1, 56, "Open PDF File"),
      Button("?BUTTON1", 75, 1, 46, "Insert Field", "Adds New Field"),
      Button("?ZOOMIN", 123, 1, 32, "Zoom In"),
      Button("?ZOOMOUT", 157, 1, 36, "Zoom Out"),
      Button("?ZOOMWIDTH", 195, 1, 62, "Zoom Page Width"),
      Button("?ZOOMPAGE", 259, 1, 32, "Fit Page"),
      Button("?ZOOMACTUAL", 293, 1, 44, "Actual Size"),
      Button("?INFO", 377, 1, 64, "Form Information"),
      zoom,
      faces,
      sizes,
      Tool(ControlType::Check, "?BBOLD", 127, 17, 28, "Bold"),
      Tool(ControlType::Check, "?BITALIC", 157, 17, 28, "Italic"),
      Tool(ControlType::Check, "?BUNDERLINE", 187, 17, 44, "Underline"),
      Tool(ControlType::Check, "?BSTRIKE", 233, 17, 42, "Strikeout"),
      Unused(Button("?RTF:FONT", 277, 17, 34, "Font style")),
      Unused(Button("?RTF:COLOR", 313, 17, 34, "Font color")),
      Button("?SAVEFORM", 1, 33, 38, "Save Form", "Save Form to a Fillable PDF"),
      Button("?SAVEFORMLOCKED", 41, 33, 38, "Save Form", "Save Form to an Uneditable PDF"),
      prompt,
      Button("?SAVE", 383, 33, 50, "Exit and Save"),
      Button("?CANCEL", 435, 33, 62, "Exit without Save"),
      Button("?PRINT", 81, 33, 26, "Print"),
      kind,
      page,
      Unused(Button("?BUTTON5", 349, 17, 34, "Button 5")),
      Button("?SELECTFILLEDFORM", 109, 33, 44, "Select Data"),
      Button("?LOADDATAFROMPDF", 155, 33, 84, "Load Data from PDF File"),
  };
  ControlDesc form;
  form.type = ControlType::Image;
  form.use = "?FORM";
  form.props = {{Prop::Scroll, "1"}};
  w.controls = {form};
  return w;
}

// ---- collaborators

EditorCalls& Calls() {
  // Built once; until a window replaces them, each procedure answers Cancelled without doing
  // anything.
  static EditorCalls calls = [] {
    EditorCalls c;
    c.updateFilledForm = [](FormEditor&) { return static_cast<int>(cl::response::Cancelled); };
    c.selectFilledForm = [](FormEditor&) { return static_cast<int>(cl::response::Cancelled); };
    c.updateForms = [](FormEditor&, bool) { return static_cast<int>(cl::response::Cancelled); };
    return c;
  }();
  return calls;
}

void ResetCalls() {
  Calls().updateFilledForm = [](FormEditor&) { return static_cast<int>(cl::response::Cancelled); };
  Calls().selectFilledForm = [](FormEditor&) { return static_cast<int>(cl::response::Cancelled); };
  Calls().updateForms = [](FormEditor&, bool) { return static_cast<int>(cl::response::Cancelled); };
}

void RunFormEditor(std::string_view mode) {
  // The editor lives on this call's stack: RunWindow returns when the window closes, and the
  // destructor then takes the editor out of the open-editor map.
  FormEditor editor{std::string(mode)};
  editor.RunWindow();
}

std::string ChooseFile(std::string_view title, std::string_view masks) {
  ui::FileRequest request;
  request.title = std::string(title);
  request.masks = ui::ParseFileMasks(masks);
  request.keepFolder = true;
  const std::vector<std::string> names = ui::FileDialog(request);
  // Only the first chosen name is used.
  return names.empty() ? std::string() : names.front();
}

FormEditor* EditorOfWindow(long handle) {
  std::lock_guard l(gEditorsMu);
  auto it = Editors().find(handle);
  // The pointer stays good only while that editor is alive; the destructor removes it under the
  // same mutex.
  return it == Editors().end() ? nullptr : it->second;
}

// ---- set-up and tear-down

FormEditor::FormEditor(std::string mode) : ProcedureWindow("FormEditor"), Mode(std::move(mode)) {
  FaceName = "Arial";
  FontSize = "10";
  ControlTypeText = "Text";
}

FormEditor::~FormEditor() {
  std::lock_guard l(gEditorsMu);
  // Removes every entry that points to this editor, whatever handle it is filed under.
  for (auto it = Editors().begin(); it != Editors().end();)
    it = it->second == this ? Editors().erase(it) : std::next(it);
}

int FormEditor::Key(int file, std::string_view label) const {
  return data::ThisThread().Access(static_cast<FileId>(file))->KeyNumber(label);
}

int FormEditor::Setup() {
  ui::SetCursor(ui::cursor::Wait);
  data::GlobalErrors().PushProcedure(Procedure());
  ProcedureWindow::Setup();
  data::Dictionary& d = data::ThisThread();
  // Only the files whose Open returned kBenign are recorded; Teardown closes exactly those again.
  for (FileId id : {FileId::AliasFilledForm, FileId::FieldValues})
    if (d.Relate(id)->Open() == cl::kBenign) relationsOpened_.push_back(static_cast<int>(id));
  for (FileId id : {FileId::FormPages, FileId::PageControls, FileId::Forms, FileId::FilledForm,
                    FileId::FilledData})
    if (d.Access(id)->Open() == cl::kBenign) opened_.push_back(static_cast<int>(id));
  Load(EditorWindow());
  Open();
  {
    std::lock_guard l(gEditorsMu);
    // Registered once Open has made the window, so that its handle exists.
    Editors()[Win().GetLong(0, Prop::Handle)] = this;
  }
  FormId = d.FOR1.FORMID;
  DataSetId = d.FIL.ID;
  SetEmptyToolbar(Mode == "3");
  FreeControls();
  ZoomPercent = 100;
  ZoomFactor = 1.0;
  // In mode "3" there is no form yet, so the page spin keeps its range of 1 until a PDF is opened.
  if (Mode != "3") {
    Win().Set(kPageNo, Prop::RangeHigh, LastPageNumber(d, FormId, d.FOR.TOTALPAGES));
    pageNo_ = d.FOR1.PAGENO;
    ShownPage = d.FOR1.PAGENO;
  }
  // Binding the toolbar controls to members lets Update and Display move values between the screen
  // and these variables.
  Win().Bind(kPageNo, ui::UseVar::Of(pageNo_));
  Win().Bind(kZoomValue, ui::UseVar::Of(ZoomValue));
  Win().Bind(kFaceName, ui::UseVar::Of(FaceName));
  Win().Bind(kFontSize, ui::UseVar::Of(FontSize));
  Win().Bind(kBold, ui::UseVar::Of(Bold));
  Win().Bind(kItalic, ui::UseVar::Of(Italic));
  Win().Bind(kUnderline, ui::UseVar::Of(Underline));
  Win().Bind(kStrike, ui::UseVar::Of(Strike));
  Win().Bind(kControlType, ui::UseVar::Of(ControlTypeText));
  InstallPageProc(*this);
  Win().Alert(0, ui::key::Esc);  // cancels a field insertion
  LoadScreenFonts();
  FillFontSizes();
  ReadSettings();
  if (Win().Get(0, Prop::Icon).empty()) Win().Set(0, Prop::Icon, kEditorIcon);
  RestorePosition(app::INIMgr());
  // The window fills the frame's client area from its top-left corner.
  ui::Window::Rect r = Win().Position(0);
  // The window is moved to 0,0 and grows by its former offsets on both sides, plus the toolbar's
  // height.
  Win().SetPosition(0, 0, 0, r.width + 2 * r.x, r.height + 2 * r.y + kToolbarHeight);
  Win().Set(0, Prop::Pixels, 1L);
  // The page scrolls when it is larger than the client area.
  Win().Set(0, Prop::HScroll, 1L);
  Win().Set(0, Prop::VScroll, 1L);
  InstallStatus();
  // The page is shown before the controls are built over it. savedState_ is taken only after that,
  // so HasUnsavedChanges compares against the fields exactly as they were loaded.
  ShowPage();
  BuildPageControls();
  savedState_ = SavedState();
  RememberStored();
  Win().Set(kZoomValue, Prop::Step, static_cast<long>(ZoomStep));
  Win().Set(kZoomValue, Prop::RangeLow, static_cast<long>(kZoomMin));
  Win().Set(kZoomValue, Prop::RangeHigh, static_cast<long>(kZoomMax));
  // Set after the spin's range and step, so the spin starts at the zoom the page was shown at.
  ZoomValue = ZoomPercent;
  Win().Display();
  ui::SetCursor(ui::cursor::Arrow);
  return cl::kBenign;
}

int FormEditor::Teardown() {
  if (Loaded()) {
    // The client procedure is removed first, so the page's mouse messages stop turning into events
    // for a window that is closing.
    Win().SetClientProc(nullptr);
    Win().Set(0, Prop::Pixels, 0L);
  }
  ProcedureWindow::Teardown();
  // The controls no longer show the entries' buffers.
  if (Loaded())
    for (int n : Win().Controls()) Win().Bind(n, ui::UseVar{});
  // the progress texts go to the editor below on this thread again, if any
  apppdf::SetStatusHandler(nullptr);
  // When the window now on top is another editor, the progress texts go back to it.
  if (auto below = ui::TopWindow())
    if (FormEditor* outer = EditorOfWindow(below->GetLong(0, Prop::Handle)); outer && outer != this)
      outer->InstallStatus();
  data::Dictionary& d = data::ThisThread();
  for (int id : opened_) d.Access(static_cast<FileId>(id))->Close();
  for (int id : relationsOpened_) d.Relate(static_cast<FileId>(id))->Close();
  opened_.clear();
  relationsOpened_.clear();
  if (Loaded()) SavePosition(app::INIMgr());
  // Pops the procedure that Setup pushed.
  data::GlobalErrors().PopProcedure();
  return cl::kBenign;
}

void FormEditor::InstallStatus() {
  // The handler holds its own pointer to the window, so progress texts always reach this editor's
  // status bar, in zone 1.
  apppdf::SetStatusHandler([w = WindowPtr()](std::string_view text) { w->Set(0, Prop::StatusText, text, 1); });
}

void FormEditor::ReadSettings() {
  const app::AppSettings s = app::ReadSettings();
  FieldColor = s.fieldColor;
  SelectedFieldColor = s.selectedFieldColor;
  DefaultTransparent = s.fieldTransparent;
  DefaultFlat = s.fieldFlat;
  DefaultBoxed = s.fieldBoxed;
  RadioFieldColor = s.rbFieldColor;
  SelectedRadioFieldColor = s.srbFieldColor;
}

void FormEditor::SetEmptyToolbar(bool empty) {
  // the editing controls, with those that style and choose the kind of a
  // new field: without a page there is nothing to edit
  static const int editing[] = {kButton1,  kZoomIn,      kZoomOut,         kZoomWidth,      kZoomPage,
                                kZoomActual, kInfo,      kZoomValue,       kFaceName,       kSaveForm,
                                kSaveFormLocked, kPrompt1, kSave,          kPrint,          kPageNo,
                                kSelectFilledForm, kLoadDataFromPdf, kFileImportFields, kFilePrint,
                                kFontSize, kBold,        kItalic,          kUnderline,      kStrike,
                                kControlType};
  // The Open PDF File button shows only while the editor is empty; the menus and the exit buttons
  // are not in the list and stay shown either way.
  if (empty) Win().Unhide(kPdfOpen); else Win().Hide(kPdfOpen);
  for (int n : editing) Win().Set(n, Prop::Hide, empty ? 1L : 0L);
}

// ---- commands

int FormEditor::DispatchEvent() {
  // The count rises again for a nested dispatch, such as a dialog opened while handling an event,
  // so Busy stays true until the outermost dispatch returns.
  ++busy_;
  const int result = ProcedureWindow::DispatchEvent();
  --busy_;
  return result;
}

void FormEditor::TakeFieldValues() {
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    // Check boxes read from the PDF (kCheck) are skipped, as are entries with no value buffer;
    // every other field's screen text is copied into its buffer.
    if (e.VALUE && e.CTLTYPE != kCheck) Win().Update(e.CTLNO);
  }
  KeepCopiesInStep();
}

void FormEditor::KeepCopiesInStep() {
  std::map<Short, std::vector<long>> byField;
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    // Radio buttons and controls made at run time are left out; only PDF fields with two or more
    // controls are kept in step.
    if (e.VALUE && e.PDFFIELDNUMBER > 0 && e.RADIOBUTTONNUMBER <= 0 && !e.CREATEDATRUNTIME)
      byField[e.PDFFIELDNUMBER].push_back(i);
  }
  for (const auto& [field, at] : byField) {
    if (at.size() < 2) continue;
    // the value that differs from what all of them showed last is the
    // one typed
    auto kept = InStep.find(field);
    // Example: three copies last showed "A" (kept in InStep) and "B" is typed into the second. The
    // first copy that differs from "A" gives "B", which is then written into the other two. With
    // nothing kept yet, the first copy's value is the one they are compared against.
    std::string value = kept != InStep.end() ? kept->second : Queue.At(at.front()).Value();
    for (long i : at)
      if (Queue.At(i).Value() != value) {
        value = Queue.At(i).Value();
        break;
      }
    // Recorded so that the next call can tell which copy was typed into.
    InStep[field] = value;
    for (long i : at) {
      const FormControl& e = Queue.At(i);
      if (e.Value() == value) continue;
      e.SetValue(value);
      Win().Display(e.CTLNO);
    }
  }
}

int FormEditor::OnAccepted() {
  const int control = Win().Field();
  // Typed text goes into the values first, so that every command below works on what the screen
  // shows.
  TakeFieldValues();
  // A field control's Accepted event is handled by OnFieldEvent.
  if (FindControl(control)) return cl::kBenign;  // a field: OnFieldEvent
  switch (control) {
    // File, Print runs as the toolbar's Print button does, as a separate event.
    case kFilePrint: Win().Post(ui::ev::Accepted, kPrint); break;
    case kFileImportFields: ImportFields(); break;
    case kFileImportDataFromFdf: ImportDataFromFdf(); break;
    case kSendEmailAs: EmailPdf(false); break;
    case kSendEmailAsUneditablePdf: EmailPdf(true); break;
    case kEditTabOrder:
      Win().Update();
      TabOrderEditor();
      Win().Display();
      break;
    case kLookupFile: LookupPicture(); break;
    case kPdfOpen: OpenPdfFile(); break;
    case kButton1: StartInsert(); break;
    case kZoomIn:
      // An explicit zoom step switches to percentage mode, so later resizes keep that percent
      // instead of fitting the page again.
      ZoomPercent = ZoomIn(ZoomPercent, ZoomStep);
      ZoomMode = kPercentage;
      ApplyZoom();
      break;
    case kZoomOut:
      ZoomPercent = ZoomOut(ZoomPercent, ZoomStep);
      ZoomMode = kPercentage;
      ApplyZoom();
      break;
    case kZoomWidth: ZoomMode = kPageWidth; ApplyZoom(); break;
    case kZoomPage: ZoomMode = kFitPage; ApplyZoom(); break;
    case kZoomActual: ZoomMode = kActualSize; ApplyZoom(); break;
    case kZoomValue:
      // A percent typed into the spin is held within 25..400.
      ZoomPercent = std::clamp<Short>(ZoomValue, kZoomMin, kZoomMax);
      ZoomMode = kPercentage;
      ApplyZoom();
      break;
    case kPageNo:
      if (pageNo_ != ShownPage) SwitchPage();
      break;
    case kInfo: {
      // The form window runs as a change. The data set is fetched by this editor's DataSetId, so
      // that window shows this editor's data set and not whatever the thread's buffer holds.
      cl::ThreadRequest() = cl::request::Change;
      data::Dictionary& d = data::ThisThread();
      const bool withDataSet = PdfOpened || Mode == "2";
      if (withDataSet) {
        d.FIL.ID = DataSetId;
        d.Access(FileId::FilledForm)->TryFetch(Key(static_cast<int>(FileId::FilledForm), "FIL:ID_Key"));
      }
      Calls().updateForms(*this, withDataSet);
      break;
    }
    case kSaveForm: SaveFillablePdf(); break;
    case kSaveFormLocked: SaveUneditablePdf(); break;
    case kSave: ExitAndSave(); break;
    case kCancel: ExitWithoutSave(); break;
    case kPrint: PrintForm(); break;
    case kSelectFilledForm: SelectData(); break;
    case kLoadDataFromPdf: ImportDataFromPdf(); break;
    default: break;
  }
  const int result = ProcedureWindow::OnAccepted();
  // Import Data from PDF reposts itself as the Load Data from PDF button once the base class has
  // handled the event, so the load runs as an event of its own.
  if (result == cl::kBenign && control == kFileImportDataFromPdf) Win().Post(ui::ev::Accepted, kLoadDataFromPdf);
  return result;
}

int FormEditor::OnNewSelection() {
  const int control = Win().Field();
  // The spins react while their arrows are clicked, just as OnAccepted does when a value is typed.
  if (control == kPageNo) {
    Win().Update(kPageNo);
    if (pageNo_ != ShownPage) SwitchPage();
  } else if (control == kZoomValue) {
    Win().Update(kZoomValue);
    ZoomPercent = std::clamp<Short>(ZoomValue, kZoomMin, kZoomMax);
    ZoomMode = kPercentage;
    ApplyZoom();
  }
  return cl::kBenign;
}

int FormEditor::OnWindowEvent() {
  const int event = Win().EventNo();
  switch (event) {
    case kMouseMoved: MouseMoved(); break;
    case kMouseDown: MouseDown(); break;
    case ui::ev::Sized:
    // Fit page and page width follow the client area, so a resize or maximize works out the zoom
    // again.
    case ui::ev::Maximized: ApplyZoom(); break;
    case ui::ev::CloseWindow:
      if (!MayClose()) {
        Win().CancelClose();
        // The close is cancelled and reported, so the window stays open.
        return cl::kNotify;
      }
      break;
    default: break;
  }
  const int result = ProcedureWindow::OnWindowEvent();
  // Esc is alerted on the window in Setup; it is handled after the base class.
  if (result == cl::kBenign && event == ui::ev::AlertKey && Win().Keycode() == ui::key::Esc) CancelInsert();
  return result;
}

void FormEditor::OpenPdfFile() {
  const std::string file = ChooseFile("Select PDF File", "Adobe PDF | *.pdf");
  if (file.empty()) return;
  // The window is repainted before the import, so that the area under the file dialog does not
  // stay blank while the import runs.
  Win().Display();
  Win().Invalidate();
  const rt::Short created = apppdf::CreateFormFromPdf(file);
  // Nothing was imported: the editor stays empty.
  if (created < 0) return;
  data::Dictionary& d = data::ThisThread();
  FormId = d.FOR.ID;
  d.FOR1.FORMID = d.FOR.ID;
  d.FOR1.PAGENO = 1;
  ShownPage = 1;
  pageNo_ = 1;
  LoadPageRecord();
  Win().Set(kPageNo, Prop::RangeHigh, std::max<long>(1, d.FOR.TOTALPAGES));
  // The page and controls are built in design mode; the editor switches to filling mode ("2") once
  // a data set is being made for the values.
  Mode = "1";
  Win().Unhide(kForm);
  ShowPage();
  BuildPageControls();
  // the document's own values show, but no data set holds them yet
  savedState_ = SavedState();
  PdfFileName = file;
  // Loaded after savedState_ is taken, so the document's values count as unsaved changes until
  // they are saved.
  LoadDataFromPdf();
  ApplyZoom();
  SetEmptyToolbar(false);
  // Only a form this window created is removed again by Exit without Save.
  PdfOpened = created == 1 ? 1 : 0;
  Mode = "2";
  cl::FileManager* sets = d.Access(FileId::FilledForm);
  // A new data set for the form, named after the form with the date and time it was made.
  d.File(FileId::FilledForm).ClearRecord();
  d.FIL.FORMID = d.FOR.ID;
  const rt::Long today = rt::Today(), now = rt::Clock();
  d.FIL.FILLEDFORMNAME = rt::Clip(d.FOR.FORMNAME.View()) + " Created: " + rt::Format(today, "@d17") +
                         " at " + rt::Format(now, "@t7");
  d.FIL.DATECREATED = today;
  d.FIL.TIMECREATED = now;
  // Set only when the insert succeeded on a form kept from before; a form this window created is
  // removed whole by DropCreated.
  dataSetAdded_ = sets->TryInsert() == cl::kBenign && !PdfOpened;
  DataSetId = d.FIL.ID;
  // Done after DataSetId is set, so the stored values are taken for the new data set.
  RememberStored();
}

void FormEditor::ExitWithoutSave() {
  DropCreated();
  // With leaving_ set, MayClose lets the close through without asking the user.
  leaving_ = true;
  Win().Post(ui::ev::CloseWindow);
}

void FormEditor::DropCreated() {
  data::Dictionary& d = data::ThisThread();
  if (PdfOpened) {
    cl::RelationManager* forms = d.Relate(FileId::Forms);
    // The relation is opened and closed here; the form is deleted only when it is found by FormId.
    if (forms->Open() == cl::kBenign) {
      d.FOR.ID = FormId;
      if (d.Access(FileId::Forms)->TryFetch(Key(static_cast<int>(FileId::Forms), "FOR:ID_Key")) == cl::kBenign)
        forms->TryDelete();
      forms->Close();
    }
  } else if (dataSetAdded_) {
    // the data set this window added to a form it kept goes again, with
    // any values stored under it
    cl::RelationManager* sets = d.Relate(FileId::FilledForm);
    if (sets->Open() == cl::kBenign) {
      d.FIL.ID = DataSetId;
      if (d.Access(FileId::FilledForm)->TryFetch(Key(static_cast<int>(FileId::FilledForm), "FIL:ID_Key")) ==
          cl::kBenign)
        sets->TryDelete();
      sets->Close();
    }
  }
}

std::string FormEditor::SavedState() {
  TakeFieldValues();
  std::string state;
  // Numbers are written with std::to_string and texts as they are; values are separated by 0x1F
  // and entries by 0x1E. Entries follow queue order, so two states are equal only when they hold
  // the same entries in the same order.
  auto add = [&state](const auto& v) {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) state += std::to_string(v);
    else state += std::string(v);
    state += '\x1f';
  };
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    for (Long v : {e.CTLID, e.CTLTYPE, e.CTLX, e.CTLY, e.CTLW, e.CTLH, e.PDFFIELDBACKGROUNDCOLOR, e.PDFFIELDTEXTCOLOR,
                   e.PDFFIELDROTATION, e.PDFBORDERCOLOR, e.BORDERSTYLE})
      add(v);
    for (Short v : {e.FORMPAGE, e.FONTSIZE, e.TABORDER}) add(v);
    for (Byte v : {e.FONTBOLD, e.FONTIT, e.FONTUL, e.FONTSTRIKE, e.FLAT, e.TRANSPARENT, e.BOXED, e.VSCROLL,
                   e.HASBORDER, e.CHECKED})
      add(v);
    // std::to_string writes a Real with six decimals, so 10.0000001 and 10.0 give the same text
    // and compare as unchanged.
    for (Real v : {e.BORDERWIDTH, e.DASHON, e.DASHOFF, e.PDFX, e.PDFY, e.PDFW, e.PDFH}) add(v);
    add(e.NAME.View());
    add(e.FONTNAME.View());
    add(e.PICTURE.View());
    add(e.ALIGN.View());
    // Values are compared by what they mean, so trailing blanks or a PDF check box's "F" do not
    // count as a change.
    add(ValueMeaning(e.CTLTYPE, e.Value()));
    state += '\x1e';
  }
  return state;
}

// An empty editor (FormId 0) never has unsaved changes.
bool FormEditor::HasUnsavedChanges() { return FormId != 0 && SavedState() != savedState_; }

bool FormEditor::MayClose() {
  if (leaving_) return true;
  if (!HasUnsavedChanges()) {
    // nothing to keep: the empty data set this window added to a form it
    // kept goes, as Exit without Save removes it (a form it created from a
    // PDF stays, with the pages the import stored)
    if (dataSetAdded_) DropCreated();
    return true;
  }
  // what the changes belong to: the data set being filled, else the form
  data::Dictionary& d = data::ThisThread();
  std::string name;
  // The question names the data set when one is being filled, or the one made for an opened PDF;
  // it falls back to the form's name when there is no such data set or it cannot be fetched.
  if (Mode == "2" || PdfOpened) {
    d.FIL.ID = DataSetId;
    if (d.Access(FileId::FilledForm)->TryFetch(Key(static_cast<int>(FileId::FilledForm), "FIL:ID_Key")) ==
        cl::kBenign)
      name = rt::Clip(d.FIL.FILLEDFORMNAME.View());
  }
  if (name.empty()) {
    d.FOR.ID = FormId;
    if (d.Access(FileId::Forms)->TryFetch(Key(static_cast<int>(FileId::Forms), "FOR:ID_Key")) == cl::kBenign)
      name = rt::Clip(d.FOR.FORMNAME.View());
  }
  const int answer = ui::Message("Save the changes to " + name + "?", "Velmora", ui::icon::Question,
                                 ui::button::Yes | ui::button::No | ui::button::Cancel, ui::button::Yes);
  if (answer == ui::button::Yes) {
    ExitAndSave();
    return leaving_;  // a save that failed has said so; the window stays
  }
  // No drops what this window created, as Exit without Save does; Cancel keeps the window open.
  if (answer == ui::button::No) {
    ExitWithoutSave();
    return true;
  }
  return false;
}

namespace {

// How long Exit waits for a window that neither closes, refuses nor asks
// the user anything (a thread that waits on something else).
constexpr auto kCloseBound = std::chrono::seconds(5);

// Asks `w`, a window of another thread that takes input, to close as its
// close box would, and waits until it has closed or refused. The wait has
// no end while the window's thread asks the user about it (a question or a
// window opened since), and ends kCloseBound after the last sign of that.
// True when the window has closed.
bool CloseAndWait(ui::Window& w) {
  // The counts are taken before the window is asked, so a refusal or a question caused by this
  // close can be told apart from earlier ones.
  const long refused = w.CloseRefusals();
  const long asked = ui::QuestionsOf(w.Thread()).asked;
  if (!w.InputClose()) return false;
  auto until = std::chrono::steady_clock::now() + kCloseBound;
  // The thread is unlocked while it waits, so that the window's own thread can run and answer.
  rt::UnlockThread();
  while (w.IsOpen() && w.CloseRefusals() == refused) {
    const ui::ThreadQuestions q = ui::QuestionsOf(w.Thread());
    // Each new question shown, and any window the closing one waits under, pushes the deadline
    // back by kCloseBound; the loop checks every 5 ms.
    if ((q.showing && q.asked > asked) || w.WaitingFor()) until = std::chrono::steady_clock::now() + kCloseBound;
    else if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  rt::LockThread();
  // Closed means closed: a refusal or a timeout returns false.
  return !w.IsOpen();
}

}  // namespace

bool CloseEditors() {
  std::vector<std::shared_ptr<ui::Window>> editors;
  {
    std::lock_guard l(gEditorsMu);
    // The editors are collected under the lock in opening order, then asked to close newest first
    // with the lock released.
    for (const auto& w : ui::OpenWindows())  // in opening order
      for (const auto& [handle, ed] : Editors())
        if (ed->Loaded() && ed->WindowPtr() == w) editors.push_back(w);
  }
  for (auto it = editors.rbegin(); it != editors.rend(); ++it) {
    ui::Window& w = **it;
    // an editor of this thread cannot answer while its caller waits here
    if (w.Thread() == rt::ThreadNumber()) {
      // The close is posted but not waited for, and the loop goes on as if that editor had closed.
      w.InputClose();
      continue;
    }
    // The windows the editor waits under (a dialog of it, a window that
    // dialog opened) are closed first, the topmost first: a window below
    // another of its thread takes no input.
    while (w.IsOpen()) {
      const std::shared_ptr<ui::Window> above = w.WaitingFor();
      if (!above) break;
      if (!CloseAndWait(*above)) return false;
    }
    if (w.IsOpen() && !CloseAndWait(w)) return false;
  }
  return true;
}

void FormEditor::SelectData() {
  cl::ThreadRequest() = cl::request::Select;
  Win().Update();
  const int response = Calls().selectFilledForm(*this);
  if (response == cl::response::Completed) {
    data::Dictionary& d = data::ThisThread();
    cl::FileManager* values = d.Access(FileId::FilledData);
    d.File(FileId::FilledData).ClearRecord();
    const rt::Long chosen = d.ALI.ID;
    d.FIL1.ID = chosen;
    // The key is positioned from FIL1.ID, and TryNext then reads the chosen data set's values
    // until a record of another data set comes up.
    values->SetKeyFromRecord(Key(static_cast<int>(FileId::FilledData), "FIL1:FiledForm_key"));
    while (values->TryNext() == cl::kBenign && d.FIL1.ID == chosen) {
      // a value belongs to the field of its own page and kind
      for (long i = 1; i <= Queue.Count(); ++i) {
        Queue.Get(i);
        FormControl& e = Queue.Buffer();
        // A value matches the field with the same unique number and page, and only when it is a
        // check-box value exactly when the field is a check placed in the editor.
        if (e.CTLID != d.FIL1.CONTROLID || e.FORMPAGE != d.FIL1.PAGENO) continue;
        if ((e.CTLTYPE == kRegionCheck) != (d.FIL1.ISCHECKBOX != 0)) continue;
        // At most 255 bytes, the most a value buffer holds.
        const std::string value = First(d.FIL1.VALUE.View(), 255);
        if (e.CTLTYPE == kRegionCheck) {
          const bool on = rt::Clip(value) == "Checked";
          if (on && !e.CHECKED) DrawCheck(e);
          if (!on && e.CHECKED) RemoveCheck(e);
        } else if (e.PDFFIELDTYPE == kPdfRadio && !rt::Clip(value).empty()) {
          e.SetValue("x");
          Win().Set(e.CTLNO, Prop::Color, SelectedRadioFieldColor);
          e.CHECKED = 1;
        } else {
          e.SetValue(value);
          // a radio button left blank by the data set shows unchosen
          if (e.PDFFIELDTYPE == kPdfRadio && e.CHECKED) {
            e.CHECKED = 0;
            Win().Set(e.CTLNO, Prop::Color, RadioFieldColor);
          }
        }
        // The changed buffer is written back, and the search stops, so each stored value fills at
        // most one field.
        Queue.Put();
        break;
      }
    }
  }
  Win().Display();
}

void FormEditor::LookupPicture() {
  ui::FileRequest request;
  request.title = "Select File";
  request.masks = ui::ParseFileMasks("All Files|*.*");
  const std::vector<std::string> names = ui::FileDialog(request);
  if (names.empty()) return;
  Win().Set(0, Prop::Pixels, 1L);
  // A temporary image control reads the picture's size in pixels; the page control is then given
  // that size and shows the picture.
  const int probe = Win().CreateControl(ControlType::Image);
  Win().Set(probe, Prop::Text, names.front());
  const long width = Win().GetLong(probe, Prop::ImageWidth), height = Win().GetLong(probe, Prop::ImageHeight);
  Win().Destroy(probe);
  Win().SetPosition(kForm, 0, 0, width, height);
  Win().Set(kForm, Prop::Text, names.front());
  Win().Unhide(kForm);
}

// ---- field events

long FormEditor::FindControl(int control) {
  // Positions start at 1; 0 means the control is not a field, which is always the case for numbers
  // of 0 or less.
  if (control <= 0) return 0;
  for (long i = 1; i <= Queue.Count(); ++i)
    if (Queue.At(i).CTLNO == control) return i;
  return 0;
}

int FormEditor::OnFieldEvent() {
  const int event = Win().EventNo();
  const long position = FindControl(Win().Field());
  // Esc is checked before the position test, so it cancels an insertion even when the control is
  // not a field.
  if (event == ui::ev::AlertKey && Win().Keycode() == ui::key::Esc) CancelInsert();
  if (!position || event == ui::ev::PreAlertKey) return cl::kBenign;
  TakeFieldValues();
  // The entry is loaded into the queue buffer, which the handlers below work on.
  Queue.Get(position);
  switch (event) {
    case ui::ev::AlertKey: {
      const int key = Win().Keycode();
      // A double click edits the field's control; a left click on a radio button chooses it or
      // clears it; other keys on a radio button go to RadioKey.
      if (key == ui::key::MouseLeft2) {
        UpdateRuntimeControl();
        Win().Display();
        Win().Select(Queue.Buffer().CTLNO);
      } else if (key == ui::key::MouseRight) {
        RightClick(position);
      } else if (key == ui::key::MouseLeft && Queue.Buffer().RADIOBUTTONNUMBER > 0) {
        SetCheckState(true);
      } else if (Queue.Buffer().RADIOBUTTONNUMBER > 0) {
        RadioKey(position, key);
      }
      break;
    }
    case ui::ev::Accepted: CheckAccepted(position); break;
    case ui::ev::Selected: FieldSelected(position); break;
    case ui::ev::NewSelection: FieldKeystroke(position); break;
    default: break;
  }
  return cl::kBenign;
}

void FormEditor::RightClick(long position) {
  const int choice = ui::Popup("&Edit|&Delete|&Change Position/Resize");
  // The entry is loaded again after the menu, and the choices below work on that buffer.
  Queue.Get(position);
  FormControl& e = Queue.Buffer();
  switch (choice) {
    case 1:
      UpdateRuntimeControl();
      Bold = e.FONTBOLD;
      Italic = e.FONTIT;
      Underline = e.FONTUL;
      Strike = e.FONTSTRIKE;
      Win().Display();
      Win().Select(e.CTLNO);
      break;
    case 2: DeleteSelectedControl(); break;
    case 3: {
      MorphBox(e.CTLNO);
      const ui::Window::Rect r = Win().Position(e.CTLNO);
      // The moved control's screen rectangle is turned back into page pixels. Example at zoom 1.5
      // and origin 10: x 59 gives 32.
      const Rect page = ToPage({static_cast<Long>(r.x), static_cast<Long>(r.y), static_cast<Long>(r.width),
                                static_cast<Long>(r.height)},
                               ZoomFactor, PageLeft, PageTop);
      const bool moved = page != Rect{e.CTLX, e.CTLY, e.CTLW, e.CTLH};
      e.CTLX = page.x;
      e.CTLY = page.y;
      e.CTLW = page.width;
      e.CTLH = page.height;
      // The PDF rectangle follows only a real move, so an untouched imported field keeps the
      // rectangle read from the PDF.
      if (moved) FollowPixels(e);
      Queue.Put();
      break;
    }
    default: break;
  }
}

void FormEditor::CheckAccepted(long position) {
  FormControl& e = Queue.Buffer();
  if (e.CTLTYPE == kRegionCheck) {
    // A check placed in the editor toggles its X and is written back before the entry is loaded
    // again.
    if (!e.CHECKED) DrawCheck(e); else RemoveCheck(e);
    Queue.Put();
  }
  Queue.Get(position);
  // a radio button whose value already says what it is (left by the keys
  // or a click, not typed into) changes nothing
  const FormControl& b = Queue.Buffer();
  // Acts only when the value and the chosen state disagree. Example: "a" typed into an unchosen
  // button (non-blank value, CHECKED 0) calls SetCheckState(false), which chooses it.
  if (b.PDFFIELDTYPE == kPdfRadio && rt::Clip(b.Value()).empty() != (b.CHECKED == 0)) SetCheckState(false);
}

void FormEditor::FieldSelected(long position) {
  FormControl& e = Queue.Buffer();
  // Kept for FieldKeystroke, which tells a typed value apart from the value the field held on
  // entry.
  ValueOnEntry = First(e.Value(), 127);
  const bool radio = e.PDFFIELDTYPE == kPdfRadio;
  Win().Set(e.CTLNO, Prop::Color, radio && e.CHECKED ? SelectedRadioFieldColor : SelectedFieldColor);
  // The field left before takes its normal colour again, or a radio button's colour for whether it
  // is chosen.
  if (PreviousControl > 0 && PreviousControl != e.CTLNO && Win().Exists(PreviousControl)) {
    long colour = FieldColor;
    if (PreviousType == kPdfRadio) {
      // its state now: values loaded while it had the focus may have
      // chosen or cleared it since
      const long previous = FindControl(PreviousControl);
      const bool checked = previous ? Queue.At(previous).CHECKED != 0 : PreviousChecked != 0;
      colour = checked ? SelectedRadioFieldColor : RadioFieldColor;
    }
    Win().Set(PreviousControl, Prop::Color, colour);
  }
  PreviousControl = e.CTLNO;
  PreviousType = e.PDFFIELDTYPE;
  PreviousChecked = e.CHECKED;
  // The toolbar's font controls show the selected field's font.
  FaceName = e.FONTNAME.View();
  ListFaceName();
  FontSize = FontSizeText(e.FONTSIZE);
  FillFontSizes();
  Bold = e.FONTBOLD;
  Italic = e.FONTIT;
  Underline = e.FONTUL;
  Strike = e.FONTSTRIKE;
  (void)position;
  Win().Display();
}

void FormEditor::FieldKeystroke(long position) {
  const FormControl& e = Queue.At(position);
  if (e.PDFFIELDLENGTH <= 0) return;
  Win().Update(e.CTLNO);
  const std::string value = e.Value();
  // Example: with a length of 5, typing "12345" accepts the field and moves the focus to the next
  // control number; a value that only matches what the field held on entry does not.
  if (value != ValueOnEntry.View() && static_cast<long>(value.size()) == e.PDFFIELDLENGTH) {
    Win().Post(ui::ev::Accepted, e.CTLNO);
    Win().Select(e.CTLNO + 1);
  }
}

void FormEditor::DeleteSelectedControl() {
  const int answer = ui::Message("Are you sure you want to delete selected control?", "CONFIRM",
                                 ui::icon::Question, ui::button::Yes | ui::button::No, ui::button::No);
  if (answer != ui::button::Yes) return;
  // Works on the queue buffer, the entry loaded for the event.
  FormControl& e = Queue.Buffer();
  Win().Destroy(e.CTLNO);
  if (e.LINE_FEQ1 && e.LINE_FEQ2) RemoveCheck(e);
  // Forgotten, so that FieldSelected does not set the colour of a destroyed control.
  if (PreviousControl == e.CTLNO) PreviousControl = -1;
  e.CTLCAPTION.clear();
  e.CTLTIPS.clear();
  Queue.Delete();
}

void FormEditor::SetCheckState(bool byClick) {
  FormControl& clicked = Queue.Buffer();
  if (clicked.RADIOBUTTONNUMBER <= 0) return;
  Win().Update(clicked.CTLNO);
  const int control = clicked.CTLNO;
  const Short group = clicked.PDFFIELDNUMBER;
  // Taken before the group is cleared, because the value decides below whether this button ends up
  // chosen.
  const std::string remembered = First(clicked.Value(), 20);
  // Sorting moves entries, so the clicked entry is found again by its control number after the
  // loop and not by its old position.
  Queue.Sort(&FormControl::CTLNO);
  for (long i = 1; i <= Queue.Count(); ++i) {
    Queue.Get(i);
    FormControl& e = Queue.Buffer();
    if (e.PDFFIELDNUMBER != group || e.RADIOBUTTONNUMBER <= 0) continue;
    e.SetValue("");
    Win().Set(e.CTLNO, Prop::ScreenText, "");
    Win().Set(e.CTLNO, Prop::Color, RadioFieldColor);
    e.CHECKED = 0;
    Queue.Put();
  }
  const long position = FindControl(control);
  Queue.Get(position);
  FormControl& e = Queue.Buffer();
  const bool blank = rt::Clip(remembered).empty();
  // A click chooses a button that was blank, so clicking a chosen button leaves the whole group
  // clear; an accepted value chooses the button when it is non-blank.
  const bool select = byClick ? blank : !blank;
  if (select) {
    e.SetValue("x");
    e.CHECKED = 1;
    Win().Set(e.CTLNO, Prop::Color, SelectedRadioFieldColor);
  }
  // Kept in step, so that FieldSelected colours this button correctly once the focus leaves it.
  if (!byClick) PreviousChecked = e.CHECKED;
  Queue.Put();
  Win().Display();
  if (byClick) Win().Select(control);
}

}  // namespace editor
