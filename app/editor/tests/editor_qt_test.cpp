// The Form Editor on the Qt backend, offscreen: the page picture and the
// yellow fields are drawn where the queue says.
#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "qt_app.h"
#include "qt_dialogs.h"
#include "editor_fixture.h"
#include "velmora/ui/keys.h"
#include "velmora/app/frame.h"
#include "velmora/ui/qt_backend.h"

namespace {

using edtest::Opened;

class EditorQt : public edtest::EditorFixture {
 protected:
  static void SetUpTestSuite() {
    uitest::StartQtApplication("editor_tests");
  }
  void SetUp() override {
    EditorFixture::SetUp();
    form_ = ImportForm();  // its question is answered by the headless backend
    backend_ = std::make_unique<ui::QtBackend>();
    ui::SetBackend(backend_.get());
  }
  void TearDown() override {
    CloseAll([](const std::function<bool()>& done) { ui::ProcessEventsUntil(done, 2000); });
    rt::WaitForThreads();
    ui::SetBackend(nullptr);
    QCoreApplication::processEvents();
    backend_.reset();
    EditorFixture::TearDown();
  }
  // Runs Qt's events until the editors are idle (a window below another
  // on its thread waits for that one) and the mirror has caught up.
  void Pump() {
    ui::ProcessEventsUntil([] {
      for (auto& w : ui::OpenWindows())
        if (w->PendingEvents() && ui::TopWindow(w->Thread()) == w) return false;
      return true;
    });
    ui::ProcessEventsUntil([] { return false; }, 150);
  }
  // The open window with the caption, once there is one, with Qt caught up.
  std::shared_ptr<ui::Window> WindowNamed(const std::string& caption) {
    std::shared_ptr<ui::Window> found;
    ui::ProcessEventsUntil([&] {
      for (auto& w : ui::OpenWindows())
        if (w->Get(0, ui::Prop::Text) == caption) found = w;
      return found != nullptr;
    });
    Pump();
    return found;
  }
  // Starts the editor on its own thread on the fixture's form and waits
  // until Qt shows its client area.
  void OpenEditor(Opened& o, QWidget*& client, const std::string& mode = "1", long set = 0) {
    const long form = mode == "3" ? 0 : form_;
    // the editor starts on its own thread; its window appears once Qt runs
    const size_t before = EditorWindows().size();
    rt::Start(
        [form, mode, set](std::vector<std::string>) {
          if (set) return editortest::RunEditor(mode, form, set, 1);
          data::Dictionary& d = data::ThisThread();
          d.Relate(data::FileId::Forms)->Open();
          d.FOR.ID = static_cast<rt::Long>(form);
          d.Access(data::FileId::Forms)->TryFetch(d.Access(data::FileId::Forms)->KeyNumber("FOR:ID_Key"));
          d.FOR1.FORMID = static_cast<rt::Long>(form);
          d.FOR1.PAGENO = 1;
          editor::RunFormEditor(mode);
          d.Relate(data::FileId::Forms)->Close();
        },
        25000);
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return EditorWindows().size() > before; }));
    Pump();
    o.win = EditorWindows().back();
    o.ed = editor::EditorOfWindow(o.win->GetLong(0, ui::Prop::Handle));
    client = backend_->ClientWidget(o.win->GetLong(0, ui::Prop::Handle));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return client->isVisible(); }));
    Pump();
  }
  // An empty editor whose file dialogs and questions are answered through
  // `answers` and driven by `driver`, with the fixture's form removed (the
  // form "use existing" would find).
  void OpenEmptyEditorWithDialogs(Opened& o, uitest::QtAnswers& answers, DialogDriver& driver) {
    D().Relate(data::FileId::Forms)->Open();
    D().FOR.ID = static_cast<rt::Long>(form_);
    ASSERT_EQ(D().Access(data::FileId::Forms)->TryFetch(D().Access(data::FileId::Forms)->KeyNumber("FOR:ID_Key")),
              cl::kBenign);
    D().Relate(data::FileId::Forms)->TryDelete();
    D().Relate(data::FileId::Forms)->Close();
    QWidget* client = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client, "3"));
    driver.file = [&answers](const std::string& host) { answers.File(host); };
    driver.yes = [&answers] { answers.Message(QMessageBox::Yes); };
    driver.press = [this, &o, &answers](int control) {
      ASSERT_TRUE(o.win->InputAccept(control));
      // done once the dialogs it asks have taken their answers and the editor is idle
      ASSERT_TRUE(ui::ProcessEventsUntil(
          [&] { return answers.Used() && o.win->PendingEvents() == 0 && !o.ed->Busy(); }, 120000));
      Pump();
    };
  }
  std::unique_ptr<ui::QtBackend> backend_;
  long form_ = 0;
};

bool Yellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }
bool White(QRgb c) { return qRed(c) > 250 && qGreen(c) > 250 && qBlue(c) > 250; }

TEST_F(EditorQt, PagePictureAndFieldsAreWhereTheQueueSays) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);

  auto look = [&](const std::string& name) {
    const QImage shot = backend_->WindowWidget(handle)->grab().toImage();
    const std::string path = std::string(EDITOR_SHOT_DIR) + "/" + name;
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    std::cout << "editor picture: " << path << "\n";
    const QImage page = client->grab().toImage();
    const long left = o.ed->PageLeft, top = o.ed->PageTop;
    const long width = static_cast<long>(o.ed->PageWidthPx * o.ed->ZoomFactor);
    ASSERT_GT(left, 4) << name;
    // the page picture: white paper inside, the window's own colour beside it
    EXPECT_TRUE(White(page.pixel(static_cast<int>(left + 3), static_cast<int>(top + 3)))) << name;
    EXPECT_TRUE(White(page.pixel(static_cast<int>(left + width - 4), static_cast<int>(top + 3)))) << name;
    EXPECT_FALSE(White(page.pixel(static_cast<int>(left / 2), static_cast<int>(top + 3)))) << name;
    // every text field of page 1 that shows is yellow at its centre
    int checked = 0;
    for (long i = 1; i <= o.ed->Queue.Count(); ++i) {
      const editor::FormControl& e = o.ed->Queue.At(i);
      if (e.FORMPAGE != 1 || e.CTLTYPE != editor::kText || e.CTLNO == o.win->Focus()) continue;
      const editor::Rect r = o.ed->ScreenRectOf(e);
      if (r.y + r.height + 6 >= page.height()) continue;
      const QRgb c = page.pixel(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
      EXPECT_TRUE(Yellow(c)) << name << " " << e.NAME.View() << " " << qRed(c) << "," << qGreen(c) << ","
                             << qBlue(c);
      const QRgb outside = page.pixel(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height + 6));
      EXPECT_FALSE(Yellow(outside)) << name << " " << e.NAME.View();
      ++checked;
    }
    EXPECT_GT(checked, 0) << name;
  };
  look("editor-screenshot.png");
  ASSERT_TRUE(o.win->InputAccept(editor::kZoomPage));
  Pump();
  EXPECT_LT(o.ed->ZoomPercent, 100);
  look("editor-screenshot-fit-page.png");

  // a field inserted with the mouse on the page: Qt's mouse events reach
  // the editor through the client hook
  const long count = o.ed->Queue.Count();
  ASSERT_TRUE(o.win->InputAccept(editor::kButton1));
  Pump();
  auto mouse = [&](QEvent::Type type, int x, int y, Qt::MouseButton button) {
    const QPointF at(x, y);
    QMouseEvent e(type, at, client->mapToGlobal(at), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(client, &e);
    Pump();
  };
  const int x = static_cast<int>(o.ed->PageLeft) + 40, y = 30;
  mouse(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
  mouse(QEvent::MouseMove, x + 60, y + 10, Qt::NoButton);
  mouse(QEvent::MouseMove, x + 120, y + 24, Qt::NoButton);
  ASSERT_NE(o.ed->BandControl, 0);
  const QImage band = client->grab().toImage();
  EXPECT_TRUE(Yellow(band.pixel(x + 60, y + 12)));
  look("editor-screenshot-band.png");
  mouse(QEvent::MouseButtonPress, x + 120, y + 24, Qt::LeftButton);
  ASSERT_EQ(o.ed->Queue.Count(), count + 1);
  const editor::FormControl& e = o.ed->Queue.At(o.ed->Queue.Count());
  EXPECT_EQ(o.ed->ScreenRectOf(e).width, static_cast<long>(static_cast<long>(120 / o.ed->ZoomFactor) * o.ed->ZoomFactor));
  // the new field has the focus: light cyan
  const QRgb focused = client->grab().toImage().pixel(x + 60, y + 12);
  EXPECT_TRUE(qRed(focused) > 100 && qRed(focused) < 160 && qGreen(focused) > 240 && qBlue(focused) > 240);
  look("editor-screenshot-inserted.png");
}

TEST_F(EditorQt, ScrollBarsShowWhenThePageIsLargerThanTheClientArea) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  auto* across = client->findChild<QScrollBar*>("velmora-hscroll");
  auto* down = client->findChild<QScrollBar*>("velmora-vscroll");
  ASSERT_NE(across, nullptr);
  ASSERT_NE(down, nullptr);
  // the whole page fits: no bars
  ASSERT_TRUE(o.win->InputAccept(editor::kZoomPage));
  Pump();
  EXPECT_FALSE(across->isVisible());
  EXPECT_FALSE(down->isVisible());
  // at 200 % both bars show, their ranges reaching the page's far edges
  ASSERT_TRUE(o.win->InputAccept(editor::kZoomActual));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(o.win->InputAccept(editor::kZoomIn));
  Pump();
  ASSERT_EQ(o.ed->ZoomPercent, 200);
  EXPECT_TRUE(across->isVisible());
  EXPECT_TRUE(down->isVisible());
  // the bars cover the client area's far edges: the ranges reach past them
  EXPECT_EQ(across->maximum(), o.ed->PageWidthPx * 2 - (client->width() - down->width()));
  EXPECT_EQ(down->maximum(), o.ed->PageHeightPx * 2 - (client->height() - across->height()));
  // moving the bars moves the window's origin and the page with it
  across->setValue(across->maximum());
  down->setValue(down->maximum());
  Pump();
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::XOrigin), across->maximum());
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), down->maximum());
  const QWidget* page = backend_->ControlWidget(handle, editor::kForm);
  ASSERT_NE(page, nullptr);
  // the page's lower right corner shows next to the bars
  EXPECT_EQ(page->geometry().bottom() + 1, down->geometry().bottom() + 1);
  EXPECT_EQ(page->geometry().bottom() + 1, across->geometry().top());
  EXPECT_EQ(page->geometry().right() + 1, down->geometry().left());
  const std::string path = std::string(EDITOR_SHOT_DIR) + "/editor-screenshot-scrolled.png";
  ASSERT_TRUE(backend_->WindowWidget(handle)->grab().toImage().save(QString::fromStdString(path)));
  std::cout << "editor picture: " << path << "\n";

  // the wheel over the page scrolls down and up, with Shift across
  auto wheel = [&](QWidget* over, int notches, Qt::KeyboardModifiers modifiers) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
    Pump();
  };
  const long bottom = down->maximum(), right = across->maximum();
  wheel(client, 2, Qt::NoModifier);  // away from the user: up the page
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), bottom - 2 * 3 * down->singleStep());
  wheel(client, -1, Qt::NoModifier);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), bottom - 3 * down->singleStep());
  wheel(client, 1, Qt::ShiftModifier);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::XOrigin), right - 3 * across->singleStep());
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), bottom - 3 * down->singleStep());
  // with no field focused the keys scroll; a focused field keeps them
  auto key = [&](QWidget* to, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    Pump();
  };
  QWidget* top = backend_->WindowWidget(handle);
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  key(top, Qt::Key_Home);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), 0);
  key(top, Qt::Key_PageDown);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), down->pageStep());
  key(top, Qt::Key_Down);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), down->pageStep() + down->singleStep());
  key(top, Qt::Key_Left);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::XOrigin), right - 4 * across->singleStep());
  key(top, Qt::Key_End);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), bottom);
  QWidget* field = nullptr;
  for (long i = 1; i <= o.ed->Queue.Count() && !field; ++i)
    if (o.ed->Queue.At(i).FORMPAGE == 1 && o.ed->Queue.At(i).CTLTYPE == editor::kText)
      field = backend_->ControlWidget(handle, o.ed->Queue.At(i).CTLNO);
  ASSERT_NE(field, nullptr);
  field->setFocus();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == field; }));
  key(field, Qt::Key_PageUp);
  EXPECT_EQ(o.win->GetLong(0, ui::Prop::YOrigin), bottom);
}

// Inside the program's frame, whose area is smaller than the editor asks
// for, the editor is made to fit: every control it shows can be reached.
TEST_F(EditorQt, InsideTheFrameTheEditorFitsItsArea) {
  // the program's frame window, without its procedure
  auto frame = ui::Window::Create(app::FrameWindow());
  frame->Open();
  const long frameHandle = frame->GetLong(0, ui::Prop::Handle);
  ASSERT_TRUE(ui::ProcessEventsUntil([&] {
    QWidget* top = backend_->WindowWidget(frameHandle);
    return top && top->isVisible();
  }));
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  QWidget* top = backend_->WindowWidget(frameHandle);
  auto* area = top->findChild<QMdiArea*>();
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->subWindowList().size(), 1);
  QMdiSubWindow* sub = area->subWindowList().front();
  EXPECT_TRUE(area->viewport()->rect().contains(sub->geometry()));
  int buttons = 0;
  for (QAbstractButton* b : sub->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(sub) || b->text().isEmpty()) continue;
    const QRect at(b->mapTo(sub, QPoint(0, 0)), b->size());
    EXPECT_TRUE(sub->rect().contains(at)) << b->text().toStdString();
    ++buttons;
  }
  EXPECT_GT(buttons, 15);
  // the model knows the client area it got, and the page is placed in it
  EXPECT_EQ(o.win->PixelPosition(0).width, client->width());
  EXPECT_EQ(o.ed->ClientWidth, client->width());
  const std::string path = std::string(EDITOR_SHOT_DIR) + "/editor-screenshot-in-frame.png";
  ASSERT_TRUE(top->grab().toImage().save(QString::fromStdString(path)));
  std::cout << "editor picture: " << path << "\n";
  o.win->InputClose();
  ui::ProcessEventsUntil([&] { return EditorWindows().empty(); });
  frame->Close();
}

// The editor's tools on Qt: the move and resize box grabs the mouse on the
// editor's client area and draws its handles; the two dialogs show as
// windows of their own (pictures left for a look).
TEST_F(EditorQt, ToolsShowOnQt) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  auto save = [&](QWidget* widget, const std::string& name) {
    const std::string path = std::string(EDITOR_SHOT_DIR) + "/" + name;
    ASSERT_TRUE(widget->grab().toImage().save(QString::fromStdString(path)));
    std::cout << "editor picture: " << path << "\n";
  };
  int name = 0;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "name") name = o.ed->Queue.At(i).CTLNO;
  ASSERT_NE(name, 0);

  // the popup's third item opens the box
  QTimer pick;
  QObject::connect(&pick, &QTimer::timeout, [] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      const QList<QAction*> items = menu->actions();
      if (items.size() < 3) return;
      menu->setActiveAction(items[2]);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &enter);
    }
  });
  pick.start(20);
  ASSERT_TRUE(o.win->InputKey(name, ui::key::MouseRight));
  auto box = WindowNamed("MorphBox");
  pick.stop();
  ASSERT_NE(box, nullptr);
  QWidget* boxWidget = backend_->WindowWidget(box->GetLong(0, ui::Prop::Handle));
  EXPECT_TRUE(boxWidget == nullptr || !boxWidget->isVisible());
  EXPECT_EQ(QWidget::mouseGrabber(), client);
  const QWidget* grip = backend_->ControlWidget(handle, 10005);
  ASSERT_NE(grip, nullptr);
  EXPECT_TRUE(grip->isVisible());
  const ui::Window::Rect before = o.win->Position(name);
  auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
    QMouseEvent e(type, QPointF(at), client->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &e);
    Pump();
  };
  const QPoint corner = grip->geometry().center();
  mouse(QEvent::MouseButtonPress, corner, Qt::LeftButton);
  mouse(QEvent::MouseMove, corner + QPoint(30, 12), Qt::NoButton);
  mouse(QEvent::MouseButtonRelease, corner + QPoint(30, 12), Qt::LeftButton);
  EXPECT_EQ(o.win->Position(name).width, before.width + 30);
  EXPECT_EQ(o.win->Position(name).height, before.height + 12);
  save(backend_->WindowWidget(handle), "editor-morphbox.png");
  mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !box->IsOpen(); }));
  Pump();
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

  // the properties dialog, first and second tab
  ASSERT_TRUE(o.win->InputKey(name, ui::key::MouseLeft2));
  auto dialog = WindowNamed("Form Control Properties");
  ASSERT_NE(dialog, nullptr);
  QWidget* top = backend_->WindowWidget(dialog->GetLong(0, ui::Prop::Handle));
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return top->isVisible(); }));
  Pump();
  save(top, "editor-properties.png");
  ASSERT_TRUE(dialog->InputTab(dialog->Number("?SHEET1"), 2));
  Pump();
  save(top, "editor-properties-appearance.png");
  ASSERT_TRUE(dialog->InputTab(dialog->Number("?SHEET1"), 3));
  Pump();
  save(top, "editor-properties-location.png");
  ASSERT_TRUE(dialog->InputAccept(dialog->Number("?BUTTON7:2")));
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !dialog->IsOpen(); }));
  Pump();

  // the tab order editor
  ASSERT_TRUE(o.win->InputAccept(editor::kEditTabOrder));
  dialog = WindowNamed("Tab Order");
  ASSERT_NE(dialog, nullptr);
  top = backend_->WindowWidget(dialog->GetLong(0, ui::Prop::Handle));
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return top->isVisible(); }));
  Pump();
  save(top, "editor-taborder.png");
  ASSERT_TRUE(dialog->InputAccept(dialog->Number("?BUTTONCANCEL")));
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !dialog->IsOpen(); }));
  Pump();
}

// The close box of the editor's window asks before typed values are lost.
TEST_F(EditorQt, TheCloseBoxAsksBeforeUnsavedChangesAreLost) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  uitest::QtAnswers answers;
  auto closeBox = [&] {
    QCloseEvent close;
    QCoreApplication::sendEvent(backend_->WindowWidget(handle), &close);
    Pump();
  };
  int notes = 0;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "notes") notes = o.ed->Queue.At(i).CTLNO;
  ASSERT_TRUE(o.win->InputType(notes, "typed"));
  Pump();
  answers.Message(QMessageBox::Cancel);
  closeBox();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !answers.Asked().empty(); }));
  Pump();
  EXPECT_EQ(answers.Asked().front(), "Save the changes to FORM?");
  EXPECT_TRUE(o.win->IsOpen());
  EXPECT_TRUE(backend_->WindowWidget(handle)->isVisible());
  answers.Message(QMessageBox::No);
  closeBox();
  EXPECT_TRUE(ui::ProcessEventsUntil([&] { return !o.win->IsOpen(); }));
  EXPECT_EQ(answers.Asked().size(), 2u);
}

// Typed on Qt: Tab leaves the multi-line field without a tab in its text;
// Enter in a field that is single-line in the PDF adds no line break.
TEST_F(EditorQt, TabLeavesEveryFieldAndEnterBreaksOnlyMultiLineOnes) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  auto number = [&](const std::string& name) {
    for (long i = 1; i <= o.ed->Queue.Count(); ++i)
      if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == name) return static_cast<int>(o.ed->Queue.At(i).CTLNO);
    return 0;
  };
  auto key = [&](QWidget* to, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
    Pump();
  };
  auto* notes = qobject_cast<QPlainTextEdit*>(backend_->ControlWidget(handle, number("notes")));
  ASSERT_NE(notes, nullptr);
  backend_->WindowWidget(handle)->activateWindow();
  notes->setFocus();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == notes; }));
  key(notes, Qt::Key_A, "a");
  key(notes, Qt::Key_Return, "\r");
  key(notes, Qt::Key_B, "b");
  key(notes, Qt::Key_Tab, "\t");
  EXPECT_NE(QApplication::focusWidget(), notes);
  EXPECT_TRUE(ui::ProcessEventsUntil([&] { return o.win->Focus() != number("notes"); }));
  EXPECT_EQ(o.win->Get(number("notes"), ui::Prop::ScreenText), "a\nb");

  ASSERT_TRUE(o.win->InputSpin(editor::kPageNo, +1));
  Pump();
  auto* back = qobject_cast<QPlainTextEdit*>(backend_->ControlWidget(handle, number("back")));
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return back->isVisible(); }));
  back->setFocus();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == back; }));
  key(back, Qt::Key_C, "c");
  key(back, Qt::Key_Return, "\r");
  key(back, Qt::Key_D, "d");
  EXPECT_EQ(back->toPlainText(), "cd");
  EXPECT_EQ(o.win->Get(number("back"), ui::Prop::ScreenText), "cd");
}

// Keyboard only: Space chooses the radio button that has the focus (no
// blank is typed into it), the arrow keys move to the group's next or
// previous button and choose it, and Space toggles a check box.
TEST_F(EditorQt, SpaceAndArrowKeysChooseRadioButtonsAndTickCheckBoxes) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  std::vector<const editor::FormControl*> buttons;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "colour" && o.ed->Queue.At(i).RADIOBUTTONNUMBER > 0)
      buttons.push_back(&o.ed->Queue.At(i));
  std::sort(buttons.begin(), buttons.end(),
            [](auto* a, auto* b) { return a->RADIOBUTTONNUMBER < b->RADIOBUTTONNUMBER; });
  ASSERT_GE(buttons.size(), 2u);
  const int first = buttons[0]->CTLNO, second = buttons[1]->CTLNO;
  auto chosen = [&] {
    std::string s;
    for (long i = 1; i <= o.ed->Queue.Count(); ++i)
      if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "colour" && o.ed->Queue.At(i).RADIOBUTTONNUMBER > 0)
        s += std::to_string(o.ed->Queue.At(i).CTLNO) + (o.ed->Queue.At(i).CHECKED ? "x" : "-") + " ";
    return s;
  };
  auto expect = [&](int on) {
    std::string s;
    for (long i = 1; i <= o.ed->Queue.Count(); ++i)
      if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "colour" && o.ed->Queue.At(i).RADIOBUTTONNUMBER > 0)
        s += std::to_string(o.ed->Queue.At(i).CTLNO) + (o.ed->Queue.At(i).CTLNO == on ? "x" : "-") + " ";
    return s;
  };
  auto key = [&](int code, const QString& text) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
    Pump();
  };
  QWidget* radio = backend_->ControlWidget(handle, first);
  ASSERT_NE(radio, nullptr);
  backend_->WindowWidget(handle)->activateWindow();
  radio->setFocus();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == radio; }));
  key(Qt::Key_Space, " ");
  EXPECT_EQ(chosen(), expect(first));
  EXPECT_EQ(rt::Clip(o.win->Get(first, ui::Prop::ScreenText)), "x");
  key(Qt::Key_Down, "");
  EXPECT_EQ(chosen(), expect(second));
  EXPECT_EQ(QApplication::focusWidget(), backend_->ControlWidget(handle, second));
  key(Qt::Key_Up, "");
  EXPECT_EQ(chosen(), expect(first));
  EXPECT_EQ(QApplication::focusWidget(), radio);
  key(Qt::Key_Space, " ");  // Space on the chosen one keeps it
  EXPECT_EQ(chosen(), expect(first));

  int agree = 0;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "agree") agree = o.ed->Queue.At(i).CTLNO;
  QWidget* box = backend_->ControlWidget(handle, agree);
  ASSERT_NE(box, nullptr);
  box->setFocus();
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == box; }));
  const long before = o.win->GetLong(agree, ui::Prop::Checked);
  key(Qt::Key_Space, " ");
  EXPECT_NE(o.win->GetLong(agree, ui::Prop::Checked), before);
  key(Qt::Key_Space, " ");
  EXPECT_EQ(o.win->GetLong(agree, ui::Prop::Checked), before);
}

// The Qt file dialogs give names outside ASCII in the runtime's form, and
// every dialog of the editor opens what was chosen.
TEST_F(EditorQt, FileNamesOutsideAsciiOpenFromEveryDialog) {
  Opened o;
  uitest::QtAnswers answers;
  DialogDriver driver;
  ASSERT_NO_FATAL_FAILURE(OpenEmptyEditorWithDialogs(o, answers, driver));
  CheckNamesOutsideAscii(o, driver);
}

// Names Windows-1252 lacks (Polish, Cyrillic) open from every dialog as
// well, and a fillable PDF is saved under such a name.
TEST_F(EditorQt, FileNamesOutsideTheCodePageOpenAndSave) {
  Opened o;
  uitest::QtAnswers answers;
  DialogDriver driver;
  ASSERT_NO_FATAL_FAILURE(OpenEmptyEditorWithDialogs(o, answers, driver));
  // "Иван" holds the file "Łódź"
  const std::string folder = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
  ASSERT_NO_FATAL_FAILURE(CheckNamesOutsideAscii(o, driver, folder, "\xC5\x81\xC3\xB3" "d\xC5\xBA"));
  const std::filesystem::path saved = dir_ / folder / (folder + ".pdf");
  answers.File(saved.string());
  answers.Message(QMessageBox::No);  // "Do you want to open it?"
  driver.press(editor::kSaveForm);
  EXPECT_TRUE(std::filesystem::is_regular_file(saved));
  EXPECT_FALSE(std::filesystem::is_symlink(saved));
  rt::RunOptions run;
  run.captureOutput = true;
  const rt::ProcessResult info = rt::RunProgram({"pdfinfo", saved.string()}, run);
  EXPECT_TRUE(info.Succeeded());
  EXPECT_NE(info.output.find("AcroForm"), std::string::npos) << info.output;
}

// Paging alone changes nothing: the close box closes a design without a
// question (the page's check boxes shown for the first time are no value).
TEST_F(EditorQt, PagingIsNoChange) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  uitest::QtAnswers answers;
  for (int step : {+1, -1, +1, +1, -1, -1}) {
    ASSERT_TRUE(o.win->InputSpin(editor::kPageNo, step));
    Pump();
  }
  EXPECT_EQ(o.ed->ShownPage, 1);
  EXPECT_FALSE(o.ed->HasUnsavedChanges());
  // were it asked: Yes to save, then No to a new data set of the values
  answers.Message(QMessageBox::Yes);
  answers.Message(QMessageBox::No);
  QCloseEvent close;
  QCoreApplication::sendEvent(backend_->WindowWidget(handle), &close);
  EXPECT_TRUE(ui::ProcessEventsUntil([&] { return !o.win->IsOpen(); }));
  EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front();
  // Exit and Save after paging offers no data set either
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  for (int step : {+1, -1}) {
    ASSERT_TRUE(o.win->InputSpin(editor::kPageNo, step));
    Pump();
  }
  ASSERT_TRUE(o.win->InputAccept(editor::kSave));
  EXPECT_TRUE(ui::ProcessEventsUntil([&] { return !o.win->IsOpen(); }));
  EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front();
  EXPECT_TRUE(All(data::FileId::FilledForm, D().FIL, 1).empty());
}

// Exit while the properties dialog is open: the dialog is cancelled first,
// then the editor asks about its typed value; a window that answers nothing
// (its thread waits in another question) gives up Exit within a bound.
TEST_F(EditorQt, ExitClosesTheEditorsDialogFirstAndNeverHangs) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  auto number = [&](const std::string& name) {
    for (long i = 1; i <= o.ed->Queue.Count(); ++i)
      if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == name) return static_cast<int>(o.ed->Queue.At(i).CTLNO);
    return 0;
  };
  ASSERT_TRUE(o.win->InputType(number("notes"), "typed"));
  Pump();
  auto openProperties = [&] {
    EXPECT_TRUE(o.win->InputKey(number("name"), ui::key::MouseLeft2));
    std::shared_ptr<ui::Window> dialog;
    EXPECT_TRUE(ui::ProcessEventsUntil([&] {
      dialog = o.win->WaitingFor();
      return dialog && dialog->Get(0, ui::Prop::Text) == "Form Control Properties";
    }));
    Pump();
    return dialog;
  };
  // the frame's Exit, from the frame's own thread
  auto exitProgram = [&] {
    auto result = std::make_shared<std::atomic<int>>(-1);
    rt::Start([result](std::vector<std::string>) { *result = editor::CloseEditors() ? 1 : 0; }, 25000);
    EXPECT_TRUE(ui::ProcessEventsUntil([&] { return *result != -1; }, 30000)) << "Exit hangs";
    Pump();
    return result->load();
  };
  uitest::QtAnswers answers;

  std::shared_ptr<ui::Window> dialog = openProperties();
  ASSERT_NE(dialog, nullptr);
  answers.Message(QMessageBox::Cancel);
  EXPECT_EQ(exitProgram(), 0);
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_TRUE(o.win->IsOpen());
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.Asked()[0], "Save the changes to FORM?");
  EXPECT_EQ(o.ed->Queue.Count(), 8);

  // the editor busy with a question of its own: Exit gives up, the editor stays
  QTimer pick;
  QObject::connect(&pick, &QTimer::timeout, [] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      const QList<QAction*> items = menu->actions();
      if (items.size() < 3) return;
      menu->setActiveAction(items[1]);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &enter);
    }
  });
  // The question runs Qt's loop until it is answered: Exit starts, and
  // the answers are given, from a timer.
  auto result = std::make_shared<std::atomic<int>>(-1);
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::duration took{};
  bool exiting = false, answered = false;
  QTimer exitOnQuestion;
  QObject::connect(&exitOnQuestion, &QTimer::timeout, [&] {
    if (answered) return;
    if (!exiting && ui::QuestionsOf(o.win->Thread()).showing) {
      exiting = true;
      started = std::chrono::steady_clock::now();
      rt::Start([result](std::vector<std::string>) { *result = editor::CloseEditors() ? 1 : 0; }, 25000);
    }
    if (*result != -1) {
      took = std::chrono::steady_clock::now() - started;
      answered = true;
      // the delete question answered No, the editor takes the close it was
      // asked for and asks its own question: No closes it
      answers.Message(QMessageBox::No);
      answers.Message(QMessageBox::No);
    }
  });
  exitOnQuestion.start(20);
  pick.start(20);
  ASSERT_TRUE(o.win->InputKey(number("name"), ui::key::MouseRight));
  EXPECT_TRUE(ui::ProcessEventsUntil([&] { return !o.win->IsOpen(); }, 30000));
  exitOnQuestion.stop();
  pick.stop();
  EXPECT_EQ(*result, 0) << "Exit gave up while the editor waited in its question";
  EXPECT_LT(took, std::chrono::seconds(20));
  ASSERT_EQ(answers.Asked().size(), 3u);
  EXPECT_EQ(answers.Asked()[1], "Are you sure you want to delete selected control?");
  EXPECT_EQ(answers.Asked()[2], "Save the changes to FORM?");

  // with the dialog open again, No closes the editor and Exit goes on
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  ASSERT_TRUE(o.win->InputType(number("notes"), "typed"));
  Pump();
  dialog = openProperties();
  ASSERT_NE(dialog, nullptr);
  answers.Message(QMessageBox::No);
  EXPECT_EQ(exitProgram(), 1);
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_FALSE(o.win->IsOpen());
}

}  // namespace

// A field imported from a PDF keeps the PDF's font name ("ArialMT" here),
// which neither the desktop's faces nor the PDF fonts list: the toolbar's
// font box and the properties dialog show it all the same.
TEST_F(EditorQt, AnImportedFieldsFontShowsInTheFontBoxes) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  int name = 0;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "name") {
      name = o.ed->Queue.At(i).CTLNO;
      o.ed->Queue.Get(i);
      o.ed->Queue.Buffer().FONTNAME = "ArialMT";
      o.ed->Queue.Put();
    }
  ASSERT_NE(name, 0);
  auto* faces = qobject_cast<QComboBox*>(backend_->ControlWidget(handle, editor::kFaceName));
  ASSERT_NE(faces, nullptr);
  QWidget* field = backend_->ControlWidget(handle, name);
  ASSERT_NE(field, nullptr);
  backend_->WindowWidget(handle)->activateWindow();
  field->setFocus();
  Pump();
  EXPECT_EQ(faces->currentText().toStdString(), "ArialMT");

  ASSERT_TRUE(o.win->InputKey(name, ui::key::MouseLeft2));
  auto dialog = WindowNamed("Form Control Properties");
  ASSERT_NE(dialog, nullptr);
  const long box = dialog->GetLong(0, ui::Prop::Handle);
  auto* pdfFaces = qobject_cast<QComboBox*>(backend_->ControlWidget(box, dialog->Number("?LOC:FACENAME")));
  ASSERT_NE(pdfFaces, nullptr);
  EXPECT_EQ(pdfFaces->currentText().toStdString(), "ArialMT");
  EXPECT_NE(pdfFaces->findText("Helvetica"), -1);  // the PDF fonts are offered as before
  ASSERT_TRUE(dialog->InputAccept(dialog->Number("?BUTTON7:2")));
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !dialog->IsOpen(); }));
  Pump();
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (o.ed->Queue.At(i).CTLNO == name) {
      EXPECT_EQ(rt::Clip(o.ed->Queue.At(i).FONTNAME.View()), "ArialMT");
    }
}

// A radio button chosen or cleared by values from a file while it has the
// focus keeps the colour of what it shows once the focus moves on: blue
// with its "x", magenta without.
TEST_F(EditorQt, ARadioButtonsColourFollowsItsValueWhenTheFocusMovesOn) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  const editor::FormControl* first = nullptr;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "colour" && o.ed->Queue.At(i).RADIOBUTTONNUMBER == 1)
      first = &o.ed->Queue.At(i);
  const editor::FormControl* name = Entry(o.ed, "name");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(name, nullptr);
  const int button = first->CTLNO, field = name->CTLNO;
  auto fdf = [&](const std::string& file, const std::string& value) {
    const std::string path = (dir_ / file).string();
    std::ofstream(path, std::ios::binary) << "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ << /T (colour) /V /" << value
                                          << " >> ] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return path;
  };
  const std::string yes = fdf("yes.fdf", "Yes"), off = fdf("off.fdf", "Off");
  uitest::QtAnswers answers;
  auto focus = [&](int control) {
    QWidget* w = backend_->ControlWidget(handle, control);
    ASSERT_NE(w, nullptr);
    backend_->WindowWidget(handle)->activateWindow();
    w->setFocus();
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == w; }));
    Pump();
  };
  auto load = [&](const std::string& path) {
    answers.File(path);
    ASSERT_TRUE(o.win->InputAccept(editor::kFileImportDataFromFdf));
    ASSERT_TRUE(ui::ProcessEventsUntil(
        [&] { return answers.Used() && o.win->PendingEvents() == 0 && !o.ed->Busy(); }, 60000));
    Pump();
  };
  const long magenta = o.ed->RadioFieldColor, blue = o.ed->SelectedRadioFieldColor;
  ASSERT_NO_FATAL_FAILURE(focus(button));
  ASSERT_EQ(first->CHECKED, 0);
  ASSERT_NO_FATAL_FAILURE(load(yes));  // chosen while it has the focus
  ASSERT_EQ(first->CHECKED, 1);
  ASSERT_NO_FATAL_FAILURE(focus(field));
  EXPECT_EQ(rt::Clip(o.win->Get(button, ui::Prop::ScreenText)), "x");
  EXPECT_EQ(o.win->GetLong(button, ui::Prop::Color), blue);

  ASSERT_NO_FATAL_FAILURE(focus(button));
  EXPECT_EQ(o.win->GetLong(button, ui::Prop::Color), blue);
  ASSERT_NO_FATAL_FAILURE(load(off));  // cleared while it has the focus
  ASSERT_EQ(first->CHECKED, 0);
  ASSERT_NO_FATAL_FAILURE(focus(field));
  EXPECT_EQ(rt::Clip(o.win->Get(button, ui::Prop::ScreenText)), "");
  EXPECT_EQ(o.win->GetLong(button, ui::Prop::Color), magenta);
}

// The toolbar's size box shows the size of the field that has the focus,
// an imported field's too (its size comes from its height and may be none
// of the list's), and so does the properties dialog's.
TEST_F(EditorQt, TheFontSizeBoxesShowTheFieldsSize) {
  Opened o;
  QWidget* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client));
  const long handle = o.win->GetLong(0, ui::Prop::Handle);
  for (long i = 1; i <= o.ed->Queue.Count(); ++i)
    if (rt::Clip(o.ed->Queue.At(i).NAME.View()) == "agree") {
      o.ed->Queue.Get(i);
      o.ed->Queue.Buffer().FONTSIZE = 8;  // one of the list's, written " 8" there
      o.ed->Queue.Put();
    }
  auto* sizes = qobject_cast<QComboBox*>(backend_->ControlWidget(handle, editor::kFontSize));
  ASSERT_NE(sizes, nullptr);
  std::map<std::string, int> seen;
  for (long i = 1; i <= o.ed->Queue.Count(); ++i) {
    const editor::FormControl& e = o.ed->Queue.At(i);
    QWidget* field = backend_->ControlWidget(handle, e.CTLNO);
    if (!field || !field->isVisible()) continue;
    backend_->WindowWidget(handle)->activateWindow();
    field->setFocus();
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == field; }));
    Pump();
    const std::string name = rt::Clip(e.NAME.View());
    EXPECT_EQ(sizes->currentText().trimmed().toStdString(), std::to_string(e.FONTSIZE)) << name;
    // the sixteen sizes, and the field's own only while it has the focus
    const auto& list = editor::FontSizes();
    const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& s) {
      return std::stol(s) == e.FONTSIZE;
    });
    EXPECT_EQ(sizes->count(), listed ? 16 : 17) << name;
    ++seen[std::to_string(e.FONTSIZE)];
  }
  EXPECT_TRUE(seen.count("8") && seen.count("10") && seen.count("15")) << seen.size();

  const editor::FormControl* name = Entry(o.ed, "name");
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->FONTSIZE, 15);
  ASSERT_TRUE(o.win->InputKey(name->CTLNO, ui::key::MouseLeft2));
  auto dialog = WindowNamed("Form Control Properties");
  ASSERT_NE(dialog, nullptr);
  const long box = dialog->GetLong(0, ui::Prop::Handle);
  auto* dialogSizes = qobject_cast<QComboBox*>(backend_->ControlWidget(box, dialog->Number("?LOC:FONTSIZE")));
  ASSERT_NE(dialogSizes, nullptr);
  EXPECT_EQ(dialogSizes->currentText().toStdString(), "15");
  ASSERT_TRUE(dialog->InputAccept(dialog->Number("?BUTTON7")));  // OK keeps it
  ASSERT_TRUE(ui::ProcessEventsUntil([&] { return !dialog->IsOpen(); }));
  Pump();
  EXPECT_EQ(Entry(o.ed, "name")->FONTSIZE, 15);
}

// Tab and Shift+Tab move through the shown page's fields in their tab
// order, from the last back to the first, however the editor was opened:
// designing a form and filling a data set.
TEST_F(EditorQt, TabMovesThroughThePagesFieldsInTheirTabOrder) {
  const long set = AddDataSet(form_, "keys");
  auto check = [&](const std::string& mode) {
    Opened o;
    QWidget* client = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(o, client, mode, mode == "2" ? set : 0));
    ASSERT_EQ(o.ed->Mode, mode);
    const long handle = o.win->GetLong(0, ui::Prop::Handle);
    // the page's fields as the tab order puts them, one stop per widget
    std::vector<std::pair<rt::Short, long>> order;
    for (long i = 1; i <= o.ed->Queue.Count(); ++i)
      if (o.ed->Queue.At(i).FORMPAGE == 1) order.push_back({o.ed->Queue.At(i).TABORDER, i});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QWidget*> stops;
    std::vector<std::string> names;
    std::vector<int> numbers;
    for (const auto& [tab, i] : order) {
      QWidget* w = backend_->ControlWidget(handle, o.ed->Queue.At(i).CTLNO);
      ASSERT_NE(w, nullptr);
      if (w->focusPolicy() & Qt::TabFocus) {
        stops.push_back(w);
        names.push_back(rt::Clip(o.ed->Queue.At(i).NAME.View()));
        numbers.push_back(o.ed->Queue.At(i).CTLNO);
      }
    }
    ASSERT_GE(stops.size(), 3u);
    auto key = [&](Qt::KeyboardModifiers m) {
      QWidget* to = QApplication::focusWidget();
      ASSERT_NE(to, nullptr);
      const int code = m & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
      QKeyEvent press(QEvent::KeyPress, code, m, "\t");
      QApplication::sendEvent(to, &press);
      QKeyEvent release(QEvent::KeyRelease, code, m, "\t");
      QApplication::sendEvent(to, &release);
      Pump();
    };
    auto at = [&] {
      for (size_t k = 0; k < stops.size(); ++k)
        if (QApplication::focusWidget() == stops[k]) return names[k] + " #" + std::to_string(k);
      QWidget* f = QApplication::focusWidget();
      return std::string("outside the page: ") + (f ? f->metaObject()->className() : "none");
    };
    backend_->WindowWidget(handle)->activateWindow();
    stops.front()->setFocus();
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == stops.front(); }));
    Pump();
    for (size_t k = 1; k <= stops.size(); ++k) {
      ASSERT_NO_FATAL_FAILURE(key(Qt::NoModifier));
      const size_t want = k % stops.size();
      ASSERT_EQ(at(), names[want] + " #" + std::to_string(want)) << "Tab number " << k;
    }
    for (size_t k = 1; k <= stops.size(); ++k) {
      ASSERT_NO_FATAL_FAILURE(key(Qt::ShiftModifier));
      const size_t want = (stops.size() - k) % stops.size();
      ASSERT_EQ(at(), names[want] + " #" + std::to_string(want)) << "Shift+Tab number " << k;
    }
    // the first field put after the last, as the Tab Order dialog does it:
    // Tab takes the new order at once
    o.win->Set(numbers.front(), ui::Prop::Follows, static_cast<long>(numbers.back()));
    Pump();
    stops.back()->setFocus();
    ASSERT_TRUE(ui::ProcessEventsUntil([&] { return QApplication::focusWidget() == stops.back(); }));
    Pump();
    ASSERT_NO_FATAL_FAILURE(key(Qt::NoModifier));
    EXPECT_EQ(at(), names.front() + " #0");
    ASSERT_NO_FATAL_FAILURE(key(Qt::NoModifier));
    EXPECT_EQ(at(), names[1] + " #1");
  };
  for (const std::string mode : {"1", "2"}) {
    SCOPED_TRACE("mode " + mode);
    check(mode);
    CloseAll([](const std::function<bool()>& done) { ui::ProcessEventsUntil(done, 2000); });
    rt::WaitForThreads();
  }
}
