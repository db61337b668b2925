/*
 * Drives the Qt backend of the window model from end to end. Windows described by WindowDesc are
 * created and opened either on this GUI thread or on procedure threads started with rt::Start.
 * Each test then inspects the Qt widgets the backend built, reached through
 * backend_->WindowWidget, ControlWidget and ClientWidget. Synthetic Qt events are sent straight to
 * those widgets, and the results are read back from the model. Message boxes, file dialogs and
 * popup menus run a loop of their own on the GUI thread, so a QTimer polling the active modal
 * widget answers them while Pump spins the loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QTextBrowser>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>

#include "qt_app.h"
#include "../src/qt/qt_geometry.h"
#include "fixtures.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/keys.h"
#include "velmora/ui/qt_backend.h"
#include "velmora/ui/window.h"

namespace ui {
namespace {

using test::C;
using test::TextRows;

// Fixture shared by the whole suite: one QApplication and one QtBackend live from SetUpTestSuite
// to TearDownTestSuite. The backend pointer and the helpers are static, so lambdas and free code
// can use them without capturing the fixture.
class UiQtBackend : public ::testing::Test {
 protected:
  // The application must exist before any widget is made, and the backend is installed globally
  // with SetBackend before any test creates a window.
  static void SetUpTestSuite() {
    uitest::StartQtApplication("ui_tests");
    backend_ = new QtBackend();
    SetBackend(backend_);
  }
  // Uninstalls the backend before deleting it, and drains pending events in between, so posted
  // work such as deferred deletes runs while the backend still exists.
  static void TearDownTestSuite() {
    SetBackend(nullptr);
    QCoreApplication::processEvents();
    delete backend_;
    backend_ = nullptr;
  }

  // Spins the event loop until done returns true or ms milliseconds pass, and returns whether done
  // became true. With a predicate that is always false, it just runs the loop for ms, which the
  // tests use to let queued work settle.
  static bool Pump(const std::function<bool()>& done, int ms = 5000) {
    return ui::ProcessEventsUntil(done, ms);
  }

  // Opens a window on this thread and waits until it is shown.
  static std::shared_ptr<Window> OpenHere(const WindowDesc& d, const RowSource* rows = nullptr, int list = 0) {
    // Creation, row binding and Open all run on the calling GUI thread, so the caller drains its
    // events with AcceptPending rather than a blocking Accept loop; rows, when given, go to
    // control number list before Open.
    auto w = Window::Create(d);
    if (rows) w->SetRows(list, rows);
    w->Open();
    // The handle is read at once, but the widget appears only after the backend mirrors the
    // window, so the pump waits up to five seconds for it to exist and show.
    long handle = w->GetLong(0, Prop::Handle);
    EXPECT_TRUE(Pump([&] { return backend_->WindowWidget(handle) && backend_->WindowWidget(handle)->isVisible(); }));
    Pump([] { return false; }, 100);  // let the mirror settle
    return w;
  }
  // Takes the shared_ptr by value, so the reset below drops this reference; the test then waits
  // until the backend has no widget left for the handle.
  static void CloseHere(std::shared_ptr<Window> w) {
    long handle = w->GetLong(0, Prop::Handle);
    w->Close();
    w.reset();
    EXPECT_TRUE(Pump([&] { return !backend_->WindowWidget(handle); }));
  }
  // Maps a control number of a model window to its Qt widget through the window's handle; callers
  // compare the result with null before using it.
  static QWidget* Widget(const Window& w, int control) {
    return backend_->ControlWidget(w.GetLong(0, Prop::Handle), control);
  }

  // Set once by SetUpTestSuite and cleared by TearDownTestSuite; every test of the suite talks to
  // this same backend.
  static QtBackend* backend_;
};
QtBackend* UiQtBackend::backend_ = nullptr;

// Distinct colours in a picture: a blank grab has one or two.
size_t Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

// Runs a frame and an MDI child on two procedure threads, checks which widget each child control
// became, saves a picture of the frame, then types into the entry, clicks OK and closes the frame
// through its Exit item.
TEST_F(UiQtBackend, FrameAndChildAreShownTakeInputAndGrabToAPicture) {
  // Handles are written by the procedure threads and read here, hence atomics; 0 means the window
  // has not opened yet.
  std::atomic<long> frameHandle{0}, childHandle{0};
  std::atomic<int> accepted{0};
  TextRows rows;
  // The third field is the row's level: Forms at 0, Invoice at 1 below it, and Page 1 at 2 below
  // Invoice, so the tree gets one top-level item.
  rows.rows = {{"Forms", "1", "0"}, {"Invoice", "3", "1"}, {"Page 1", "2", "2"}};

  rt::Start(
      [&](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Velmora";
        d.kind = WindowKind::Frame;
        d.width = 400, d.height = 250;
        ControlDesc file = C(ControlType::Menu, "?FILEMENU", "&File");
        ControlDesc exit = C(ControlType::Item, "?EXIT", "E&xit");
        // The Exit item carries the standard Close action, which the end of the test uses through
        // InputAccept to close the frame.
        exit.std = StdAction::Close;
        file.children = {exit};
        d.menus = {file};
        ControlDesc exitButton = C(ControlType::Button, "?EXITBUTTON", "Exit");
        exitButton.width = 16, exitButton.height = 15;
        d.toolbar = {exitButton};
        auto frame = Window::Create(d);
        frame->Open();
        frameHandle = frame->GetLong(0, Prop::Handle);
        // The loop keeps taking the frame's events until the window closes, so the thread lives
        // exactly as long as the frame.
        while (frame->Accept()) {}
      },
      25000);
  // The child is started only once the frame's widget exists, so the MdiChild has a frame to open
  // in.
  ASSERT_TRUE(Pump([&] { return frameHandle && backend_->WindowWidget(frameHandle); }));

  rt::Start(
      [&](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Forms";
        d.kind = WindowKind::MdiChild;
        d.width = 250, d.height = 150;
        ControlDesc prompt = C(ControlType::Prompt, "?PROMPT", "Form Name:");
        prompt.x = 4, prompt.y = 4, prompt.width = 50, prompt.height = 10;
        ControlDesc entry = C(ControlType::Entry, "?FOR:FORMNAME");
        entry.x = 60, entry.y = 4, entry.width = 100, entry.height = 12;
        entry.picture = "@s20";
        ControlDesc tree = C(ControlType::List, "?RELTREE");
        tree.x = 4, tree.y = 20, tree.width = 150, tree.height = 90;
        tree.format = "100LIT@s79@";
        ControlDesc ok = C(ControlType::Button, "?OK", "&OK");
        ok.x = 170, ok.y = 120, ok.width = 50, ok.height = 14;
        d.controls = {prompt, entry, tree, ok};
        auto w = Window::Create(d);
        rt::String<20> name("Invoice");
        // The entry, control 2, is bound to a 20-character string holding "Invoice"; the QLineEdit
        // check below expects that text on screen after Display.
        w->Bind(2, UseVar::Of(name));
        w->SetRows(3, &rows);
        w->Set(2, Prop::Color, 0x00FFFF);
        w->Open();
        w->Display();
        childHandle = w->GetLong(0, Prop::Handle);
        while (w->Accept()) {
          // Control 4 is the OK button: its Accepted event records the click and posts
          // CloseWindow, which ends this loop and closes the child.
          if (w->EventNo() == ev::Accepted && w->Field() == 4) {
            accepted = 1;
            w->Post(ev::CloseWindow);
          }
        }
      },
      25000);
  // Waiting for the entry to be visible, not just for the handle, makes sure the child's controls
  // have been mirrored before they are inspected.
  ASSERT_TRUE(Pump([&] {
    return childHandle && backend_->ControlWidget(childHandle, 2) && backend_->ControlWidget(childHandle, 2)->isVisible();
  }));
  Pump([] { return false; }, 200);  // let the mirror settle

  // Control numbers follow the order of d.controls from 1: prompt 1, entry 2, tree 3, OK 4.
  auto* label = qobject_cast<QLabel*>(backend_->ControlWidget(childHandle, 1));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Form Name:");
  auto* edit = qobject_cast<QLineEdit*>(backend_->ControlWidget(childHandle, 2));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "Invoice");
  auto* tree = qobject_cast<QTreeWidget*>(backend_->ControlWidget(childHandle, 3));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Invoice");

  // Grabs the whole frame with its MDI child into an image, saves it to the temp directory so the
  // picture can be looked at, and requires more than three sampled colours.
  QImage picture = backend_->WindowWidget(frameHandle)->grab().toImage();
  auto path = std::filesystem::temp_directory_path() / "velmora-ui-frame.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string())));
  std::cout << "frame picture: " << path.string() << "\n";
  EXPECT_GT(Colours(picture), 3u);

  // typing goes into the model; the button's click reaches the window's thread
  emit edit->textEdited("Receipt");
  // The model already shows the typed text when it is read on the next line, with no pumping in
  // between, so the signal's effect is synchronous.
  auto child = WindowFromHandle(childHandle);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Get(2, Prop::ScreenText), "Receipt");
  // The reference is dropped before the click, so the test holds none while the child's thread
  // closes the window.
  child.reset();
  // The click happens on the GUI thread, but the Accepted event reaches the child's thread, which
  // sets accepted and closes; both are waited for together.
  qobject_cast<QPushButton*>(backend_->ControlWidget(childHandle, 4))->click();
  ASSERT_TRUE(Pump([&] { return accepted == 1 && !backend_->WindowWidget(childHandle); }));

  // the frame's Exit item closes it
  auto frame = WindowFromHandle(frameHandle);
  ASSERT_NE(frame, nullptr);
  // InputAccept with the Exit item's number acts as though the item were chosen, and its Close
  // action ends the frame's loop.
  EXPECT_TRUE(frame->InputAccept(frame->Number("?EXIT")));
  frame.reset();
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(frameHandle); }));
  // Joins every procedure thread before the locals their lambdas captured by reference go out of
  // scope.
  rt::WaitForThreads();
}

// A procedure thread records each event with its keycode. The GUI thread focuses control 2 and
// right-clicks it; the right click, listed in that control's alerts, returns as AlertKey and
// closes the window.
TEST_F(UiQtBackend, FocusAndAlertedClicksReachTheModel) {
  std::atomic<long> handle{0};
  // seen is filled by the procedure thread and read at the end of the test, under seenMu both
  // times.
  std::mutex seenMu;
  std::vector<std::pair<int, int>> seen;  // event, keycode
  rt::Start(
      [&](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Form Editor";
        d.width = 200, d.height = 100;
        ControlDesc a = C(ControlType::Entry, "?A");
        a.x = 4, a.y = 4, a.width = 60, a.height = 12;
        ControlDesc b = C(ControlType::Text, "?B");
        b.x = 4, b.y = 30, b.width = 60, b.height = 30;
        b.alerts = {key::MouseRight};
        d.controls = {a, b};
        auto w = Window::Create(d);
        w->Open();
        handle = w->GetLong(0, Prop::Handle);
        while (w->Accept()) {
          std::lock_guard l(seenMu);
          seen.emplace_back(w->EventNo(), w->Keycode());
          if (w->EventNo() == ev::AlertKey) w->Post(ev::CloseWindow);
        }
      },
      25000);
  ASSERT_TRUE(Pump([&] { return handle && backend_->ControlWidget(handle, 2) && backend_->ControlWidget(handle, 2)->isVisible(); }));
  QWidget* text = backend_->ControlWidget(handle, 2);
  QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
  // sendEvent delivers at once, so the model's focus is read right after it without pumping.
  QApplication::sendEvent(text, &focus);
  EXPECT_EQ(WindowFromHandle(handle)->Focus(), 2);
  QPointF at(5, 5);
  // The right button is both the changing button and the held set, as for a real press; the local
  // point is also mapped to global.
  QMouseEvent press(QEvent::MouseButtonPress, at, text->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(text, &press);
  // The procedure closes the window when the alert arrives, so the widget's disappearance shows
  // that the alert got through.
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(handle); }));
  rt::WaitForThreads();
  std::lock_guard l(seenMu);
  auto has = [&](int event, int keycode) {
    return std::find(seen.begin(), seen.end(), std::make_pair(event, keycode)) != seen.end();
  };
  // Focus moving to control 2 shows up in the model as a Selected event with keycode 0.
  EXPECT_TRUE(has(ev::Selected, 0));
  EXPECT_TRUE(has(ev::AlertKey, key::MouseRight));
}

// Declared here so the tests above its definition can send mouse events.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button);

// An entry whose right click is alerted shows no menu of its own: the
// program's popup is the only one.
TEST_F(UiQtBackend, AnAlertedRightClickOpensNoMenuOfTheControlsOwn) {
  WindowDesc d;
  d.caption = "Form Editor";
  d.width = 200, d.height = 60;
  // Entry 1 alerts the right click and entry 2 does not; text control 3 alerts it as well, to
  // cover the multi-line widget.
  ControlDesc alerted = C(ControlType::Entry, "?A"), plain = C(ControlType::Entry, "?B");
  alerted.x = 4, alerted.y = 4, alerted.width = 60, alerted.height = 12;
  alerted.alerts = {key::MouseRight};
  plain.x = 4, plain.y = 24, plain.width = 60, plain.height = 12;
  ControlDesc text = C(ControlType::Text, "?C");
  text.x = 70, text.y = 4, text.width = 60, text.height = 30;
  text.alerts = {key::MouseRight};
  d.controls = {alerted, plain, text};
  // Opened on this GUI thread, so the window's events are drained below with AcceptPending.
  auto w = OpenHere(d);
  const long handle = w->GetLong(0, Prop::Handle);
  bool ownMenu = false;
  QTimer closer;
  // Each tick closes any visible menu and records that one appeared; the timer also fires from a
  // menu's nested loop, which lets sendEvent return.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) {
        ownMenu = true;
        m->close();
      }
  });
  closer.start(10);
  // ownMenu is cleared on each call because the timer only ever sets it to true.
  auto menuOf = [&](int control) {
    ownMenu = false;
    QWidget* edit = backend_->ControlWidget(handle, control);
    // the mouse's events reach a text control's viewport
    if (auto* area = qobject_cast<QAbstractScrollArea*>(edit)) edit = area->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &e);  // a menu of its own runs its loop here until closed
    // Gives the timer 50 ms more to run before the flag is read.
    Pump([] { return false; }, 50);
    return ownMenu;
  };
  EXPECT_FALSE(menuOf(1));
  EXPECT_TRUE(menuOf(2)) << "a control without the alert keeps its menu";
  EXPECT_FALSE(menuOf(3));
  // and the right click itself reaches the window as its alert key
  QWidget* viewport = static_cast<QAbstractScrollArea*>(backend_->ControlWidget(handle, 3))->viewport();
  SendMouse(viewport, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  Pump([] { return false; }, 50);
  bool alerted3 = false;
  while (w->AcceptPending()) alerted3 = alerted3 || (w->EventNo() == ev::AlertKey && w->Field() == 3);
  EXPECT_TRUE(alerted3);
  // The timer is stopped before closing, so it does not fire after its captured locals are gone.
  closer.stop();
  CloseHere(w);
}

// The platform's multi-line control moves the focus on Tab and, where it
// takes no line break, leaves Enter to the window.
TEST_F(UiQtBackend, TextControlsMoveTheFocusOnTabAndKeepEnterWhereSingleLine) {
  // Control 1 is multi-line, and control 2 is made single-line through Prop::SingleLine before
  // Open. Return breaks the line in control 1, but in control 2 it is left to the window, which
  // reports Accepted for field 2. Tab and Backtab move the focus without adding text.
  std::atomic<long> handle{0};
  std::atomic<int> accepted{0};
  rt::Start(
      [&](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Fields";
        d.width = 200, d.height = 100;
        ControlDesc multi = C(ControlType::Text, "?MULTI"), one = C(ControlType::Text, "?ONE");
        multi.x = 4, multi.y = 4, multi.width = 60, multi.height = 30;
        one.x = 4, one.y = 40, one.width = 60, one.height = 12;
        d.controls = {multi, one};
        auto w = Window::Create(d);
        w->Set(2, Prop::SingleLine, 1L);
        w->Open();
        handle = w->GetLong(0, Prop::Handle);
        // accepted keeps the field of the latest Accepted event, 0 until one arrives.
        while (w->Accept())
          if (w->EventNo() == ev::Accepted) accepted = w->Field();
      },
      25000);
  ASSERT_TRUE(Pump([&] { return handle && backend_->ControlWidget(handle, 2) && backend_->ControlWidget(handle, 2)->isVisible(); }));
  auto* multi = qobject_cast<QPlainTextEdit*>(backend_->ControlWidget(handle, 1));
  auto* one = qobject_cast<QPlainTextEdit*>(backend_->ControlWidget(handle, 2));
  ASSERT_TRUE(multi && one);
  // Sends a press and its release, then runs the loop for 50 ms so focus changes and model updates
  // caused by the key are done before the next check.
  auto key = [&](QWidget* to, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(to, &release);
    Pump([] { return false; }, 50);
  };
  // QApplication::focusWidget reports focus only inside the active window, so the window is
  // activated before focus is set.
  backend_->WindowWidget(handle)->activateWindow();
  multi->setFocus();
  ASSERT_TRUE(Pump([&] { return QApplication::focusWidget() == multi; }));
  key(multi, Qt::Key_A, Qt::NoModifier, "a");
  key(multi, Qt::Key_Return, Qt::NoModifier, "\r");
  key(multi, Qt::Key_B, Qt::NoModifier, "b");
  // QPlainTextEdit stores the Return as a newline, so the three keys give a, newline, b.
  EXPECT_EQ(multi->toPlainText(), "a\nb");
  key(multi, Qt::Key_Tab, Qt::NoModifier, "\t");
  // Tab leaves the text as it was: no tab character is inserted.
  EXPECT_EQ(multi->toPlainText(), "a\nb");
  EXPECT_TRUE(Pump([&] { return QApplication::focusWidget() == one; }));
  EXPECT_TRUE(Pump([&] { return WindowFromHandle(handle)->Focus() == 2; }));
  key(one, Qt::Key_C, Qt::NoModifier, "c");
  key(one, Qt::Key_Return, Qt::NoModifier, "\r");
  // Both the main Return and the keypad Enter are tried; neither may add a line break to the
  // single-line control.
  key(one, Qt::Key_Enter, Qt::KeypadModifier, "\r");
  EXPECT_EQ(one->toPlainText(), "c");
  EXPECT_TRUE(Pump([&] { return accepted == 2; }));
  // Shift with Backtab moves the focus back from control 2 to control 1.
  key(one, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(Pump([&] { return QApplication::focusWidget() == multi; }));
  EXPECT_EQ(WindowFromHandle(handle)->Get(1, Prop::ScreenText), "a\nb");
  // Closed from the GUI side; the procedure's Accept loop then ends and its thread finishes.
  WindowFromHandle(handle)->InputClose();
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(handle); }));
  rt::WaitForThreads();
}

// Opens a frame and an MDI child on their own threads, then closes only the frame; both widgets
// must go.
TEST_F(UiQtBackend, ClosingTheFrameFirstTakesItsChildWindowsAlong) {
  std::atomic<long> frameHandle{0}, childHandle{0};
  // Builds a procedure that opens one window of the given kind with a single prompt and loops
  // until it closes; the handle is captured by reference so the thread publishes into the test's
  // atomic.
  auto run = [](WindowKind kind, const char* caption, std::atomic<long>& handle) {
    return [kind, caption, &handle](std::vector<std::string>) {
      WindowDesc d;
      d.caption = caption;
      d.kind = kind;
      d.width = 200, d.height = 100;
      d.controls = {C(ControlType::Prompt, "?PROMPT", caption)};
      auto w = Window::Create(d);
      w->Open();
      handle = w->GetLong(0, Prop::Handle);
      while (w->Accept()) {}
    };
  };
  rt::Start(run(WindowKind::Frame, "Velmora", frameHandle), 25000);
  ASSERT_TRUE(Pump([&] { return frameHandle && backend_->WindowWidget(frameHandle); }));
  // The child is started only after the frame's widget exists.
  rt::Start(run(WindowKind::MdiChild, "Getting Started", childHandle), 25000);
  ASSERT_TRUE(Pump([&] { return childHandle && backend_->ControlWidget(childHandle, 1); }));
  WindowFromHandle(frameHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(frameHandle) && !backend_->WindowWidget(childHandle); }));
  Pump([] { return false; }, 100);  // the deferred deletes run
  rt::WaitForThreads();
}

// Message is called on a procedure thread and blocks it, while the box itself shows on the GUI
// thread.
TEST_F(UiQtBackend, MessageBoxAskedByAProcedureThreadIsAnsweredOnTheGuiThread) {
  std::atomic<int> answer{0};
  rt::Start(
      [&](std::vector<std::string>) {
        // No is given as the default button, which the answerer checks before clicking Yes.
        answer = Message("Do you want to exit?", "Velmora", icon::Question, button::Yes | button::No, button::No);
      },
      25000);
  // the box runs its own loop on the GUI thread: a timer there answers it
  QString text, title;
  bool noIsDefault = false;
  QTimer answerer;
  // Each tick looks for a QMessageBox as the active modal widget and does nothing until one shows.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    title = box->windowTitle();
    noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    // Clicking Yes closes the box, and Message returns button::Yes on the procedure thread, making
    // answer nonzero.
    box->button(QMessageBox::Yes)->click();
  });
  answerer.start(10);
  ASSERT_TRUE(Pump([&] { return answer != 0; }));
  answerer.stop();
  EXPECT_EQ(text, "Do you want to exit?");
  EXPECT_EQ(title, "Velmora");
  EXPECT_TRUE(noIsDefault);
  rt::WaitForThreads();
  EXPECT_EQ(answer, button::Yes);
}

// A message listing hundreds of lines stays on the screen: its text
// scrolls and its button can be reached.
TEST_F(UiQtBackend, ALongMessageScrollsInsteadOfLeavingTheScreen) {
  // The text has 221 parts separated by '|': the heading, then field 1 to field 220.
  std::string text = "These fields could not be saved:";
  for (int i = 1; i <= 220; ++i) text += "|field " + std::to_string(i) + " (page 1)";
  std::atomic<int> answer{0};
  rt::Start([&](std::vector<std::string>) { answer = Message(text, "Velmora", icon::Exclamation, button::Ok); },
            25000);
  QRect screen, frame, ok;
  bool scrolls = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Nothing is measured until the box is visible, so the geometry read is the one shown.
    if (!box || !box->isVisible()) return;
    screen = box->screen()->availableGeometry();
    frame = box->frameGeometry();
    QAbstractButton* button = box->button(QMessageBox::Ok);
    // The OK button's rectangle in global coordinates, so it compares with the screen's available
    // geometry.
    ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    // scrolls turns true if any scroll area in the box shows a vertical bar with room to move.
    for (auto* area : box->findChildren<QAbstractScrollArea*>())
      scrolls = scrolls || (area->verticalScrollBar()->isVisible() && area->verticalScrollBar()->maximum() > 0);
    button->click();
  });
  answerer.start(10);
  ASSERT_TRUE(Pump([&] { return answer != 0; }));
  answerer.stop();
  rt::WaitForThreads();
  EXPECT_LE(frame.height(), screen.height());
  EXPECT_TRUE(screen.contains(ok)) << ok.y() << "+" << ok.height() << " on a screen of " << screen.height();
  EXPECT_TRUE(scrolls);
}

// Takes the window's events until one of `event`; false when none is queued.
bool TakeUntil(Window& w, int event) {
  // Events before the wanted one are taken and dropped. On a match the window's current event is
  // the wanted one, so EventNo, Keycode and Field describe it.
  while (w.AcceptPending())
    if (w.EventNo() == event) return true;
  return false;
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  // A press holds the button that went down; a release or a move holds none.
  Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  // Delivered at once, so the caller can read the model right after without pumping.
  QApplication::sendEvent(target, &e);
}

// One click on a region (a link over a text, a check box drawn on a page)
// is one accepted event: pressed and released, not one for each.
TEST_F(UiQtBackend, OneClickOnARegionIsOneAcceptedEvent) {
  WindowDesc d;
  d.caption = "Links";
  d.width = 120, d.height = 60;
  ControlDesc region = C(ControlType::Region, "?LINK");
  region.x = 10, region.y = 10, region.width = 60, region.height = 20;
  d.controls = {region};
  auto w = OpenHere(d);
  QWidget* widget = backend_->ControlWidget(w->GetLong(0, Prop::Handle), 1);
  ASSERT_NE(widget, nullptr);
  // The centre of the region's widget, in its own coordinates.
  const QPoint at = widget->rect().center();
  SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
  Pump([] { return false; }, 100);
  int accepted = 0;
  // Counts only Accepted events for field 1; a press and a release each producing one would give
  // 2.
  while (w->AcceptPending())
    if (w->EventNo() == ev::Accepted && w->Field() == 1) ++accepted;
  EXPECT_EQ(accepted, 1);
  CloseHere(w);
}

// A window holding one list (control 1) with this format.
WindowDesc ListWindow(const std::string& format) {
  // The list is control 1 in a 200 by 120 window, 180 by 100 in the window's units.
  WindowDesc d;
  d.caption = "Forms";
  d.width = 200, d.height = 120;
  ControlDesc list = C(ControlType::List, "?LIST");
  list.x = 4, list.y = 4, list.width = 180, list.height = 100;
  list.format = format;
  d.controls = {list};
  return d;
}

// Moves the mouse over cells of a three-row, two-column list and checks the row and column the
// model records for moves, an alerted right click, and a left click that selects.
TEST_F(UiQtBackend, ListsTellTheModelTheRowAndColumnUnderTheMouse) {
  WindowDesc d = ListWindow("60L~Name~@s20@60L~Kind~@s10@");
  d.controls[0].alerts = {key::MouseRight};
  TextRows rows;
  rows.rows = {{"Invoice", "PDF"}, {"Receipt", "FDF"}, {"Order", "PDF"}};
  auto w = OpenHere(d, &rows, 1);
  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  QWidget* rowsArea = tree->viewport();
  // Turns a 1-based row and column into a viewport point 5 pixels into the column's section, at
  // the vertical centre of the row; cell(2, 2) uses item 1 and section 1.
  auto cell = [&](int row, int column) {
    QRect r = tree->visualItemRect(tree->topLevelItem(row - 1));
    return QPoint(tree->header()->sectionViewportPosition(column - 1) + 5, r.center().y());
  };
  const QRect last = tree->visualItemRect(tree->topLevelItem(2));

  // The last move lies 10 pixels below the third row: the model reports row 0 there but still
  // column 1.
  struct Move {
    QPoint at;
    long row, column;
  } moves[] = {
      {cell(2, 2), 2, 2},
      {cell(1, 1), 1, 1},
      {cell(3, 2), 3, 2},
      {QPoint(cell(1, 1).x(), last.bottom() + 10), 0, 1},  // below the rows
  };
  for (const Move& m : moves) {
    // A move with no button held sets MouseMoveRow and MouseMoveColumn by the time sendEvent
    // returns.
    SendMouse(rowsArea, QEvent::MouseMove, m.at, Qt::NoButton);
    EXPECT_EQ(w->GetLong(1, Prop::MouseMoveRow), m.row) << m.at.y();
    EXPECT_EQ(w->GetLong(1, Prop::MouseMoveColumn), m.column) << m.at.x();
  }

  // an alerted right click: the procedure reads where it went down
  SendMouse(rowsArea, QEvent::MouseButtonPress, cell(3, 2), Qt::RightButton);
  ASSERT_TRUE(TakeUntil(*w, ev::AlertKey));
  EXPECT_EQ(w->Keycode(), key::MouseRight);
  EXPECT_EQ(w->GetLong(1, Prop::MouseDownRow), 3);
  EXPECT_EQ(w->GetLong(1, Prop::MouseDownColumn), 2);
  // MouseUpRow and MouseUpColumn are read right after the release, with no events taken in
  // between.
  SendMouse(rowsArea, QEvent::MouseButtonRelease, cell(3, 2), Qt::RightButton);
  EXPECT_EQ(w->GetLong(1, Prop::MouseUpRow), 3);
  EXPECT_EQ(w->GetLong(1, Prop::MouseUpColumn), 2);

  // a left click selects the row; its new-selection event sees the cell
  SendMouse(rowsArea, QEvent::MouseButtonPress, cell(2, 1), Qt::LeftButton);
  SendMouse(rowsArea, QEvent::MouseButtonRelease, cell(2, 1), Qt::LeftButton);
  ASSERT_TRUE(TakeUntil(*w, ev::NewSelection));
  EXPECT_EQ(w->Keycode(), key::MouseLeft);
  EXPECT_EQ(w->GetLong(1, Prop::Selected), 2);
  EXPECT_EQ(w->GetLong(1, Prop::MouseDownRow), 2);
  EXPECT_EQ(w->GetLong(1, Prop::MouseDownColumn), 1);
  EXPECT_EQ(w->GetLong(1, Prop::MouseUpRow), 2);
  EXPECT_EQ(w->GetLong(1, Prop::MouseUpColumn), 1);
  // Moving the pointer in hands over the test's reference and leaves w empty.
  CloseHere(std::move(w));
}

// Marks every item, then changes the list three ways. Selecting and renaming rows keep every item,
// so the marks survive. Moving a row to another level rebuilds the tree, the marks are lost, and
// the selection stays on the same row.
TEST_F(UiQtBackend, ListChangesTouchOnlyWhatChanged) {
  WindowDesc d = ListWindow("100LIT@s20@");
  TextRows rows;
  rows.rows = {{"Forms", "1", "0"}, {"Invoice", "3", "1"}, {"Receipt", "3", "1"}};
  auto w = OpenHere(d, &rows, 1);
  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* forms = tree->topLevelItem(0);
  ASSERT_EQ(forms->childCount(), 2);
  // items built again lose this mark
  const int mark = Qt::UserRole + 1;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) (*it)->setData(0, mark, true);
  // False as soon as any item lacks the mark, which only items created after the marking do.
  auto allMarked = [&] {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if (!(*it)->data(0, mark).toBool()) return false;
    return true;
  };

  // Row 3 is Receipt, the second child of Forms, hence child(1).
  w->Set(1, Prop::Selected, 3);
  ASSERT_TRUE(Pump([&] { return tree->currentItem() == forms->child(1); }));
  EXPECT_TRUE(allMarked());

  // Renaming Invoice to Order changes text only, so its item is updated in place and keeps its
  // mark.
  rows.rows[1][0] = "Order";
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return forms->child(0)->text(0) == "Order"; }));
  EXPECT_TRUE(allMarked());
  EXPECT_EQ(tree->currentItem(), forms->child(1));

  // a row moving to another level changes the shape: the tree is built again
  rows.rows[2][2] = "0";
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return tree->topLevelItemCount() == 2; }));
  EXPECT_FALSE(allMarked());
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "Receipt");
  // The selection follows Receipt, now the second top-level item.
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));

  // Page 1 at level 1 follows Receipt, now at level 0, so it becomes Receipt's only child.
  rows.rows.push_back({"Page 1", "2", "1"});
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return tree->topLevelItemCount() == 2 && tree->topLevelItem(1)->childCount() == 1; }));
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "Page 1");
  CloseHere(std::move(w));
}

// Checks that pixels right of the button equal tile.pixel(x % 8, y % 6), so the tile repeats from
// the toolbar's top-left corner; toolbar pixel (157, 11), for instance, must match tile pixel (5,
// 5).
TEST_F(UiQtBackend, ToolbarShowsItsPictureTiledBehindTheButtons) {
  QImage tile(8, 6, QImage::Format_RGB32);
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x) tile.setPixel(x, y, qRgb(20 + x * 25, 30 + y * 30, 200));
  auto path = std::filesystem::temp_directory_path() / "velmora-ui-toolbar.png";
  ASSERT_TRUE(tile.save(QString::fromStdString(path.string())));

  WindowDesc d;
  d.caption = "Velmora";
  d.width = 300, d.height = 100;
  d.toolbarBackground = path.string();
  ControlDesc exitButton = C(ControlType::Button, "?EXITBUTTON", "Exit");
  exitButton.width = 16, exitButton.height = 15;
  d.toolbar = {exitButton};
  auto w = OpenHere(d);
  auto* bar = backend_->WindowWidget(w->GetLong(0, Prop::Handle))->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  const QImage shown = bar->grab().toImage();
  // At least 150 pixels wide, so the strip sampled near the right end lies clear of the button.
  ASSERT_GT(shown.width(), 150);
  // right of the button the picture repeats from the toolbar's corner
  for (int x = shown.width() - 40; x < shown.width() - 2; x += 7)
    for (int y = 1; y < shown.height() - 1; y += 5)
      ASSERT_EQ(QColor(shown.pixel(x, y)), QColor(tile.pixel(x % tile.width(), y % tile.height()))) << x << "," << y;
  CloseHere(std::move(w));
  std::filesystem::remove(path);
}

// The window's picture is stretched over the whole client area, however
// small the picture; a list's column group shows its heading across its
// columns.
TEST_F(UiQtBackend, WindowPictureCoversTheClientAreaAndGroupsShowTheirHeading) {
  // The picture is 4 by 16. Grey falls by 15 a row, from 250 at row 0 to 25 at row 15, while blue
  // stays at 250.
  QImage picture(4, 16, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(250 - y * 15, 250 - y * 15, 250));
  auto path = std::filesystem::temp_directory_path() / "velmora-ui-window-picture.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
  WindowDesc d;
  d.caption = "Filled Documents";
  d.width = 300, d.height = 200;
  d.background = path.string();
  ControlDesc list = C(ControlType::List, "?LIST");
  list.x = 150, list.y = 4, list.width = 140, list.height = 60;
  list.format = "60L(2)|M~Name~@s20@[30L(2)|M@d17@30L(2)|M@t7@]|M~Date/Time Created~";
  d.controls = {list};
  auto w = OpenHere(d);
  QWidget* client = backend_->ClientWidget(w->GetLong(0, Prop::Handle));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(Pump([&] { return client->height() > 100; }));
  const QImage shown = client->grab().toImage();
  // from light at the top to dark at the bottom, once: no repeat
  int last = 256;
  for (int i = 0; i < 12; ++i) {
    const int y = 2 + (shown.height() - 5) * i / 11, grey = qGray(shown.pixel(2, y));
    EXPECT_LT(grey, last) << "row " << y;
    last = grey;
  }
  // The last sample must be darker than 80, showing that the picture's dark end reaches the
  // bottom.
  EXPECT_LT(last, 80);

  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(Pump([&] { return !tree->header()->isHidden() && tree->header()->isVisible(); }));
  // The first heading is Name and the second is empty: the group's heading is not drawn as a
  // column title.
  EXPECT_EQ(tree->headerItem()->text(0), "Name");
  EXPECT_EQ(tree->headerItem()->text(1), "");
  // the group's heading is drawn over the date and time columns: some of
  // the text's dark pixels lie right of where the date column starts
  const QImage header = tree->header()->grab().toImage();
  // The scan starts 4 pixels into section 1, the date column, and runs to 4 pixels short of the
  // header's right end.
  const int from = tree->header()->sectionViewportPosition(1) + 4;
  const int between = tree->header()->sectionViewportPosition(2);  // a section's edge, not text
  int dark = 0;
  for (int y = 3; y < header.height() - 3; ++y)
    for (int x = from; x < header.width() - 4; ++x)
      dark += std::abs(x - between) > 2 && qGray(header.pixel(x, y)) < 100;
  EXPECT_GT(dark, 40);
  CloseHere(std::move(w));
  std::filesystem::remove(path);
}

// Control 1 takes the window's font and five prompts name their own. QFontInfo reports the family
// actually matched, which must be one of the expected installed families.
TEST_F(UiQtBackend, WindowsFontsMapToInstalledFamiliesAndSetTheDialogUnits) {
  WindowDesc d;
  d.caption = "Application Setup";
  d.width = 200, d.height = 100;
  d.font = {"MS Sans Serif", 8, 0, -1};
  ControlDesc entry = C(ControlType::Entry, "?NAME");
  entry.x = 4, entry.y = 4, entry.width = 100, entry.height = 12;
  d.controls = {entry};
  for (const char* name : {"Tahoma", "Arial", "Microsoft Sans Serif", "Courier New", "Times New Roman"}) {
    ControlDesc prompt = C(ControlType::Prompt, "", name);
    prompt.font = {name, 8, 0, -1};
    d.controls.push_back(prompt);
  }
  auto w = OpenHere(d);
  const QStringList sans{"Liberation Sans", "DejaVu Sans"};
  const QStringList mono{"Liberation Mono", "DejaVu Sans Mono"};
  const QStringList serif{"Liberation Serif", "DejaVu Serif"};
  // Pairs each control with its acceptable families in the order of the names pushed above: 1 to 4
  // sans, 5 monospace, 6 serif.
  const std::pair<int, const QStringList*> expected[] = {{1, &sans}, {2, &sans}, {3, &sans},
                                                         {4, &sans}, {5, &mono}, {6, &serif}};
  const QStringList installed = QFontDatabase::families();
  for (const auto& [control, families] : expected) {
    QWidget* widget = Widget(*w, control);
    ASSERT_NE(widget, nullptr);
    QString family = QFontInfo(widget->font()).family();
    EXPECT_TRUE(families->contains(family)) << control << ": " << family.toStdString();
    EXPECT_TRUE(installed.contains(family)) << family.toStdString();
  }

  // dialog units come from the installed family's average character
  QFont real(QFontInfo(Widget(*w, 1)->font()).family());
  real.setPointSize(8);
  QFontMetricsF fm(real);
  // The average character width is the advance of the 52 letters A to Z and a to z, divided by 52.
  const double cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
  // Metrics for the requested font must give the same numbers as the installed family it maps to.
  DialogBase base = backend_->Metrics(Font{"MS Sans Serif", 8, 0, -1});
  EXPECT_DOUBLE_EQ(base.cx, cx);
  EXPECT_DOUBLE_EQ(base.cy, fm.height());
  // A 100-unit entry must be 100 * cx / 4 pixels, rounded: with cx = 6.0 that is 150, so one
  // horizontal unit is a quarter of an average character.
  EXPECT_EQ(Widget(*w, 1)->width(), std::lround(100 * cx / 4));
  CloseHere(std::move(w));
}

// The request names a temporary folder with a.pdf as the initial file. The timer enters two quoted
// names and accepts, and FileDialog must return both as full paths in the same form.
TEST_F(UiQtBackend, FileDialogTakesAndGivesWindowsFormNames) {
  auto folder = std::filesystem::temp_directory_path() / "velmora-ui-files";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.pdf", "b.pdf"}) std::ofstream(folder / name) << "%PDF";
  // The request and both checks use the folder in the form rt::WindowsPath gives, with '\' before
  // each file name.
  const std::string windowsFolder = rt::WindowsPath(folder.string());

  std::atomic<bool> done{false};
  std::vector<std::string> names;
  rt::Start(
      [&](std::vector<std::string>) {
        FileRequest r{"Choose File to Attach", {{"PDF Files", "*.pdf"}}, windowsFolder + "\\a.pdf", false, true, false};
        names = FileDialog(r);
        done = true;
      },
      25000);
  QString openedIn, initialName;
  bool answered = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (answered) {  // anything still asking (a "file not found" box) is closed
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answered = true;
    openedIn = dialog->directory().absolutePath();
    // fileNameEdit is the name field of Qt's widget-based file dialog; if it is missing, the
    // dialog is rejected and the name checks fail.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) return dialog->reject();
    initialName = edit->text();
    // Two quoted names, as typed for choosing several files at once.
    edit->setText("\"a.pdf\" \"b.pdf\"");
    // queued, as the OK button would: a "not found" box then meets this timer
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  answerer.start(10);
  ASSERT_TRUE(Pump([&] { return done.load(); }));
  answerer.stop();
  rt::WaitForThreads();
  EXPECT_EQ(openedIn.toStdString(), folder.string());
  EXPECT_EQ(initialName, "a.pdf");
  EXPECT_EQ(names, (std::vector<std::string>{windowsFolder + "\\a.pdf", windowsFolder + "\\b.pdf"}));
  // FileDialogText joins the folder and the bare names with '|', giving folder|a.pdf|b.pdf here.
  EXPECT_EQ(FileDialogText(names), windowsFolder + "|a.pdf|b.pdf");
  std::filesystem::remove_all(folder);
}

// A text control bound to the rich-text control after the window is shown
// gets a rich view of the control's HTML, which links cannot leave.
TEST_F(UiQtBackend, RichTextControlShowsItsHtml) {
  // The text control is addressed as number 2, the number passed to C.
  WindowDesc d;
  d.caption = "Getting Started";
  d.width = 200;
  d.height = 120;
  ControlDesc text = C(ControlType::Text, "?RTFTEXTBOX", "", 2);
  text.width = 190;
  text.height = 100;
  d.controls = {text};
  auto w = OpenHere(d);
  ASSERT_NE(qobject_cast<QPlainTextEdit*>(Widget(*w, 2)), nullptr);
  // Once RichText is on, the control's widget becomes a QTextBrowser in place of the
  // QPlainTextEdit checked above, so the widget is fetched again inside the pump.
  w->Set(2, Prop::RichText, 1L);
  w->Set(2, Prop::Html, "<p><b>Bold</b> and <a href=\"https://example.org\">a link</a></p>");
  QTextBrowser* view = nullptr;
  ASSERT_TRUE(Pump([&] {
    view = qobject_cast<QTextBrowser*>(Widget(*w, 2));
    // The HTML's tags are gone from the plain text, so the view shows the markup rendered.
    return view && view->toPlainText() == "Bold and a link";
  }));
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_FALSE(view->openLinks());
  EXPECT_TRUE(view->isVisible());
  // Clearing Html and then setting ScreenText shows plain words in the same view.
  w->Set(2, Prop::Html, "");
  w->Set(2, Prop::ScreenText, "plain words");
  EXPECT_TRUE(Pump([&] { return view->toPlainText() == "plain words"; }));
  CloseHere(w);
}

TEST_F(UiQtBackend, ProgressControlShowsItsRangeAndPosition) {
  WindowDesc d;
  d.caption = "Wait";
  d.width = 150;
  d.height = 40;
  ControlDesc bar = C(ControlType::Progress, "?PROGRESS", "", 2);
  bar.width = 140;
  bar.height = 10;
  d.controls = {bar};
  auto w = OpenHere(d);
  QProgressBar* view = nullptr;
  // Before any range is set, the bar's maximum is 100.
  ASSERT_TRUE(Pump([&] {
    view = qobject_cast<QProgressBar*>(Widget(*w, 2));
    return view && view->maximum() == 100;
  }));
  // After RangeHigh 40 and Progress 10 the bar reads 10 of 40; a later progress of 99 is clamped
  // to 40.
  w->Set(2, Prop::RangeHigh, 40L);
  w->Set(2, Prop::Progress, 10L);
  EXPECT_TRUE(Pump([&] { return view->maximum() == 40 && view->value() == 10; }));
  w->Set(2, Prop::Progress, 99L);  // beyond the range: shown full
  EXPECT_TRUE(Pump([&] { return view->value() == 40; }));
  CloseHere(w);
}

TEST_F(UiQtBackend, SpinShowsItsNumberWithItsPicture) {
  WindowDesc d;
  d.caption = "Zoom";
  d.width = 150;
  d.height = 40;
  ControlDesc zoom = C(ControlType::Spin, "?ZOOM", "", 2);
  zoom.width = 60;
  zoom.height = 14;
  zoom.picture = "@p<###%p";
  // Range 25 to 400 with step 20, so stepping up from 100 gives 120.
  zoom.props = {{Prop::RangeLow, "25"}, {Prop::RangeHigh, "400"}, {Prop::Step, "20"}};
  ControlDesc page = C(ControlType::Spin, "?PAGE", "", 3);
  page.y = 20;
  page.width = 40;
  page.height = 14;
  page.picture = "@n_3";
  d.controls = {zoom, page};
  // Bound before Open so Display shows 100 and 7 in the two spins.
  rt::Long value = 100, pageNo = 7;
  auto w = Window::Create(d);
  w->Bind(2, UseVar::Of(value));
  w->Bind(3, UseVar::Of(pageNo));
  w->Open();
  w->Display();
  QSpinBox* spin = nullptr;
  QSpinBox* plain = nullptr;
  ASSERT_TRUE(Pump([&] {
    spin = qobject_cast<QSpinBox*>(Widget(*w, 2));
    plain = qobject_cast<QSpinBox*>(Widget(*w, 3));
    return spin && plain && spin->text() == "100%" && plain->text() == "7";
  })) << (spin ? spin->text().toStdString() : "no spin");
  // a step shows the new number with the picture and reaches the model
  spin->stepUp();
  // atoi reads the leading digits of the model's screen text, so the picture's trailing sign does
  // not matter.
  EXPECT_TRUE(Pump([&] { return std::atoi(w->Get(2, Prop::ScreenText).c_str()) == 120 && spin->text() == "120%"; }))
      << w->Get(2, Prop::ScreenText) << " " << spin->text().toStdString();
  // typed with or without the sign, the number is read through the picture
  for (const char* typed : {"150%", "175"}) {
    // The line edit's text is replaced and interpretText parses it into the value; "150%" must
    // give 150 and "175" must give 175.
    spin->findChild<QLineEdit*>()->setText(typed);
    spin->interpretText();
    const int want = std::atoi(typed);
    EXPECT_TRUE(Pump([&] { return spin->value() == want; })) << typed << " " << spin->text().toStdString();
  }
  CloseHere(w);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A frame with a Window menu (Tile, Cascade) on a thread of its own.
void StartFrame(std::atomic<long>& handle) {
  rt::Start(
      [&handle](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Velmora";
        d.kind = WindowKind::Frame;
        d.width = 500, d.height = 300;
        ControlDesc menu = C(ControlType::Menu, {}, "&Window");
        ControlDesc tile = C(ControlType::Item, "?TILE", "T&ile");
        // Tile and Cascade carry standard actions that arrange the frame's children.
        tile.std = StdAction::Tile;
        ControlDesc cascade = C(ControlType::Item, "?CASCADE", "&Cascade");
        cascade.std = StdAction::Cascade;
        menu.children = {tile, cascade};
        d.menus = {menu};
        auto frame = Window::Create(d);
        frame->Open();
        handle = frame->GetLong(0, Prop::Handle);
        while (frame->Accept()) {}
      },
      25000);
}

// Finds the frame's menu by its title, '&' mnemonic included; null when no menu has that title.
QMenu* WindowMenu(QWidget* frame) {
  for (QMenu* m : frame->findChildren<QMenu*>())
    if (m->title() == "&Window") return m;
  return nullptr;
}

// A click on the child's Edit button opens a dialog on the child's thread. While it is open, the
// frame owns the dialog, another click opens nothing but brings the dialog forward, and the Window
// menu leads to it.
TEST_F(UiQtBackend, DialogStaysAboveTheFrameAndItsOwnerTakesNoInputMeanwhile) {
  std::atomic<long> frameHandle{0}, childHandle{0}, dialogHandle{0};
  std::atomic<int> clicks{0};
  StartFrame(frameHandle);
  ASSERT_TRUE(Pump([&] { return frameHandle && backend_->WindowWidget(frameHandle); }));
  rt::Start(
      [&](std::vector<std::string>) {
        WindowDesc d;
        d.caption = "Form Editor";
        d.kind = WindowKind::MdiChild;
        d.width = 200, d.height = 100;
        ControlDesc edit = C(ControlType::Button, "?EDIT", "&Edit");
        edit.x = 4, edit.y = 4, edit.width = 50, edit.height = 14;
        d.controls = {edit};
        auto w = Window::Create(d);
        w->Open();
        childHandle = w->GetLong(0, Prop::Handle);
        // Each Accepted event runs a dialog whose Accept loop is nested on this thread. The
        // child's own loop takes nothing until the dialog closes, and dialogHandle returns to 0
        // afterwards, which the test waits on.
        while (w->Accept()) {
          if (w->EventNo() != ev::Accepted) continue;
          // each click opens the properties dialog, which runs here
          ++clicks;
          WindowDesc pd;
          pd.caption = "Form Control Properties";
          pd.width = 150, pd.height = 60;
          auto dialog = Window::Create(pd);
          dialog->Open();
          dialogHandle = dialog->GetLong(0, Prop::Handle);
          while (dialog->Accept()) {}
          dialogHandle = 0;
        }
      },
      25000);
  // WindowFromHandle is dereferenced, so the wait first needs childHandle, which is set only after
  // Open.
  ASSERT_TRUE(Pump([&] { return childHandle && Widget(*WindowFromHandle(childHandle), 1); }));
  Pump([] { return false; }, 100);
  // A left press and release at (5, 5) on the Edit button.
  auto click = [&] {
    QWidget* button = Widget(*WindowFromHandle(childHandle), 1);
    SendMouse(button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(button, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  };
  click();
  ASSERT_TRUE(Pump([&] { return dialogHandle && backend_->WindowWidget(dialogHandle) &&
                                backend_->WindowWidget(dialogHandle)->isVisible(); }));
  QWidget* dialog = backend_->WindowWidget(dialogHandle);
  QWidget* frame = backend_->WindowWidget(frameHandle);
  // a window of its own, owned by the frame's window (the window manager's owner)
  EXPECT_TRUE(dialog->isWindow());
  ASSERT_NE(dialog->parentWidget(), nullptr);
  EXPECT_EQ(dialog->parentWidget()->window(), frame);
  ASSERT_NE(dialog->windowHandle(), nullptr);
  // The transient parent is the owner the window system is told of.
  EXPECT_EQ(dialog->windowHandle()->transientParent(), frame->windowHandle());
  // X11 tells the window manager the owner only for a dialog-type window
  EXPECT_EQ(dialog->windowType(), Qt::Dialog);
  // The dialog keeps its minimize and maximize buttons; the test minimizes it next.
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint);

  // a second click on the editor opens nothing, now or later, and brings
  // the dialog forward: out of its minimized state and active
  dialog->showMinimized();
  frame->activateWindow();
  // The dialog is minimized and the frame made active first, so that bringing the dialog forward
  // can be seen.
  ASSERT_TRUE(Pump([&] { return dialog->isMinimized() && QApplication::activeWindow() == frame; }));
  click();
  // 200 ms gives a second dialog time to appear, had the click been delivered.
  Pump([] { return false; }, 200);
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_FALSE(dialog->isMinimized());
  EXPECT_TRUE(Pump([&] { return QApplication::activeWindow() == dialog; }, 2000));
  EXPECT_EQ(ActiveWindow(), WindowFromHandle(dialogHandle));

  // the frame's Window menu lists both; choosing the waiting editor brings the dialog
  QMenu* menu = WindowMenu(frame);
  ASSERT_NE(menu, nullptr);
  // Emitting aboutToShow fills the window list as opening the menu would, without running the
  // menu's loop.
  emit menu->aboutToShow();
  QStringList listed;
  QAction* editorItem = nullptr;
  for (QAction* a : menu->actions()) {
    // Window entries are told apart by a digit after the leading '&', as in "&1 Form Editor".
    if (a->text().size() > 2 && a->text()[1].isDigit()) listed << a->text();
    if (a->text() == "&1 Form Editor") editorItem = a;
  }
  EXPECT_EQ(listed, (QStringList{"&1 Form Editor", "&2 Form Control Properties"}));
  ASSERT_NE(editorItem, nullptr);
  // Choosing the editor, which waits behind its dialog, makes the dialog the active window.
  editorItem->trigger();
  EXPECT_EQ(ActiveWindow(), WindowFromHandle(dialogHandle));

  WindowFromHandle(dialogHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return dialogHandle == 0; }));
  // Once the dialog closes, the child takes input again; this is polled because the change comes
  // from the child's thread.
  ASSERT_TRUE(Pump([&] { return WindowFromHandle(childHandle)->TakesInput(); }));
  click();
  // A new click now opens a second dialog, counted as click 2.
  ASSERT_TRUE(Pump([&] { return clicks == 2 && dialogHandle != 0; }));
  WindowFromHandle(dialogHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return dialogHandle == 0; }));
  WindowFromHandle(frameHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(frameHandle); }));
  rt::WaitForThreads();
}

// Two windows' threads asking for a popup: the later one closes the
// earlier, which answers nothing chosen; one menu shows at a time.
TEST_F(UiQtBackend, OnePopupMenuShowsAtATime) {
  std::atomic<int> first{-1}, second{-1};
  // Lists the QMenu top-level widgets that are visible now.
  auto visibleMenus = [] {
    std::vector<QMenu*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown.push_back(m);
    return shown;
  };
  auto showsItem = [&](const QString& text) {
    for (QMenu* m : visibleMenus())
      for (QAction* a : m->actions())
        if (a->text() == text) return true;
    return false;
  };
  // a menu runs its own loop on this (the GUI) thread: the checks run from a timer
  int step = 0;
  size_t shownTogether = 0;
  bool firstStillShown = true;
  QElapsedTimer clock;
  clock.start();
  QTimer timer;
  // Step 0 waits for the first popup's &Insert item, then starts a second thread asking for
  // another popup. Step 1 waits for &Edit, records how many menus show and whether &Insert still
  // does, and closes them.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (step == 0 && showsItem("&Insert")) {
      rt::Start([&](std::vector<std::string>) { second = Popup("&Edit|&Delete", 40, 40); }, 25000);
      step = 1;
    } else if (step == 1 && showsItem("&Edit")) {
      shownTogether = visibleMenus().size();
      firstStillShown = showsItem("&Insert");
      for (QMenu* m : visibleMenus()) m->close();
      step = 2;
    } else if (clock.elapsed() > 20000) {
      for (QMenu* m : visibleMenus()) m->close();  // never left hanging
    }
  });
  timer.start(20);
  rt::Start([&](std::vector<std::string>) { first = Popup("&Insert|&Change", 20, 20); }, 25000);
  // The 30-second wait outlasts the timer's 20-second fallback, so stuck menus are closed before
  // the wait gives up.
  ASSERT_TRUE(Pump([&] { return first >= 0 && second >= 0; }, 30000));
  timer.stop();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(shownTogether, 1u);
  EXPECT_FALSE(firstStillShown);
  // Both popups answer 0: the first was closed by the second, and the second by the timer, so
  // neither had an item chosen.
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 0);
  rt::WaitForThreads();
}

// A place given off the screen, or off the frame's area, is moved in as far
// as the window's size allows, and the model learns it; Cascade leaves
// every child inside the frame's area, at its own size where it fits.
TEST_F(UiQtBackend, RestoredPlacesAndCascadeStayInsideTheScreenAndTheFrame) {
  WindowDesc d;
  d.caption = "Form Control Properties";
  d.width = 150, d.height = 60;
  auto top = Window::Create(d);
  top->SetPosition(0, 4000, 3000, 150, 60);  // saved on a larger screen
  top->Open();
  const long topHandle = top->GetLong(0, Prop::Handle);
  ASSERT_TRUE(Pump([&] { return backend_->WindowWidget(topHandle) && backend_->WindowWidget(topHandle)->isVisible(); }));
  QWidget* shown = backend_->WindowWidget(topHandle);
  const QRect screen = shown->screen()->availableGeometry();
  // frameGeometry includes the window's decoration, so the whole window must lie on the available
  // screen.
  EXPECT_TRUE(screen.contains(shown->frameGeometry())) << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " " << shown->frameGeometry().width() << "x" << shown->frameGeometry().height() << " in " << screen.width() << "x" << screen.height();
  // PixelPosition is the model's place in pixels, and it must catch up with where the backend
  // moved the widget.
  ASSERT_TRUE(Pump([&] { return top->PixelPosition(0).x == shown->x() && top->PixelPosition(0).y == shown->y(); }));
  // a place on the screen stays as it is
  top->SetPosition(0, 10, 12, 150, 60);
  ASSERT_TRUE(Pump([&] { return shown->pos() == QPoint(static_cast<int>(top->PixelPosition(0).x),
                                                         static_cast<int>(top->PixelPosition(0).y)); }));
  // x stays above 0, the place given rather than an edge it was pushed to.
  EXPECT_GT(shown->x(), 0);
  CloseHere(top);

  std::atomic<long> frameHandle{0};
  StartFrame(frameHandle);
  ASSERT_TRUE(Pump([&] { return frameHandle && backend_->WindowWidget(frameHandle); }));
  std::atomic<int> opened{0};
  std::atomic<long> lastHandle{0};
  std::atomic<bool> done{false};
  // three children, the last restored far outside the frame
  rt::Start(
      [&](std::vector<std::string>) {
        // children keeps all three windows alive; only the last one's loop runs, and when it
        // closes, all three are closed.
        std::vector<std::shared_ptr<Window>> children;
        for (int i = 0; i < 3; ++i) {
          WindowDesc cd;
          cd.caption = "Child " + std::to_string(i + 1);
          cd.kind = WindowKind::MdiChild;
          cd.width = 260, cd.height = 120;
          auto c = Window::Create(cd);
          if (i == 2) c->SetPosition(0, 2000, 1500, 260, 120);
          c->Open();
          lastHandle = c->GetLong(0, Prop::Handle);
          children.push_back(c);
          ++opened;
        }
        // the thread waits in its last window's loop until the test closes it
        while (children.back()->Accept()) {}
        for (auto& c : children) c->Close();
        done = true;
      },
      25000);
  ASSERT_TRUE(Pump([&] { return opened == 3; }));
  QWidget* frame = backend_->WindowWidget(frameHandle);
  auto* area = frame->findChild<QMdiArea*>();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(Pump([&] {
    int visible = 0;
    for (QMdiSubWindow* sub : area->subWindowList()) visible += sub->isVisible();
    return visible == 3;
  }));
  Pump([] { return false; }, 100);
  // The viewport rectangle is the room children must fit in, in the same coordinates as a
  // subwindow's geometry.
  const QRect room = area->viewport()->rect();
  for (QMdiSubWindow* sub : area->subWindowList())
    EXPECT_TRUE(room.contains(sub->geometry())) << sub->windowTitle().toStdString() << " restored";
  // The first child's size before Cascade; Cascade must keep it, since it fits.
  const QSize own = area->subWindowList().front()->size();

  // ArrangeChildren is called directly on the GUI thread rather than through the Window menu.
  backend_->ArrangeChildren(StdAction::Cascade);
  Pump([] { return false; }, 200);
  std::set<std::pair<int, int>> corners;
  for (QMdiSubWindow* sub : area->subWindowList()) {
    EXPECT_TRUE(room.contains(sub->geometry())) << sub->windowTitle().toStdString() << " cascaded";
    corners.insert({sub->x(), sub->y()});
  }
  // Three distinct top-left corners: no two children share a spot.
  EXPECT_EQ(corners.size(), 3u);
  EXPECT_EQ(area->subWindowList().front()->size(), own) << "the first keeps its size";
  WindowFromHandle(lastHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return done.load(); }));
  WindowFromHandle(frameHandle)->InputClose();
  ASSERT_TRUE(Pump([&] { return !backend_->WindowWidget(frameHandle); }));
  rt::WaitForThreads();
}

// The frame's area and its children, without the window model: a child
// larger than the area is made smaller and moved in (across as well as
// down), and Cascade makes smaller the children its steps push out, so
// that each keeps a corner of its own inside the area.
TEST_F(UiQtBackend, ChildrenLargerThanTheFrameAreaAreFittedAndCascadedInside) {
  // A bare QMdiArea with no model window, so the qtgeometry functions are tested on their own.
  QMdiArea area;
  area.resize(400, 300);
  area.show();
  ASSERT_TRUE(Pump([&] { return area.isVisible() && area.viewport()->width() > 0; }));
  const QRect room = area.viewport()->rect();
  // an inner widget that wants its size, as a window of the model does
  struct Wanting : QWidget {
    QSize want;
    QSize sizeHint() const override { return want; }
  };
  auto child = [&](const QSize& size, const QPoint& at) {
    auto* inner = new Wanting;
    inner->want = size;
    inner->setMinimumSize(10, 10);
    QMdiSubWindow* sub = area.addSubWindow(inner);
    sub->show();
    sub->setGeometry(QRect(at, size));
    return sub;
  };
  // 200 pixels wider than the room and placed at (150, 40): fitting narrows it and moves it to x
  // 0, and y stays 40 because it already fits down.
  QMdiSubWindow* wide = child(QSize(room.width() + 200, 100), QPoint(150, 40));
  Pump([] { return false; }, 50);
  EXPECT_TRUE(qtgeometry::FitFrameArea(wide));
  EXPECT_TRUE(room.contains(wide->geometry())) << wide->x() << "," << wide->y() << " " << wide->width();
  EXPECT_EQ(wide->x(), 0);
  EXPECT_EQ(wide->y(), 40);  // down only as far as needed: not at all
  // Deleted so it takes no part in the cascade that follows.
  delete wide;

  std::vector<QMdiSubWindow*> subs;
  // Three children, each 10 pixels smaller than the room both ways, all at (0, 0): any cascade
  // step over 10 pixels pushes the later ones out, so they must be made smaller.
  for (int i = 0; i < 3; ++i) subs.push_back(child(room.size() - QSize(10, 10), QPoint(0, 0)));
  Pump([] { return false; }, 50);
  qtgeometry::Cascade(&area);
  Pump([] { return false; }, 50);
  std::set<std::pair<int, int>> corners;
  for (QMdiSubWindow* sub : subs) {
    EXPECT_TRUE(room.contains(sub->geometry())) << sub->x() << "," << sub->y() << " " << sub->width() << "x"
                                                << sub->height();
    corners.insert({sub->x(), sub->y()});
  }
  EXPECT_EQ(corners.size(), subs.size()) << "each cascaded a step from the last";
}

TEST_F(UiQtBackend, WithoutAPrintServerPrintingOffersAPdfFile) {
  // nothing answers on this port: the desktop has no printer
  setenv("CUPS_SERVER", "127.0.0.1:9", 1);
  const auto folder = std::filesystem::temp_directory_path() / "velmora-ui-print";
  std::filesystem::create_directories(folder);
  std::atomic<bool> done{false};
  std::optional<PrinterChoice> choice;
  rt::Start(
      [&](std::vector<std::string>) {
        choice = PrinterDialog({"Print"});
        done = true;
      },
      25000);
  QString told;
  QTimer answerer;
  // Two modals come in turn: the no-printer question, answered Yes, then a file dialog given
  // folder/form with no extension, accepted through a queued call.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      told = box->text();
      box->button(QMessageBox::Yes)->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
        edit->setText(QString::fromStdString((folder / "form").string()));
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
  });
  answerer.start(10);
  ASSERT_TRUE(Pump([&] { return done.load(); }));
  answerer.stop();
  rt::WaitForThreads();
  EXPECT_EQ(told, "No printer is set up on this computer.\nDo you want to print to a PDF file instead?");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->printer, "");
  // The file comes back with .pdf added and in the platform path form, and the printer name is
  // empty.
  EXPECT_EQ(choice->file, rt::WindowsPath((folder / "form.pdf").string()));
  std::filesystem::remove_all(folder);
}

TEST_F(UiQtBackend, FieldTextFitsItsBoxAtTheFormsSizeOrSmaller) {
  WindowDesc d;
  d.caption = "Form Editor";
  d.width = 400, d.height = 300;
  // Builds a control at x 4 with the given height, width and Arial size, so each field can be
  // given a font too large for its box.
  auto field = [](ControlType type, const char* use, int y, int width, int height, int points) {
    ControlDesc c = C(type, use);
    c.x = 4, c.y = y, c.width = width, c.height = height;
    c.font = Font{"Arial", points, 0, -1};
    return c;
  };
  ControlDesc low = field(ControlType::Text, "?LOW", 4, 200, 20, 15);  // one line, no maximum length
  ControlDesc roomy = field(ControlType::Entry, "?ROOMY", 40, 200, 30, 10);
  ControlDesc choices = field(ControlType::DropCombo, "?PICK", 80, 100, 80, 45);  // a tall list box
  choices.from = "Red|Green|Blue";
  d.controls = {low, roomy, choices};
  auto w = Window::Create(d);
  // Control 0 is the window itself; Pixels makes the SetPosition calls below place fields by
  // pixel.
  w->Set(0, Prop::Pixels, 1);
  w->SetPosition(1, 4, 4, 200, 20);  // pixels, as the editor places its fields
  w->SetPosition(2, 4, 40, 200, 30);
  w->SetPosition(3, 4, 80, 100, 80);
  w->Open();
  ASSERT_TRUE(Pump([&] { return Widget(*w, 3) && Widget(*w, 3)->isVisible(); }));
  Pump([] { return false; }, 100);

  auto* text = qobject_cast<QPlainTextEdit*>(Widget(*w, 1));
  ASSERT_NE(text, nullptr);
  const int frame = text->frameWidth();
  const double margin = text->document()->documentMargin();
  // The line fits when the font's height plus frame and margin on both sides is at most 20; with a
  // frame of 1 and a margin of 4, that leaves 10 pixels for the line.
  EXPECT_LE(QFontMetricsF(text->font()).height() + 2 * (frame + margin), 20.0);  // the whole line shows
  EXPECT_LT(text->font().pointSizeF(), 15);
  EXPECT_GT(text->font().pointSizeF(), 8);  // made smaller only as far as needed
  EXPECT_EQ(Widget(*w, 2)->font().pointSizeF(), 10);  // a box large enough keeps the form's size
  auto* combo = qobject_cast<QComboBox*>(Widget(*w, 3));
  ASSERT_NE(combo, nullptr);
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = true;
  // The edit field's rectangle comes from the style, using the options the combo is drawn with, so
  // it is the space the text actually gets.
  const QRect area = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  // Green is the widest choice, and its whole advance must fit, so the style does not shorten it.
  EXPECT_LE(QFontMetricsF(combo->font()).horizontalAdvance("Green"), area.width());  // not "G...n"
  EXPECT_LT(combo->font().pointSizeF(), 45);
  CloseHere(w);
}


// A toolbar's list of choices (the editor's font box over the desktop's
// faces) keeps the window's font however long a choice is: the open list
// shows the long names, the box is not shrunk to a tiny font for them.
TEST_F(UiQtBackend, AToolbarListKeepsItsFontWhateverItsChoices) {
  WindowDesc d;
  d.caption = "Form Editor";
  d.width = 400, d.height = 200;
  d.font = Font{"MS Sans Serif", 8, 0, -1};
  ControlDesc faces = C(ControlType::DropList, "?FACES");
  faces.x = 1, faces.y = 1, faces.width = 96, faces.height = 14;
  // One choice is far longer than the 96-unit box, which would make the box shrink its font if it
  // were fitted like a field.
  faces.from = "Arial|Nimbus Sans Narrow Bold Oblique Con|DejaVu Sans Mono";
  d.toolbar = {faces};
  auto w = OpenHere(d);
  auto* combo = qobject_cast<QComboBox*>(Widget(*w, 1));
  ASSERT_NE(combo, nullptr);
  // The window's 8-point font is kept, unlike the field above, whose font shrinks to fit its box.
  EXPECT_EQ(combo->font().pointSizeF(), 8);
  CloseHere(w);
}


// A tree whose format's columns are wider than the list (the Filled
// Documents tree) fits its first column to the list while every name fits:
// no horizontal scroll bar then; a name too long for the list brings it.
TEST_F(UiQtBackend, ATreesColumnsFitTheListWhileItsNamesFit) {
  // The format's column widths exceed the 180-unit list, and Forms is the root with Invoice and
  // Receipt below it.
  WindowDesc d = ListWindow("316LIT@s79@512RIT@s128@");
  TextRows rows;
  rows.rows = {{"Forms", "", "0"}, {"Invoice", "1", "1"}, {"Receipt", "2", "1"}};
  auto w = OpenHere(d, &rows, 1);
  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->columnCount(), 2);  // both columns stay
  EXPECT_LE(tree->columnWidth(0), tree->viewport()->width());
  EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
  // every name shows whole: its text ends inside the first column
  auto namesFit = [&] {
    const QModelIndex forms = tree->model()->index(0, 0);
    for (const QModelIndex& i : {forms, tree->model()->index(0, 0, forms), tree->model()->index(1, 0, forms)}) {
      const int end = tree->visualRect(i).left() + tree->horizontalScrollBar()->value() +
                      tree->fontMetrics().horizontalAdvance(i.data().toString());
      if (end > tree->columnWidth(0)) return false;
    }
    return true;
  };
  EXPECT_TRUE(namesFit());

  // A name longer than the list is wide, so fitting it needs a scroll bar.
  rows.rows[2][0] = "A receipt whose name is far longer than the list is wide, longer still";
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return tree->topLevelItem(0)->child(1)->text(0).startsWith("A receipt"); }));
  Pump([] { return false; }, 100);
  EXPECT_TRUE(namesFit());
  EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());

  // a list made wide enough for the format's widths takes them again
  const int narrow = tree->columnWidth(0);
  tree->resize(3000, tree->height());
  ASSERT_TRUE(Pump([&] { return tree->columnWidth(0) > narrow; }));
  EXPECT_TRUE(namesFit());
  EXPECT_TRUE(Pump([&] { return !tree->horizontalScrollBar()->isVisible(); }));
  CloseHere(w);
}


// Fitting a long list's columns measures each different cell once: the
// widths are those that measuring every row with the usual delegate gives,
// a text with an icon measured apart from the same text without one.
TEST_F(UiQtBackend, ALongListsColumnsFitAsMeasuringEveryRowGives) {
  // A single green picture serves as icon 1.
  const std::string file = (std::filesystem::temp_directory_path() / "velmora-ui-fit-icon.png").string();
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(qRgb(0, 120, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(file)));
  WindowDesc d = ListWindow("316LIT@s79@28RIT@n-7@");
  TextRows rows;
  rows.rows = {{"Forms", "1", "0", ""}};
  // 443 rows in all: Forms, forty forms with ten pages each, and one very wide name, without an
  // icon under form 2 and with icon 1 under form 3.
  for (int form = 1; form <= 40; ++form) {
    rows.rows.push_back({"Form " + std::to_string(form), "1", "1", std::to_string(form * 7)});
    for (int page = 1; page <= 10; ++page) rows.rows.push_back({"Page " + std::to_string(page), "", "2", ""});
    // the widest cell, first without its icon, then with it
    if (form == 2 || form == 3) rows.rows.push_back({"The widest page name of all, wider than the list itself", form == 2 ? "" : "1", "2", "8"});
  }
  auto w = OpenHere(d, &rows, 1);
  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  w->Set(1, Prop::IconList, file, 1);
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return tree->topLevelItem(0) && !tree->topLevelItem(0)->icon(0).isNull(); }));
  Pump([] { return false; }, 100);
  // The widths the backend fitted, kept for comparison after a plain delegate has measured every
  // row.
  const int first = tree->columnWidth(0), second = tree->columnWidth(1);
  EXPECT_GT(first, tree->viewport()->width());  // the widest name is measured: a scroll bar shows it
  EXPECT_LT(first + second, 316 * 2);

  // A QStyledItemDelegate measures every row the usual way. Widening the tree and shrinking it
  // back makes the columns fit again, and they must come out exactly as before.
  tree->setItemDelegate(new QStyledItemDelegate(tree));
  const int width = tree->width();
  tree->resize(width + 40, tree->height());
  Pump([] { return false; }, 100);
  tree->resize(width, tree->height());
  Pump([] { return false; }, 100);
  EXPECT_EQ(tree->columnWidth(0), first);
  EXPECT_EQ(tree->columnWidth(1), second);
  CloseHere(w);
  std::filesystem::remove(file);
}

// A list's icons follow its rows and its icon names, whether the list is
// built again or its rows are set again in place.
TEST_F(UiQtBackend, AListsIconsFollowItsRowsAndItsIconNames) {
  std::string files[2];
  // Red and blue, so either icon tells from the other and from no icon.
  const QRgb colours[2] = {qRgb(220, 0, 0), qRgb(0, 0, 220)};
  for (int i = 0; i < 2; ++i) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colours[i]);
    files[i] = (std::filesystem::temp_directory_path() / ("velmora-ui-list-icon" + std::to_string(i) + ".png")).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(files[i])));
  }
  WindowDesc d = ListWindow("316LIT@s79@28RIT@n-7@");
  TextRows rows;
  rows.rows = {{"Forms", "1", "0"}, {"Invoice", "2", "1"}, {"Receipt", "", "1"}};
  auto w = OpenHere(d, &rows, 1);
  auto* tree = qobject_cast<QTreeWidget*>(Widget(*w, 1));
  ASSERT_NE(tree, nullptr);
  // Icon 1 is the red file and icon 2 the blue one.
  w->Set(1, Prop::IconList, files[0], 1);
  w->Set(1, Prop::IconList, files[1], 2);
  w->Display(1);
  // the colour of a row's icon, or 0 without one
  auto colour = [&](QTreeWidgetItem* item) -> QRgb {
    const QIcon icon = item->icon(0);
    // Samples the centre pixel of the icon at 8 by 8 and masks off alpha, so it compares with a
    // saved RGB colour; 0 means no icon, which neither picture gives.
    return icon.isNull() ? 0 : icon.pixmap(8, 8).toImage().pixel(4, 4) & 0xFFFFFF;
  };
  QTreeWidgetItem* root = tree->topLevelItem(0);
  // Forms names icon 1 (red), Invoice icon 2 (blue), and Receipt none.
  ASSERT_TRUE(Pump([&] { return root && colour(root) != 0; }));
  EXPECT_EQ(colour(root), colours[0] & 0xFFFFFF);
  EXPECT_EQ(colour(root->child(0)), colours[1] & 0xFFFFFF);
  EXPECT_EQ(colour(root->child(1)), 0u);

  rows.rows[1][1] = "";  // in place: the rows keep their number and levels
  rows.rows[2][1] = "1";
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return colour(root->child(1)) != 0; }));
  // The same root pointer shows the items were updated, not rebuilt.
  EXPECT_EQ(tree->topLevelItem(0), root);  // not built again
  EXPECT_EQ(colour(root->child(0)), 0u);
  EXPECT_EQ(colour(root->child(1)), colours[0] & 0xFFFFFF);

  w->Set(1, Prop::IconList, files[1], 1);  // the icon number names another file
  w->Display(1);
  ASSERT_TRUE(Pump([&] { return colour(root) == (colours[1] & 0xFFFFFF); }));
  // Receipt also names icon 1, so it turns blue with Forms.
  EXPECT_EQ(colour(root->child(1)), colours[1] & 0xFFFFFF);
  CloseHere(w);
  for (const std::string& f : files) std::filesystem::remove(f);
}

// Several status texts, set in any order and longer than the bar is wide,
// each keep a place of their own in zone order: none is drawn over another.
TEST_F(UiQtBackend, StatusTextsKeepTheirOwnPlacesInZoneOrder) {
  WindowDesc d;
  d.caption = "Form Editor";
  d.width = 160, d.height = 80;
  auto w = OpenHere(d);
  const long handle = w->GetLong(0, Prop::Handle);
  // Zone 2 is set and displayed alone first; zones 1 and 3 come later, so the texts arrive out of
  // zone order.
  w->Set(0, Prop::StatusText, "Zoom: 100%", 2);
  w->Display();
  Pump([] { return false; }, 100);
  // The zone 1 text is far longer than the 160-unit window is wide.
  w->Set(0, Prop::StatusText, "Processing Field: 12345 of a form whose fields take a long time to save", 1);
  w->Set(0, Prop::StatusText, "Page 1 of 20", 3);
  w->Display();
  QWidget* top = backend_->WindowWidget(handle);
  ASSERT_NE(top, nullptr);
  Pump([] { return false; }, 200);
  std::vector<QLabel*> labels;
  // Labels are collected in zone order 1, 2, 3, matched by the start of their text and only while
  // visible.
  for (const QString& text : {QString("Processing Field"), QString("Zoom: 100%"), QString("Page 1 of 20")})
    for (auto* label : top->findChildren<QLabel*>())
      if (label->text().startsWith(text) && label->isVisible()) labels.push_back(label);
  ASSERT_EQ(labels.size(), 3u);
  // The first label's parent is taken as the status bar that all three must fit inside.
  const QWidget* bar = labels[0]->parentWidget();
  for (size_t k = 0; k < labels.size(); ++k) {
    const QRect r = labels[k]->geometry();
    EXPECT_GE(r.left(), 0) << k;
    EXPECT_LE(r.right(), bar->width()) << k;  // inside the bar
    if (k > 0) {
      // Each label starts strictly right of the one before it, so no text is drawn over another.
      EXPECT_LT(labels[k - 1]->geometry().right(), r.left()) << k;  // after the zone before it
    }
  }
  CloseHere(w);
}

}  // namespace
}  // namespace ui
