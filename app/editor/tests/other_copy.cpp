// Another copy of the program on the same data folder, for the tests of two
// copies at once: a process of its own that opens the Form Editor on a form
// (and a data set), changes one field, saves with Exit and Save answering
// Yes to every question, prints the questions it was asked and ends.
//
//   editor_other_copy <folder> <mode> <form> <data set> type <field> <text>
//   editor_other_copy <folder> <mode> <form> <data set> move <field> <pixels>
//   editor_other_copy <folder> <mode> <form> <data set> insert <x> <y>
//
// Exit code 0 when the editor closed with everything saved.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "run_editor.h"
#include "velmora/app/program.h"
#include "velmora/data/dictionary.h"
#include "velmora/editor/formeditor.h"
#include "velmora/runtime/text.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/headless.h"
#include "velmora/ui/keys.h"
#include "velmora/ui/window.h"

namespace {


std::shared_ptr<ui::Window> EditorWindow() {
  for (auto& w : ui::OpenWindows())
    if (editor::EditorOfWindow(w->GetLong(0, ui::Prop::Handle))) return w;
  return nullptr;
}

// Lets the editor's thread run until it waits for input again.
void Settle(const std::shared_ptr<ui::Window>& w) {
  for (int i = 0; i < 10000; ++i) {
    auto* ed = w->IsOpen() ? editor::EditorOfWindow(w->GetLong(0, ui::Prop::Handle)) : nullptr;
    if (!ed || (w->PendingEvents() == 0 && !ed->Busy())) return;
    rt::UnlockThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rt::LockThread();
  }
}

int Fail(const char* what) {
  std::fprintf(stderr, "other copy: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return Fail("usage: folder mode form set type|move|insert a b");
  if (chdir(argv[1]) != 0) return Fail("no such folder");
  const std::string mode = argv[2], action = argv[5], a = argv[6], b = argv[7];
  const long form = std::stol(argv[3]), set = std::stol(argv[4]);
  rt::SetThreadHooks(&app::ThreadStartHook, &app::ProgramExitHook);
  app::StartWindowLayer();
  ui::Headless().Reset();
  for (int i = 0; i < 10; ++i) ui::Headless().AnswerMessage(ui::button::Yes);
  data::GlobalErrors().Setup();
  app::INIMgr().Setup("Quintrel.INI");
  app::StartDictionary();
  rt::Start(
      [mode, form, set](std::vector<std::string>) { editortest::RunEditor(mode, form, set, 1); },
      25000);
  if (!ui::WaitUntil([] { return EditorWindow() != nullptr; })) return Fail("no editor");
  const std::shared_ptr<ui::Window> w = EditorWindow();
  Settle(w);
  editor::FormEditor* ed = editor::EditorOfWindow(w->GetLong(0, ui::Prop::Handle));
  editor::FormControl* field = nullptr;
  for (long i = 1; i <= ed->Queue.Count(); ++i)
    if (rt::Clip(ed->Queue.At(i).NAME.View()) == a) field = const_cast<editor::FormControl*>(&ed->Queue.At(i));
  if (action == "type") {
    if (!field) return Fail("no such field");
    w->InputType(field->CTLNO, b);
  } else if (action == "move") {
    if (!field) return Fail("no such field");
    field->CTLX += std::stol(b);
  } else if (action == "insert") {
    const int x = std::stoi(a), y = std::stoi(b);
    w->InputAccept(editor::kButton1);
    Settle(w);
    for (auto [message, dx] : {std::pair{ui::msg::LButtonDown, 0}, {ui::msg::MouseMove, 40}, {ui::msg::LButtonDown, 40}}) {
      w->InputMouse(message, x + dx, y + dx / 2);
      Settle(w);
    }
  } else {
    return Fail("unknown action");
  }
  Settle(w);
  w->InputAccept(editor::kSave);
  Settle(w);
  const bool saved = !w->IsOpen() || ed->Unsaved().empty();
  const bool closed = ui::WaitUntil([&] { return !w->IsOpen(); });
  rt::WaitForThreads();
  for (const auto& asked : ui::Headless().AskedDialogs())
    if (asked.kind == ui::HeadlessBackend::Asked::Message) std::printf("asked: %s\n", asked.message.text.c_str());
  data::StopDictionary();
  app::INIMgr().Teardown();
  return saved && closed ? 0 : 1;
}
