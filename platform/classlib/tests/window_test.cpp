/*
 * Tests for the classlib window procedures, run against the headless UI backend that the fixture
 * resets before and after each test. LoggedWindow and Recorder append every operation and event
 * they see to one shared log, so a test can compare the full dispatch order with an expected
 * trace. RecordWindow drives a FileManager over an ISAM Items file to check how insert, change,
 * view, select and delete requests are handled. Other tests cover toolbar routing, resizer
 * arithmetic, context menus, the file picker, error message boxes, field history and the
 * type-ahead locator. Most tests post events with Post, then take them with AcceptPending and hand
 * each one to DispatchEvent.
 */
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "fixture.h"
#include "velmora/classlib/contextmenu.h"
#include "velmora/classlib/filepicker.h"
#include "velmora/classlib/history.h"
#include "velmora/classlib/locator.h"
#include "velmora/classlib/resizer.h"
#include "velmora/classlib/toolbar.h"
#include "velmora/classlib/window.h"
#include "velmora/files/files.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/events.h"
#include "velmora/ui/headless.h"
#include "velmora/ui/keys.h"

namespace {

using namespace cl;
using ui::ControlType;
namespace ev = ui::ev;

// Geometry defaults to zero, so menu items and toolbar buttons that need no place can be declared
// by type and use alone.
ui::ControlDesc Control(ControlType type, std::string use, int x = 0, int y = 0, int w = 0, int h = 0) {
  ui::ControlDesc d;
  d.type = type;
  d.use = std::move(use);
  d.x = x, d.y = y, d.width = w, d.height = h;
  return d;
}

// ?OK 1, ?CANCEL 2, ?NAME 3, ?LIST 4.
ui::WindowDesc Form(std::string caption = "Form") {
  ui::WindowDesc d;
  d.caption = std::move(caption);
  d.width = 200, d.height = 100;
  // The order of this list fixes the control numbers the tests use directly. For example,
  // RecordWindow sets CancelControl to 2 and binds control 3.
  d.controls = {Control(ControlType::Button, "?OK", 10, 80, 40, 14),
                Control(ControlType::Button, "?CANCEL", 60, 80, 40, 14),
                Control(ControlType::Entry, "?NAME", 10, 10, 100, 12),
                Control(ControlType::List, "?LIST", 10, 30, 180, 40)};
  return d;
}

// Writes down what each operation and component was given.
class Recorder : public WindowComponent {
 public:
  // The log is held by reference and is usually LoggedWindow::log, so component lines interleave
  // with the window's own lines in one sequence. The vector must outlive the recorder.
  explicit Recorder(std::vector<std::string>& log, std::string name = "component")
      : log_(log), name_(std::move(name)) {}
  // Returning kBenign lets dispatch go on. The first test's trace shows a component receives each
  // event only after all of the window's own handlers have run.
  int TakeEvent(ProcedureWindow& w) override {
    log_.push_back(name_ + " " + std::to_string(w.Win().EventNo()) + " " + std::to_string(w.Win().Field()));
    return kBenign;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// Records each overridden operation and handler call into log. stopOn and swallow let a test
// choose which event ends the loop and which field event goes no further.
class LoggedWindow : public ProcedureWindow {
 public:
  LoggedWindow() : ProcedureWindow("Logged") {}
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> toPost;  // event, control: posted once the window is open
  int stopOn = 0;                           // a window event that ends the loop
  int swallow = 0;                          // a field event OnFieldEvent ends

  // Events are posted only after Open, so they queue behind the window-opened event; that is why
  // 515 is the first event in each expected trace.
  int Setup() override {
    log.push_back("Setup");
    Load(Form());
    Open();
    for (auto [event, control] : toPost) Win().Post(event, control);
    return kBenign;
  }
  void EventLoop() override {
    log.push_back("EventLoop");
    ProcedureWindow::EventLoop();
  }
  int Teardown() override {
    log.push_back("Teardown");
    return ProcedureWindow::Teardown();
  }
  // Returning kFatal for stopOn makes the base loop stop. The second test shows that Teardown
  // follows at once and the component never sees that event.
  int OnWindowEvent() override {
    log.push_back("Window " + std::to_string(Win().EventNo()));
    return Win().EventNo() == stopOn ? kFatal : kBenign;
  }
  int OnAccepted() override { return Note("Accepted"); }
  int OnRejected() override { return Note("Rejected"); }
  int OnSelected() override { return Note("Selected"); }
  int OnNewSelection() override { return Note("NewSelection"); }
  // kNotify ends handling of this one event: in the second test, the swallowed AlertKey is logged
  // here but never reaches the component.
  int OnFieldEvent() override {
    Note("Field " + std::to_string(Win().EventNo()));
    return Win().EventNo() == swallow ? kNotify : kBenign;
  }

 private:
  // Always returns kBenign. The trace shows the specific handler (for example "Accepted 3") is
  // followed by OnFieldEvent ("Field 1 3") and then the component, so a benign result keeps the
  // chain going.
  int Note(const std::string& what) {
    log.push_back(what + " " + std::to_string(Win().Field()));
    return kBenign;
  }
};

class ClasslibWindow : public cltest::TempFolder {
 protected:
  // The headless backend keeps queued answers and recorded dialogs between calls, so it is reset
  // on both sides of every test.
  void SetUp() override {
    TempFolder::SetUp();
    ui::Headless().Reset();
  }
  void TearDown() override {
    ui::Headless().Reset();
    TempFolder::TearDown();
  }
};

// Expected order: a field event calls its specific handler, then OnFieldEvent, then the component.
// AlertKey (15) has no specific handler. A control-0 event such as User+200 (logged as 1224) goes
// to OnWindowEvent. CloseWindow (513) ends the loop and is followed by Teardown.
TEST_F(ClasslibWindow, OperationsRunInOrderAndComponentsTakeEachEventAfterTheWindow) {
  LoggedWindow w;
  Recorder component(w.log);
  w.AddComponent(&component);
  w.AddComponent(&component);  // once only
  w.toPost = {{ev::Accepted, 3}, {ev::Rejected, 3}, {ev::Selected, 3}, {ev::NewSelection, 3},
              {ev::AlertKey, 4}, {ev::User + 200, 0}, {ev::CloseWindow, 0}};
  // RunWindow runs Setup, EventLoop and Teardown in that order, as the first three kinds of entry
  // in the trace show.
  w.RunWindow();
  const std::vector<std::string> expected = {
      "Setup", "EventLoop",
      "Window 515", "component 515 0",
      "Accepted 3", "Field 1 3", "component 1 3",
      "Rejected 3", "Field 16 3", "component 16 3",
      "Selected 3", "Field 257 3", "component 257 3",
      "NewSelection 3", "Field 2 3", "component 2 3",
      "Field 15 4", "component 15 4",
      "Window 1224", "component 1224 0",
      "Window 513", "component 513 0",
      "Teardown"};
  EXPECT_EQ(w.log, expected);
  EXPECT_FALSE(w.Win().IsOpen());
}

// AlertKey is swallowed by kNotify, so it shows as "Field 15 4" with no component line. User+1
// (1025) returns kFatal, so the Accepted event posted after it is never taken.
TEST_F(ClasslibWindow, NotifyEndsTheEventAndFatalEndsTheLoop) {
  LoggedWindow w;
  Recorder component(w.log);
  w.AddComponent(&component);
  w.swallow = ev::AlertKey;
  w.stopOn = ev::User + 1;
  w.toPost = {{ev::AlertKey, 4}, {ev::User + 1, 0}, {ev::Accepted, 3}};
  w.RunWindow();
  const std::vector<std::string> expected = {"Setup", "EventLoop", "Window 515", "component 515 0",
                                             "Field 15 4", "Window 1025", "Teardown"};
  EXPECT_EQ(w.log, expected);
  EXPECT_FALSE(w.Win().IsOpen());  // Teardown closed it
}

TEST_F(ClasslibWindow, PositionIsSavedAndRestoredUnderTheProcedureName) {
  IniMgr ini;
  ini.Setup("Quintrel.INI");
  {
    // The inner scope destroys this window before the second is built, so the restore depends only
    // on what was written to the INI.
    ProcedureWindow w("UpdateForms");
    w.Load(Form());
    EXPECT_FALSE(w.RestorePosition(ini));
    // Control 0 stands for the window itself; here the window is placed at 12,34 with size
    // 250×150.
    w.Win().SetPosition(0, 12, 34, 250, 150);
    w.SavePosition(ini);
  }
  // A new instance with the same procedure name finds the saved entry, while "ShowAll" at the end
  // finds none.
  ProcedureWindow again("UpdateForms");
  again.Load(Form());
  ASSERT_TRUE(again.RestorePosition(ini));
  const ui::Window::Rect r = again.Win().Position(0);
  EXPECT_EQ(r.x, 12);
  EXPECT_EQ(r.y, 34);
  EXPECT_EQ(r.width, 250);
  EXPECT_EQ(r.height, 150);
  EXPECT_EQ(ini.Fetch("UpdateForms", "XPos"), "12") << "kept under the procedure name";
  ProcedureWindow other("ShowAll");
  other.Load(Form());
  EXPECT_FALSE(other.RestorePosition(ini));
}

TEST_F(ClasslibWindow, TheProgramIconGoesToWindowsWithoutOne) {
  // SetSystemIcon is program-wide and is applied at Open only to windows whose description carries
  // no icon of its own, as the two Get calls check.
  SetSystemIcon("edit.ico");
  ProcedureWindow plain("Plain"), own("Own");
  plain.Load(Form());
  ui::WindowDesc d = Form();
  d.icon = "own.ico";
  own.Load(d);
  plain.Open();
  own.Open();
  EXPECT_EQ(plain.Win().Get(0, ui::Prop::Icon), "edit.ico");
  EXPECT_EQ(own.Win().Get(0, ui::Prop::Icon), "own.ico");
  SetSystemIcon("");
}

// ---- record windows

#pragma pack(push, 1)
struct Item {
  // Packed so that the struct's bytes line up with the Items declaration (ID as a Long at offset
  // 0, then the 20-byte NAME CString). This lets BindRecord point the declaration straight at an
  // Item.
  int32_t id;
  rt::CString<20> name;
};
#pragma pack(pop)

class RecordWindow : public ProcedureWindow {
 public:
  // Primary is set before RunWindow so that PrepareRequest and OK act on this file manager.
  explicit RecordWindow(FileManager* fm) : ProcedureWindow("UpdateItem") { Primary = fm; }
  std::vector<std::string> captions;
  bool primed = false;
  std::vector<int> toAccept;  // controls accepted once the window is open

  int Setup() override {
    // TakeRequest consumes the per-thread request; Run checks afterwards that ThreadRequest()
    // reads 0.
    TakeRequest();
    Load(Form("Item"));
    CancelControl = 2;
    // A View request leaves OkControl unset, so accepting control 1 completes nothing and only
    // Cancel ends the window.
    if (Request != request::View) OkControl = 1;
    // For a Delete request the delete test shows the window never reaches EventLoop, whichever
    // answer is given. Returning kNotify from Setup skips the loop.
    if (PrepareRequest() != kBenign) return kNotify;
    Open();
    // Control 3 is bound to the caller's record after Open; Display then shows the current NAME,
    // and OK copies the edited text back into rec.
    Win().Bind(3, ui::UseVar::Of(rec->name));
    Win().Display();
    for (int c : toAccept) Win().Post(ev::Accepted, c);
    return kBenign;
  }
  void EventLoop() override {
    // The caption depends on the request: "View Record", "Record Will Be Added" or "Record Will Be
    // Changed", while Select keeps the form's own "Item". It is captured once per run.
    SetRecordCaption();
    captions.push_back(Win().Get(0, ui::Prop::Text));
    ProcedureWindow::EventLoop();
  }
  // Per the caption test, this is reached only for Insert requests.
  int OnRecordPrimed() override {
    primed = true;
    return kBenign;
  }
  Item* rec = nullptr;
};

class ClasslibWindowRecord : public ClasslibWindow {
 protected:
  void SetUp() override {
    ClasslibWindow::SetUp();
    errors.Setup();
    // One Long ID field and one 20-character CString NAME, with key ID_Key on field 1 marked
    // primary and case-insensitive.
    decl = db::DeclBuilder("Items", "ITM")
               .Driver("ISAM")
               .Name(".\\data\\items.tps")
               .Field(db::Type::Long, "ID")
               .Field(db::Type::CString, "NAME", 20)
               .Key("ID_Key", {1}, db::kKeyNoCase | db::kKeyPrimary)
               .Build();
    // The declaration's record is the fixture's rec, so every read or write by fm lands in rec.
    // ClearRecord then resets it.
    decl->BindRecord(reinterpret_cast<uint8_t*>(&rec));
    decl->ClearRecord();
    fm.SetFile(decl.get());
    fm.SetLabel("Items");
    fm.SetErrors(&errors);
    // SetCreate(true) allows Open to create the file in the test's folder; the assertion requires
    // Open to succeed.
    fm.SetCreate(true);
    fm.Setup();
    fm.AddKey(1, "ITM:ID_Key", 1);
    ASSERT_EQ(fm.Open(), kBenign);
  }
  void TearDown() override {
    // The file is closed before the base fixture tears down.
    fm.Close();
    fm.Teardown();
    ClasslibWindow::TearDown();
  }
  // Runs the window for a request; the response it left.
  int Run(int req, std::vector<int> accept, RecordWindow* out = nullptr) {
    RecordWindow w(&fm);
    w.rec = &rec;
    w.toAccept = accept;
    // ThreadResponse is seeded first so that the equality check after the run tests a value the
    // window left, not a leftover one.
    ThreadRequest() = static_cast<rt::Byte>(req);
    ThreadResponse() = 9;
    const int r = w.RunWindow();
    EXPECT_EQ(ThreadRequest(), 0) << "the window took the request";
    EXPECT_EQ(ThreadResponse(), r);
    // The window is local to Run, so its captions and primed flag are copied out before it is
    // destroyed.
    if (out) {
      out->captions = w.captions;
      out->primed = w.primed;
    }
    return r;
  }
  // Counts records by walking key 1 from the start with TryNext until it stops returning kBenign.
  long Count() {
    long n = 0;
    fm.SetKey(1);
    while (fm.TryNext() == kBenign) ++n;
    return n;
  }
  ErrorReporter errors;
  Item rec{};
  std::unique_ptr<db::FileDecl> decl;
  FileManager fm;
};

TEST_F(ClasslibWindowRecord, CaptionFollowsTheRequest) {
  struct Case {
    int request;
    const char* caption;
  };
  // Each case accepts control 2 (Cancel), so the loop runs exactly once and records a single
  // caption; primed must be true only for Insert.
  for (Case c : {Case{request::View, "View Record"}, Case{request::Insert, "Record Will Be Added"},
                 Case{request::Change, "Record Will Be Changed"}, Case{request::Select, "Item"}}) {
    SCOPED_TRACE(c.request);
    RecordWindow seen(&fm);
    fm.PrimeRecord();
    Run(c.request, {2}, &seen);
    ASSERT_EQ(seen.captions.size(), 1u);
    EXPECT_EQ(seen.captions[0], c.caption);
    EXPECT_EQ(seen.primed, c.request == request::Insert);
  }
}

// Insert with OK adds one record. Change reads it back with Next, edits rec.name and saves it with
// OK. An Insert ended by Cancel adds nothing, so the count stays 1.
TEST_F(ClasslibWindowRecord, OkWritesTheRecordAndCancelLeavesIt) {
  fm.PrimeRecord();
  rec.name = "Invoice";
  EXPECT_EQ(Run(request::Insert, {1}), response::Completed);
  ASSERT_EQ(Count(), 1);

  fm.SetKey(1);
  ASSERT_EQ(fm.Next(), kBenign);
  rec.name = "Receipt";  // shown in ?NAME, taken back by OK
  EXPECT_EQ(Run(request::Change, {1}), response::Completed);
  fm.SetKey(1);
  ASSERT_EQ(fm.Next(), kBenign);
  EXPECT_EQ(rt::Clip(rec.name.View()), "Receipt");

  fm.PrimeRecord();
  EXPECT_EQ(Run(request::Insert, {2}), response::Cancelled);
  EXPECT_EQ(Count(), 1);
  // in view mode there is no OK control: control 1 completes nothing
  EXPECT_EQ(Run(request::View, {1, 2}), response::Cancelled);
}

// No is tried before Yes so that the record still exists for the Yes round. Each round asks
// exactly one confirmation; Yes completes and removes the record, and No cancels and keeps it.
TEST_F(ClasslibWindowRecord, DeleteAsksFirstAndNeverShowsTheWindow) {
  fm.PrimeRecord();
  rec.name = "Invoice";
  ASSERT_EQ(fm.Insert(), kBenign);
  for (int answer : {ui::button::No, ui::button::Yes}) {
    SCOPED_TRACE(answer);
    fm.SetKey(1);
    ASSERT_EQ(fm.Next(), kBenign);
    // Clears earlier dialogs so that AskedDialogs holds only this round's question.
    ui::Headless().Reset();
    ui::Headless().AnswerMessage(answer);
    RecordWindow seen(&fm);
    const int r = Run(request::Delete, {}, &seen);
    EXPECT_TRUE(seen.captions.empty()) << "the window did not run";
    auto asked = ui::Headless().AskedDialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.text, "Are you sure you want to delete the highlighted record?");
    EXPECT_EQ(asked[0].message.caption, "Confirm Delete");
    EXPECT_EQ(r, answer == ui::button::Yes ? response::Completed : response::Cancelled);
    EXPECT_EQ(Count(), answer == ui::button::Yes ? 0 : 1);
  }
}

// ThreadRequest and NavigationRequest are per thread: a new thread reads 0, and its own write
// leaves the main thread's value unchanged. Both are reset to 0 at the end so that later tests on
// this thread start clean.
TEST(ClasslibWindowThreads, HandOverIsPerThread) {
  ThreadRequest() = request::Change;
  NavigationRequest() = 3009;
  int otherRequest = -1;
  long otherNavigation = -1;
  std::thread([&] {
    otherRequest = ThreadRequest();
    otherNavigation = NavigationRequest();
    ThreadRequest() = request::Delete;
  }).join();
  EXPECT_EQ(otherRequest, 0);
  EXPECT_EQ(otherNavigation, 0);
  EXPECT_EQ(ThreadRequest(), request::Change);
  ThreadRequest() = 0;
  NavigationRequest() = 0;
}

// ---- toolbar router, resizer, context menu, file picker, messages

class TreeClient : public ToolbarClient {
 public:
  std::vector<int> buttons;
  // Buttons from NextParent through PreviousRow are kept by the client. Others go to
  // DefaultMapping, which the test shows re-posting Accepted to the client's matching button, or
  // doing nothing when that button is disabled.
  void OnToolbarButton(ui::Window& w, int button) override {
    if (button >= toolbar::NextParent && button <= toolbar::PreviousRow) buttons.push_back(button);
    else DefaultMapping(w, button);
  }
};

TEST_F(ClasslibWindow, ToolbarButtonsGoToTheClientOfTheFocusedControl) {
  ui::WindowDesc d = Form();
  ui::ControlDesc insert = Control(ControlType::Button, "?INSERT");
  ui::ControlDesc change = Control(ControlType::Button, "?CHANGE");
  d.controls.push_back(insert);  // 5
  d.controls.push_back(change);  // 6
  for (int n : {toolbar::Insert, toolbar::Change, toolbar::NextRow}) {
    ui::ControlDesc b = Control(ControlType::Button, "");
    b.number = n;
    d.toolbar.push_back(b);
  }
  ProcedureWindow w("Tree");
  w.Load(d);
  w.Open();
  // the toolbar is numbered first: the controls follow it
  const int ok = w.Win().Number("?OK"), name = w.Win().Number("?NAME"), list = w.Win().Number("?LIST");
  const int insertButton = w.Win().Number("?INSERT"), changeButton = w.Win().Number("?CHANGE");
  TreeClient tree, other;
  tree.CONTROL = list, tree.INSERTBUTTON = insertButton, tree.CHANGEBUTTON = changeButton;
  other.CONTROL = name, other.INSERTBUTTON = ok;
  ToolbarRouter router;
  router.Attach(w);
  router.AddTarget(&tree, list);
  router.AddTarget(&other, name);
  // The opened event is taken without dispatch; afterwards the router already points at the list's
  // client.
  while (w.Win().AcceptPending()) {}  // the window-opened event
  EXPECT_EQ(router.Current(), &tree);

  struct Step {
    int event, control;
  };
  std::vector<Step> seen;
  // Queues every step, then takes and dispatches pending events until none are left. This also
  // records events the dispatch itself posts, such as the re-posted button press.
  auto run = [&](std::vector<Step> steps) {
    seen.clear();
    for (Step s : steps) w.Win().Post(s.event, s.control);
    while (w.Win().AcceptPending()) {
      seen.push_back({w.Win().EventNo(), w.Win().Field()});
      w.DispatchEvent();
    }
  };
  // Insert maps to insertButton and adds a third event, while NextRow stays with TreeClient and
  // posts nothing.
  run({{ev::Accepted, toolbar::Insert}, {ev::Accepted, toolbar::NextRow}});
  ASSERT_EQ(seen.size(), 3u);  // the insert button's accepted event follows
  EXPECT_EQ(seen[2].event, ev::Accepted);
  EXPECT_EQ(seen[2].control, insertButton);
  EXPECT_EQ(tree.buttons, std::vector<int>{toolbar::NextRow});

  w.Win().Disable(changeButton);
  run({{ev::Accepted, toolbar::Change}});
  EXPECT_EQ(seen.size(), 1u) << "a disabled button is not pressed";

  // Selecting ?NAME moves the router to other, so the same Insert now presses other's
  // INSERTBUTTON, which is ?OK.
  run({{ev::Selected, name}, {ev::Accepted, toolbar::Insert}});
  EXPECT_EQ(router.Current(), &other);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].control, ok);
}

// Edges are checked one at a time so that a failure names the edge that differs.
void ExpectPlace(const ui::Window::Rect& r, const ui::Window::Rect& want) {
  EXPECT_EQ(r.x, want.x);
  EXPECT_EQ(r.y, want.y);
  EXPECT_EQ(r.width, want.width);
  EXPECT_EQ(r.height, want.height);
}

TEST_F(ClasslibWindow, ResizerKeepsControlsInProportion) {
  ui::WindowDesc d = Form();
  ui::ControlDesc menu = Control(ControlType::Menu, "?FILE");
  menu.children = {Control(ControlType::Item, "?EXIT")};
  d.menus = {menu};
  ProcedureWindow w("Sized");
  w.Load(d);
  w.Open();
  // Pixels is set so that the positions below are plain pixel values.
  w.Win().Set(0, ui::Prop::Pixels, 1L);
  w.Win().SetPosition(0, 0, 0, 400, 200);
  const int list = w.Win().Number("?LIST"), ok = w.Win().Number("?OK"), name = w.Win().Number("?NAME");
  w.Win().SetPosition(list, 20, 40, 360, 80);
  w.Win().SetPosition(ok, 300, 160, 60, 20);
  w.Win().SetPosition(name, 20, 10, 100, 20);
  WindowResizer resizer;
  resizer.Setup(w);
  // The resizer took 400×200 as its base in Setup; 800×300 gives scales of 2 across and 1.5 down.
  w.Win().SetPosition(0, 0, 0, 800, 300);  // as maximized
  while (w.Win().AcceptPending()) {}  // the window-opened event
  w.Win().Post(ev::Sized);
  ASSERT_TRUE(w.Win().AcceptPending());
  w.DispatchEvent();
  // the list takes the room; the button keeps its size, centred where the
  // scaled one would be; the entry keeps its height
  ExpectPlace(w.Win().Position(list), {40, 60, 720, 120});
  ExpectPlace(w.Win().Position(ok), {630, 245, 60, 20});
  ExpectPlace(w.Win().Position(name), {40, 20, 200, 20});
}

TEST(ClasslibResizer, EdgesAreScaledAndRounded) {
  using R = ui::Window::Rect;
  struct Case {
    R control, base, now, want;
  };
  // Worked examples. Case 2: at 1.5 the left edge 3 becomes 4.5, rounded to 5, and the right edge
  // 6 becomes 9, so width is 4. Case 3 starts at that same 9, which is why touching controls still
  // touch. Case 5: only the base size counts, giving scales of 2 and 1, so {10,10,20,20} becomes
  // {20,10,40,20}. Case 6: a base width of 0 returns the control unchanged.
  const Case cases[] = {
      {{10, 10, 100, 12}, {0, 0, 200, 100}, {0, 0, 400, 150}, {20, 15, 200, 18}},
      // halves round away from zero at each edge; touching controls still touch
      {{3, 3, 3, 3}, {0, 0, 200, 100}, {0, 0, 300, 150}, {5, 5, 4, 4}},
      {{6, 6, 3, 3}, {0, 0, 200, 100}, {0, 0, 300, 150}, {9, 9, 5, 5}},
      // smaller than the base
      {{100, 50, 80, 40}, {0, 0, 200, 100}, {0, 0, 100, 50}, {50, 25, 40, 20}},
      // the window's own place does not count, only its size
      {{10, 10, 20, 20}, {30, 40, 100, 100}, {500, 500, 200, 100}, {20, 10, 40, 20}},
      // a base without a size leaves the control where it is
      {{10, 10, 20, 20}, {0, 0, 0, 100}, {0, 0, 200, 200}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    ExpectPlace(WindowResizer::Place(c.control, c.base, c.now), c.want);
  }
  // what each kind of control keeps, smaller and larger than the base
  using K = WindowResizer::Keep;
  EXPECT_EQ(WindowResizer::KeepOf(ControlType::Button), K::Size);
  EXPECT_EQ(WindowResizer::KeepOf(ControlType::DropList), K::Height);
  EXPECT_EQ(WindowResizer::KeepOf(ControlType::List), K::Nothing);
  const R base{0, 0, 200, 100}, button{100, 80, 40, 14};
  // Scaled, the button is {200,160,80,28} with centre 240,174. Size keeps 40×14 around that
  // centre, giving {220,167}. When the window shrinks, the scaled size {20,7} is used, so Size
  // never enlarges a control.
  ExpectPlace(WindowResizer::Place(button, base, {0, 0, 400, 200}, K::Size), {220, 167, 40, 14});
  ExpectPlace(WindowResizer::Place(button, base, {0, 0, 100, 50}, K::Size), {50, 40, 20, 7});
  ExpectPlace(WindowResizer::Place(button, base, {0, 0, 400, 200}, K::Height), {200, 167, 80, 14});
  // narrower but taller: the width shrinks, the height stays the button's own
  ExpectPlace(WindowResizer::Place(button, base, {0, 0, 100, 400}, K::Size), {50, 341, 20, 14});
  ExpectPlace(WindowResizer::Place(button, base, {0, 0, 400, 50}, K::Size), {220, 40, 40, 7});
}

TEST_F(ClasslibWindow, ResizerPlacesTheControlsForARestoredSizeWhenTheWindowOpens) {
  ProcedureWindow w("Restored");
  w.Load(Form());
  w.Win().Set(0, ui::Prop::Pixels, 1L);
  // The base size is set before Open; Setup after Open takes 400×200 as its reference.
  w.Win().SetPosition(0, 0, 0, 400, 200);
  const int list = w.Win().Number("?LIST");
  w.Win().SetPosition(list, 20, 40, 360, 80);
  w.Open();
  WindowResizer resizer;
  resizer.Setup(w);
  int fitted = 0;
  resizer.AfterResize = [&] { ++fitted; };
  // what a restored position does: the window is larger before its
  // opened event is taken
  w.Win().SetPosition(0, 0, 0, 600, 400);
  ASSERT_TRUE(w.Win().AcceptPending());
  ASSERT_EQ(w.Win().EventNo(), ev::OpenWindow);
  // Dispatching the opened event fits the controls and calls AfterResize once.
  w.DispatchEvent();
  ExpectPlace(w.Win().Position(list), {30, 80, 540, 160});
  EXPECT_EQ(fitted, 1);
  // opened at its own size: nothing moves
  ProcedureWindow same("Same");
  same.Load(Form());
  same.Open();
  WindowResizer still;
  still.Setup(same);
  still.AfterResize = [&] { ++fitted; };
  // A window that opens at its base size moves nothing, so fitted stays at 1.
  ASSERT_TRUE(same.Win().AcceptPending());
  same.DispatchEvent();
  EXPECT_EQ(fitted, 1);
}

TEST_F(ClasslibWindow, ContextMenuPostsTheChosenItemsEvent) {
  ProcedureWindow w("Menu");
  w.Load(Form());
  w.Open();
  ContextMenu menu;
  // Items are split on '|'. The shown asserts tie the '~' entry to a greyed item and '-' to a
  // rule, giving four entries.
  menu.Setup("&Insert|~&Change|-|&Delete");
  // Item 3 is tied to posting Accepted on control 2.
  menu.SetItemEvent(3, ev::Accepted, 2);
  // Empties the queue so that the only pending event after Ask can be the one the menu posts.
  while (w.Win().AcceptPending()) {}
  for (int answer : {0, 1, 3}) {
    SCOPED_TRACE(answer);
    ui::Headless().AnswerPopup(answer);
    EXPECT_EQ(menu.Ask(w.Win()), answer);
    const bool posted = w.Win().AcceptPending();
    // Ask returns the queued answer, but only answer 3 posts an event; 0 and 1 post none.
    EXPECT_EQ(posted, answer == 3);
    if (posted) {
      EXPECT_EQ(w.Win().Field(), 2);
    }
  }
  auto asked = ui::Headless().AskedDialogs();
  ASSERT_EQ(asked.size(), 3u);
  ASSERT_EQ(asked[0].popup.size(), 4u);
  EXPECT_TRUE(asked[0].popup[1].greyed);
  EXPECT_TRUE(asked[0].popup[2].rule);
}

TEST_F(ClasslibWindow, FilePickerKeepsItsSettingsAndClearsOnCancelWhenAsked) {
  FilePicker picker;
  // With clearOnCancel set, a cancelled Ask empties FileName.
  picker.Init("Select PDF File", {.clearOnCancel = true});
  picker.AddMask("PDF Files", "*.pdf");
  picker.FileName = "old.pdf";
  ui::Headless().AnswerFile({"/home/u/a.pdf"});
  ASSERT_TRUE(picker.Ask());
  EXPECT_EQ(picker.FileName, "/home/u/a.pdf");
  // No answer is queued, so the headless dialog is cancelled.
  EXPECT_FALSE(picker.Ask());  // cancelled
  EXPECT_EQ(picker.FileName, "");

  FilePicker attach;
  attach.Init("Choose File to Attach", {.multiple = true});
  attach.AddMasks("All|*.*|Text|*.txt");
  attach.FileName = "keep.txt";
  // Without clearOnCancel, a cancelled Ask keeps the earlier FileName.
  EXPECT_FALSE(attach.Ask());
  EXPECT_EQ(attach.FileName, "keep.txt");
  ui::Headless().AnswerFile({"/home/u/a.txt", "/home/u/b.txt"});
  ASSERT_TRUE(attach.Ask());
  EXPECT_EQ(attach.Names.size(), 2u);
  // With multiple selection, Names holds every chosen path and FileName is their combined dialog
  // text.
  EXPECT_EQ(attach.FileName, ui::FileDialogText(attach.Names));

  auto asked = ui::Headless().AskedDialogs();
  // There are four recorded file dialogs: two from picker, then two from attach. asked[0] shows
  // the current FileName is passed in as the starting name.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].file.title, "Select PDF File");
  EXPECT_EQ(asked[0].file.fileName, "old.pdf");
  ASSERT_EQ(asked[0].file.masks.size(), 1u);
  EXPECT_EQ(asked[0].file.masks[0].pattern, "*.pdf");
  EXPECT_TRUE(asked[3].file.multiple);
  ASSERT_EQ(asked[3].file.masks.size(), 2u);
  EXPECT_EQ(asked[3].file.masks[1].pattern, "*.txt");
}

TEST_F(ClasslibWindow, ErrorManagerMessagesShowAsMessageBoxes) {
  // Routes the error reporter's messages to headless message boxes so that they are recorded as
  // dialogs.
  ui::InstallMessageHandler();
  ErrorReporter e;
  e.Setup();
  rt::SetError(rt::kFileNotFound);
  e.ThrowFile(Msg::OpenFailed, "PageControls");
  auto asked = ui::Headless().AskedDialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, ui::HeadlessBackend::Asked::Message);
  EXPECT_EQ(asked[0].message.caption, "Error");
  // rfind with position 0 is a prefix test: the message must start with the quoted text.
  EXPECT_EQ(asked[0].message.text.rfind("Unable to open PageControls:", 0), 0u);
  rt::ClearError();
}

}  // namespace

// ---- field history and the type-ahead locator

namespace {

void Pump(ProcedureWindow& w) {
  // Stops when the window closes, the queue is empty, or a dispatch returns kFatal.
  while (w.Win().IsOpen() && w.Win().AcceptPending())
    if (w.DispatchEvent() == kFatal) break;
}

}  // namespace

TEST_F(ClasslibWindowRecord, HistoryKeyPutsBackOneListedField) {
  // The history key is Ctrl+H; control 5 is created at run time and is not added to the history.
  constexpr int kHistory = ui::key::Ctrl | 'H';
  constexpr int kId = 5;
  // A window on the Items record: ?NAME takes part in the history, the
  // ID entry (created at run time) does not.
  auto open = [&](ProcedureWindow& w, FieldHistory& history, int request) {
    // Request is set directly on the window instead of through ThreadRequest.
    w.Primary = &fm;
    w.Request = request;
    w.OkControl = 1;
    w.CancelControl = 2;
    w.Load(Form("Item"));
    w.Open();
    ASSERT_EQ(w.Win().CreateControl(ControlType::Entry, kId), kId);
    w.Win().Unhide(kId);
    w.Win().Bind(3, ui::UseVar::Of(rec.name));
    w.Win().Bind(kId, ui::UseVar{&rec.id, sizeof rec.id, ui::UseKind::Long});
    history.Setup(w, kHistory, *decl);
    // Only field 3 is listed; an unknown label is refused with false.
    ASSERT_TRUE(history.AddField(3, "ITM:NAME"));
    EXPECT_FALSE(history.AddField(4, "ITM:NOSUCHFIELD"));
    w.Win().Display();
    // Takes the opened event so that the history is active before any typing.
    Pump(w);
  };
  auto shown = [](ProcedureWindow& w, int control) { return rt::Clip(w.Win().Get(control, ui::Prop::ScreenText)); };

  // a new record before any was saved: the key gives the prepared value
  {
    fm.PrimeRecord();
    rec.name = "Draft";
    ProcedureWindow w("UpdateItem");
    FieldHistory history;
    open(w, history, request::Insert);
    w.Win().InputType(3, "Invoice");
    // Before any save, the key puts back the value the record held when the window opened
    // ("Draft"), not the typed text.
    ASSERT_TRUE(w.Win().InputKey(3, kHistory));
    Pump(w);
    EXPECT_EQ(shown(w, 3), "Draft");
    w.Win().InputType(3, "Invoice");
    w.Win().Post(ev::Accepted, 1);
    Pump(w);
    ASSERT_EQ(w.Response, response::Completed);
  }
  // Saved after the first insert so that later stages can check that the ID is left alone.
  const int32_t id = rec.id;
  // a change: the key undoes the edit of its field and of no other
  {
    fm.SetKey(1);
    ASSERT_EQ(fm.Next(), kBenign);
    ProcedureWindow w("UpdateItem");
    FieldHistory history;
    open(w, history, request::Change);
    w.Win().InputType(3, "Wrong");
    w.Win().InputType(kId, "77");
    // Control 5 is not listed, so the key is not alerted there and its typed "77" stays.
    EXPECT_FALSE(w.Win().InputKey(kId, kHistory)) << "the key is not alerted on a field outside the list";
    ASSERT_TRUE(w.Win().InputKey(3, kHistory));
    Pump(w);
    // For a change, the key restores the stored "Invoice" for field 3 only.
    EXPECT_EQ(shown(w, 3), "Invoice");
    EXPECT_EQ(shown(w, kId), "77");
    EXPECT_EQ(rec.id, id) << "the other field's record value is untouched";
    w.Win().InputType(kId, std::to_string(id));
    w.Win().InputType(3, "Receipt");
    w.Win().Post(ev::Accepted, 1);
    Pump(w);
    ASSERT_EQ(w.Response, response::Completed);
  }
  // the next new record: the key repeats the value of the record saved last
  {
    fm.PrimeRecord();
    ProcedureWindow w("UpdateItem");
    FieldHistory history;
    open(w, history, request::Insert);
    EXPECT_EQ(shown(w, 3), "");
    ASSERT_TRUE(w.Win().InputKey(3, kHistory));
    Pump(w);
    // For the next insert, the key repeats the last saved value, "Receipt", while the new record
    // keeps its own ID.
    EXPECT_EQ(shown(w, 3), "Receipt");
    EXPECT_NE(rec.id, id) << "the new record keeps its own number";
    // a read-only field is left alone
    w.Win().InputType(3, "Other");
    // Update copies "Other" into rec.name first; Restore then refuses the read-only field and
    // leaves the value as it is.
    w.Win().Update(3);
    w.Win().Set(3, ui::Prop::ReadOnly, 1L);
    EXPECT_FALSE(history.Restore(3));
    EXPECT_EQ(rt::Clip(rec.name.View()), "Other");
    w.Win().Post(ev::Accepted, 2);
    Pump(w);
    EXPECT_EQ(w.Response, response::Cancelled);
  }
  // One record remains: it was inserted, then changed, and the final insert was cancelled.
  EXPECT_EQ(Count(), 1);
}

TEST_F(ClasslibWindow, LocatorSelectsTheRowOfTheTypedPrefix) {
  struct Names : ui::RowSource {
    std::vector<std::string> rows;
    long Rows() const override { return static_cast<long>(rows.size()); }
    // Rows are 1-based, so row 1 reads rows[0].
    std::string Field(long row, int) const override { return rows[static_cast<size_t>(row - 1)]; }
  } names;
  names.rows = {"Alpha", "beta", "Beta 2", "Delta"};
  ProcedureWindow w("Locate");
  w.Load(Form());
  w.Open();
  const int list = w.Win().Number("?LIST");
  w.Win().SetRows(list, &names);
  TypeAheadLocator locator;
  // The locator gets two callbacks: the row count and the text of a given row.
  locator.Init(w.Win(), list, [&] { return names.Rows(); }, [&](long row) { return names.Field(row, 1); });
  struct Case {
    const char* typed;
    long row;
  };
  // The cases show matching ignores case and selects the first row not sorting before the typed
  // text, or the last row when none qualifies. "B" selects "beta" (2). "BETA " sorts after "beta",
  // so it selects "Beta 2" (3). "C" selects "Delta" (4). "Z" falls back to the last row. "0" sorts
  // before "Alpha", so it selects row 1.
  for (Case c : {Case{"B", 2}, Case{"BETA 2", 3}, Case{"BETA ", 3}, Case{"C", 4}, Case{"Z", 4}, Case{"ALPHA", 1},
                 Case{"0", 1}}) {
    SCOPED_TRACE(c.typed);
    locator.Reset();
    w.Win().Set(list, ui::Prop::Selected, 0L);
    for (const char* k = c.typed; *k; ++k) {
      // A space is sent as key::Space; every other character is sent as its own code.
      const int code = *k == ' ' ? ui::key::Space : *k;
      EXPECT_TRUE(w.Win().InputKey(list, code)) << "alerted on the list";
      // Each key yields two events, the pre-alert and then the alert, before Keycode is read.
      ASSERT_TRUE(w.Win().AcceptPending());  // pre-alert
      ASSERT_TRUE(w.Win().AcceptPending());
      EXPECT_TRUE(locator.TakeKey(w.Win().Keycode()));
    }
    EXPECT_EQ(w.Win().GetLong(list, ui::Prop::Selected), c.row);
    EXPECT_EQ(locator.Typed(), c.typed);
  }
  // Ctrl+H and Enter are left for other handlers.
  EXPECT_FALSE(locator.TakeKey(ui::key::Ctrl | 'H'));
  EXPECT_FALSE(locator.TakeKey(ui::key::Enter));
  names.rows.clear();
  locator.Reset();
  w.Win().Set(list, ui::Prop::Selected, 0L);
  // With no rows, the key is still taken but nothing is selected.
  EXPECT_TRUE(locator.TakeKey('A'));
  EXPECT_EQ(w.Win().GetLong(list, ui::Prop::Selected), 0);
}
