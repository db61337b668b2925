// Opening and closing windows, the per-thread window stacks, event queues,
// the event loop and user input.
#include <algorithm>
#include <cstdlib>

#include "model.h"
#include "picture.h"
#include "unlocked.h"
#include "velmora/runtime/text.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/backend.h"
#include "velmora/ui/dialogs.h"

namespace ui {
namespace {

// Window bookkeeping shared by every thread; all code here reads and writes it under ModelLock().
// An entry's raw pointer serves for identity, and its weak_ptr for handing out owners and results.
struct Registry {
  struct Entry {
    Window* window;
    std::weak_ptr<Window> weak;
  };
  // Each thread's windows in opening order, newest last. Open pushes onto them, and Close removes
  // a window wherever it sits.
  std::map<int, std::vector<Entry>> stacks;  // by thread, top last
  std::vector<Entry> open;                   // in opening order
  // Set when a Frame window opens and reset when it closes.
  std::weak_ptr<Window> frame;
  Window* active = nullptr;  // the window the user works in, as last known
  // While set, InputMouse sends all mouse input to this window. Close and ReleaseMouse clear it.
  Window* capture = nullptr;
  // Weak references, so a handle that outlives its window yields nullptr from WindowFromHandle.
  std::map<long, std::weak_ptr<Window>> handles;
  // Handles count up from 1, so 0 never names a window.
  long nextHandle = 1;
  std::string cursor = cursor::Arrow;
};

Registry& Reg() {
  static Registry r;
  return r;
}

// The window whose client procedure runs on this thread just now: posts
// to "the current thread" from inside it go to that window's thread.
thread_local Window* t_procWindow = nullptr;

// A property counts as set when it reads as a nonzero number, so "" and "0" are both false.
bool Flag(const WindowState& w, const ControlState& c, Prop p) { return ToLong(w.PropOf(c.props, p)) != 0; }

bool IsList(ControlType t) {
  return t == ControlType::List || t == ControlType::DropList || t == ControlType::Combo ||
         t == ControlType::DropCombo;
}

// Writes the value and then calls Notify with the same control, property and index. The input
// methods below change control properties through it.
void SetProp(WindowState& w, ControlState& c, Prop p, std::string v, int index = 0) {
  c.props[{static_cast<int>(p), index}] = std::move(v);
  w.Notify(c.number, p, index);
}

// The window a thread waits in above `w`: the topmost shown window opened
// on w's thread after it (a hidden one, such as a tool that only takes the
// mouse through its owner, waits without blocking); nullptr when none.
Window* BlockerOf(const WindowState& w) {
  auto it = Reg().stacks.find(w.thread);
  if (it == Reg().stacks.end()) return nullptr;
  Window* found = nullptr;
  // Walks from the top of the stack down to w, and found keeps the first shown window met. With
  // stack [A, B, C hidden], A's blocker is B, while B has none because only the hidden C is above
  // it.
  for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) {
    if (e->window == w.self) break;
    const WindowState& above = e->window->State();
    if (!found && !ToLong(above.PropOf(above.props, Prop::Hide))) found = e->window;
  }
  return found;
}

// An open window that no later window of its thread waits above.
bool OnTop(const WindowState& w) { return w.open && !BlockerOf(w); }

}  // namespace

namespace registry {
// Takes the next handle under the model lock. The map holds only a weak reference, so it does not
// keep the window alive.
long Adopt(const std::shared_ptr<Window>& window) {
  Lock l(ModelLock());
  long handle = Reg().nextHandle++;
  Reg().handles[handle] = window;
  return handle;
}
// Erasing an unknown handle does nothing.
void Release(long handle) {
  Lock l(ModelLock());
  Reg().handles.erase(handle);
}
}  // namespace registry

std::shared_ptr<Window> WindowFromHandle(long handle) {
  Lock l(ModelLock());
  auto it = Reg().handles.find(handle);
  return it == Reg().handles.end() ? nullptr : it->second.lock();
}

int CurrentThread() { return rt::ThreadNumber(); }

// Thread 0 means the caller's thread. The result is nullptr when that thread has no open window or
// its top window object is gone.
std::shared_ptr<Window> TopWindow(int thread) {
  Lock l(ModelLock());
  if (thread == 0) thread = CurrentThread();
  auto it = Reg().stacks.find(thread);
  if (it == Reg().stacks.end() || it->second.empty()) return nullptr;
  return it->second.back().weak.lock();
}

// Entries whose window object is gone are skipped, and the rest come in opening order.
std::vector<std::shared_ptr<Window>> OpenWindows() {
  Lock l(ModelLock());
  std::vector<std::shared_ptr<Window>> out;
  for (auto& e : Reg().open)
    if (auto w = e.weak.lock()) out.push_back(std::move(w));
  return out;
}

std::shared_ptr<Window> Frame() {
  Lock l(ModelLock());
  return Reg().frame.lock();
}

std::shared_ptr<Window> ActiveWindow() {
  Lock l(ModelLock());
  return Reg().active ? Reg().active->State().weak.lock() : nullptr;
}

// Thread 0 means the thread of the window whose procedure is running, or else the caller's thread.
// The event goes to that thread's top window, and false means the thread has no open window.
bool Post(int event, int control, int thread) {
  Lock l(ModelLock());
  if (thread == 0) thread = t_procWindow ? t_procWindow->State().thread : CurrentThread();
  auto it = Reg().stacks.find(thread);
  if (it == Reg().stacks.end() || it->second.empty()) return false;
  WindowState& target = it->second.back().window->State();
  if (t_procWindow) {
    // The event comes from the mouse message the procedure is handling: it
    // carries that message's position.
    const WindowState& from = t_procWindow->State();
    // Pushed here with the procedure window's mouse position and keycode 0. The notify wakes an
    // Accept waiting on the target.
    target.queue.push_back(Event{event, control, 0, from.mouseX, from.mouseY});
    target.wake.notify_all();
  } else {
    target.PostLocked(event, control, 0);
  }
  return true;
}

void SetCursor(std::string_view name) {
  Lock l(ModelLock());
  // An empty name resets to the arrow, and the backend is told while the lock is held.
  Reg().cursor = name.empty() ? std::string(cursor::Arrow) : std::string(name);
  CurrentBackend().CursorChanged(Reg().cursor);
}

std::string CurrentCursor() {
  Lock l(ModelLock());
  return Reg().cursor;
}

// --- opening and closing ---

void Window::Open() {
  Lock l(ModelLock());
  WindowState& w = *state_;
  // A window opens once: opening it again while open or after closing does nothing.
  if (w.open || w.closed) return;
  w.open = true;
  w.thread = CurrentThread();
  // opened from the window its thread shows, or from the frame
  w.owner.reset();
  if (w.kind != WindowKind::Frame) {
    auto stack = Reg().stacks.find(w.thread);
    if (stack != Reg().stacks.end() && !stack->second.empty()) w.owner = stack->second.back().weak;
    else w.owner = Reg().frame;
  }
  Reg().active = this;  // a window opens in front
  Registry::Entry e{this, w.weak};
  Reg().stacks[w.thread].push_back(e);
  Reg().open.push_back(e);
  if (w.kind == WindowKind::Frame) Reg().frame = w.weak;
  w.focus = NextInOrder(0);
  // Timer is in hundredths of a second, so Timer 50 sets the first tick 500 ms after opening. A
  // zero or missing Timer gives no tick, because TakeNext checks it first.
  w.nextTimer = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * GetLong(0, Prop::Timer));
  // OpenWindow is queued under the same lock in which the window joins the registry.
  w.PostLocked(ev::OpenWindow, 0, 0);
  CurrentBackend().WindowOpened(*this);
}

bool Window::IsOpen() const {
  Lock l(ModelLock());
  return state_->open;
}

std::shared_ptr<Window> Window::Owner() const {
  Lock l(ModelLock());
  return state_->owner.lock();
}

// True only while the window is open and no shown window opened later on its thread sits above it.
bool Window::TakesInput() const {
  Lock l(ModelLock());
  return OnTop(*state_);
}

// A closed window waits for nothing.
std::shared_ptr<Window> Window::WaitingFor() const {
  Lock l(ModelLock());
  Window* blocker = state_->open ? BlockerOf(*state_) : nullptr;
  return blocker ? blocker->State().weak.lock() : nullptr;
}

// Only an open window closes. closed stays true so Open refuses it afterwards, and closePending is
// cleared so TakeNext does not act on the close again.
void Window::Close() {
  Lock l(ModelLock());
  WindowState& w = *state_;
  if (!w.open) return;
  w.open = false;
  w.closed = true;
  w.closePending = false;
  Registry& r = Reg();
  auto drop = [this](std::vector<Registry::Entry>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Registry::Entry& e) { return e.window == this; }),
               list.end());
  };
  std::vector<Registry::Entry>& stack = r.stacks[w.thread];
  drop(stack);
  drop(r.open);
  if (r.capture == this) {
    r.capture = nullptr;
    CurrentBackend().MouseCaptured(nullptr);
  }
  if (r.active == this) r.active = nullptr;
  CurrentBackend().WindowClosed(*this);
  // The window below on the same thread gets the focus back.
  if (!stack.empty()) {
    stack.back().window->State().PostLocked(ev::GainFocus, 0, 0);
    r.active = stack.back().window;
  }
  // Closing the frame queues CloseWindow for each MDI child still open. Each child then closes
  // when its own loop takes that request.
  if (w.kind == WindowKind::Frame) {
    r.frame.reset();
    for (auto& e : r.open)
      if (e.window->State().kind == WindowKind::MdiChild) e.window->State().PostLocked(ev::CloseWindow, 0, 0);
  }
  // Wakes an Accept waiting on this window, so it sees open is false and returns false.
  w.wake.notify_all();
}

// --- the event loop ---

namespace {

enum class Take { Event, Closed, Empty };

// With the lock held: the next event made current, or why there is none.
Take TakeNext(Window& win, WindowState& w) {
  // A close taken in the previous call is settled here, once the program has handled CloseWindow
  // and had the chance to call CancelClose. Uncancelled, the window closes; cancelled, a refusal
  // is counted and the loop goes on.
  if (w.closePending) {
    w.closePending = false;
    if (!w.closeCancelled) {
      win.Close();
      return Take::Closed;
    }
    ++w.closeRefusals;
  }
  if (!w.open) return Take::Closed;
  if (!w.queue.empty()) {
    w.current = w.queue.front();
    w.queue.pop_front();
    // Taking CloseWindow only marks the close as pending, and the window stays open while the
    // program handles the event.
    if (w.current.event == ev::CloseWindow) {
      w.closePending = true;
      w.closeCancelled = false;
    }
    return Take::Event;
  }
  // Queued events always come before the timer. The next tick is counted from when this one fires,
  // not from when it was due.
  long timer = ToLong(w.PropOf(w.props, Prop::Timer));
  if (timer > 0 && std::chrono::steady_clock::now() >= w.nextTimer) {
    w.nextTimer = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * timer);
    w.current = Event{ev::Timer, 0, 0, w.mouseX, w.mouseY};
    return Take::Event;
  }
  return Take::Empty;
}

}  // namespace

// Returns true with Current() set, and false once the window is closed, including a close carried
// out inside TakeNext.
bool Window::Accept() {
  WindowState& w = *state_;
  while (true) {
    {
      Lock l(ModelLock());
      Take t = TakeNext(*this, w);
      if (t == Take::Event) return true;
      if (t == Take::Closed) return false;
    }
    // Wait without the runtime lock; the model's lock is released before
    // the runtime lock is taken back.
    detail::Unlocked unlocked;
    std::unique_lock<std::recursive_mutex> l(ModelLock());
    // Checked again under the new lock, so an event posted between the two lock scopes is not
    // slept through.
    auto ready = [&w] { return !w.queue.empty() || !w.open || w.closePending; };
    if (ready()) continue;
    long timer = ToLong(w.PropOf(w.props, Prop::Timer));
    // With a timer, the wait ends at nextTimer so the next TakeNext can produce the tick.
    if (timer > 0)
      w.wake.wait_until(l, w.nextTimer, ready);
    else
      w.wake.wait(l, ready);
  }
}

// Never waits. It is true only when an event was made current, and a pending close may still be
// carried out here.
bool Window::AcceptPending() {
  Lock l(ModelLock());
  return TakeNext(*this, *state_) == Take::Event;
}

// Has effect only between taking a CloseWindow event and the next Accept or AcceptPending, and is
// ignored otherwise.
void Window::CancelClose() {
  Lock l(ModelLock());
  if (state_->closePending) state_->closeCancelled = true;
}

long Window::CloseRefusals() const {
  Lock l(ModelLock());
  return state_->closeRefusals;
}

// Reads the current event without the lock, unlike the other accessors.
const Event& Window::Current() const { return state_->current; }

// Changes only the current event; queued events keep their keycodes.
void Window::SetKeycode(int keycode) {
  Lock l(ModelLock());
  state_->current.keycode = keycode;
}

void Window::Post(int event, int control, int keycode) {
  Lock l(ModelLock());
  state_->PostLocked(event, control, keycode);
}

size_t Window::PendingEvents() const {
  Lock l(ModelLock());
  return state_->queue.size();
}

// --- client procedure and mouse capture ---

ClientProc Window::SetClientProc(ClientProc proc) {
  // Hands back the previous procedure, so a caller can restore it later.
  Lock l(ModelLock());
  ClientProc old = std::move(state_->proc);
  state_->proc = std::move(proc);
  return old;
}

ClientProc Window::CurrentClientProc() const {
  Lock l(ModelLock());
  return state_->proc;
}

// Replaces any earlier capture, and the window that held it is not told.
void Window::CaptureMouse() {
  Lock l(ModelLock());
  Reg().capture = this;
  CurrentBackend().MouseCaptured(this);
}

void Window::ReleaseMouse() {
  Lock l(ModelLock());
  // Only the capturing window can release the capture.
  if (Reg().capture != this) return;
  Reg().capture = nullptr;
  CurrentBackend().MouseCaptured(nullptr);
}

Window* Window::MouseCapture() {
  Lock l(ModelLock());
  return Reg().capture;
}

// --- user input ---

namespace {

bool IsHelpAction(StdAction action) {
  return action == StdAction::HelpIndex || action == StdAction::HelpSearch ||
         action == StdAction::HelpOnHelp;
}

// InputAccept calls this after its own lock scope ends. The actions here call locking window
// methods and open dialogs.
void RunStd(Window& win, StdAction action) {
  Backend& b = CurrentBackend();
  switch (action) {
    case StdAction::Close: win.Post(ev::CloseWindow); break;
    case StdAction::PrintSetup: {
      PrinterRequest setup;
      setup.setupOnly = true;
      PrinterDialog(setup);
      break;
    }
    case StdAction::Cut: case StdAction::Copy: case StdAction::Paste: {
      // the frame's clipboard items act on the newest child window
      std::shared_ptr<Window> target;
      // The loop keeps the last MDI child in opening order, the newest. With none, the frame acts
      // on itself.
      if (win.Kind() == WindowKind::Frame)
        for (auto& open : OpenWindows())
          if (open->Kind() == WindowKind::MdiChild) target = open;
      Window& on = target ? *target : win;
      int focus = on.Focus();
      if (!focus) break;
      if (action == StdAction::Paste) {
        // Paste appends the clipboard to the focused control's shown text through InputType, so
        // the read-only, single-line and length rules apply. Copy and Cut take the whole shown
        // text, and Cut clears it through InputType.
        on.InputType(focus, on.Get(focus, Prop::ScreenText) + b.ClipboardText());
        break;
      }
      b.SetClipboardText(on.Get(focus, Prop::ScreenText));
      if (action == StdAction::Cut) on.InputType(focus, "");
      break;
    }
    case StdAction::Tile: case StdAction::Cascade: case StdAction::Arrange: b.ArrangeChildren(action); break;
    default: break;
  }
}

}  // namespace

// "a\r\nb\tc" gives "a b c": a CR LF pair becomes one space, and each lone CR, LF or tab becomes
// one space.
std::string SingleLineText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += ch == '\r' || ch == '\n' || ch == '\t' ? ' ' : ch;
  }
  return out;
}

bool Window::InputAccept(int control) {
  StdAction action = StdAction::None;
  {
    Lock l(ModelLock());
    WindowState& w = *state_;
    ControlState* c = w.Find(control);
    // Refused when a later shown window blocks this one, or the control is missing or unusable.
    if (!OnTop(w) || !c || !Usable(w, c)) return false;
    // The Std action is read before the switch so it can run after the lock scope ends.
    action = static_cast<StdAction>(ToLong(w.PropOf(c->props, Prop::Std)));
    switch (c->type) {
      case ControlType::Menu: case ControlType::Toolbar: case ControlType::Prompt: case ControlType::String:
      case ControlType::Line: case ControlType::Box: case ControlType::Group: case ControlType::Panel:
        return false;
      case ControlType::Check: {
        if (Flag(w, *c, Prop::ReadOnly)) return false;
        // A check box flips Checked, and a bound variable gets the control's TrueValue or
        // FalseValue to match.
        bool on = !Flag(w, *c, Prop::Checked);
        SetProp(w, *c, Prop::Checked, on ? "1" : "0");
        if (c->var.Bound()) c->var.Write(w.PropOf(c->props, on ? Prop::TrueValue : Prop::FalseValue));
        w.PostLocked(ev::Accepted, control, 0);
        break;
      }
      case ControlType::Radio: {
        ControlState* option = w.Find(c->parent);
        // Inside an Option, every radio child is set and only the chosen one is "1". Accepted is
        // then posted for the Option's number, not the radio's. A radio outside an Option only
        // turns itself on.
        if (option && option->type == ControlType::Option) {
          for (Child& k : option->children)
            if (ControlState* r = w.Find(k.number); r && r->type == ControlType::Radio)
              SetProp(w, *r, Prop::Checked, k.number == control ? "1" : "0");
          Update(option->number);
          w.PostLocked(ev::Accepted, option->number, 0);
        } else {
          SetProp(w, *c, Prop::Checked, "1");
          w.PostLocked(ev::Accepted, control, 0);
        }
        break;
      }
      default:
        if (IsTyped(c->type) && Flag(w, *c, Prop::ReadOnly)) return false;
        Update(control);
        // There is no Windows help on Linux: the help actions reach the
        // program as the control's accepted event, and it shows its own.
        if (action == StdAction::None || IsHelpAction(action)) w.PostLocked(ev::Accepted, control, 0);
    }
  }
  if (action != StdAction::None) RunStd(*this, action);
  return true;
}

bool Window::InputType(int control, std::string_view text) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  // Refused for controls that take no typing, and for unusable or read-only ones.
  if (!OnTop(w) || !c || !IsTyped(c->type) || !Usable(w, c) || Flag(w, *c, Prop::ReadOnly)) return false;
  std::string shown(text);
  // The text replaces the whole shown text, and a single-line Text control flattens its line
  // breaks first.
  if (c->type == ControlType::Text && Flag(w, *c, Prop::SingleLine)) shown = SingleLineText(shown);
  long max = GetLong(control, Prop::MaxLength);
  // MaxLength cuts by bytes: with 5, "abcdefg" is shown as "abcde". Zero or less means no limit.
  if (max > 0 && shown.size() > static_cast<size_t>(max)) shown.resize(static_cast<size_t>(max));
  SetProp(w, *c, Prop::ScreenText, shown);
  if (Flag(w, *c, Prop::Immediate)) w.PostLocked(ev::NewSelection, control, 0);
  return true;
}

bool Window::InputKey(int control, int keycode) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  if (!OnTop(w)) return false;
  // Control 0 means the focused control.
  if (control == 0) control = w.focus;
  ControlState* c = w.Find(control);
  if (c && !Usable(w, c)) return false;
  // Alert keys are checked before Tab and Enter, so an alerted Tab queues PreAlertKey then
  // AlertKey instead of moving the focus.
  if ((c && IsAlerted(control, keycode)) || IsAlerted(0, keycode)) {
    w.PostLocked(ev::PreAlertKey, control, keycode);
    w.PostLocked(ev::AlertKey, control, keycode);
    return true;
  }
  // The low byte is the key, and the Shift bit walks the order backwards. Tab is consumed even
  // when there is no control to move to.
  if ((keycode & 0xFF) == key::Tab) {
    int next = NextInOrder(control, (keycode & key::Shift) != 0);
    if (next) Select(next);
    return true;
  }
  // Enter in a text control: a line break where it takes them, else what
  // Enter does in an entry (the field takes its text)
  if ((keycode & 0xFF) == key::Enter && c && c->type == ControlType::Text) {
    if (Flag(w, *c, Prop::SingleLine)) return InputAccept(control);
    if (!Usable(w, c) || Flag(w, *c, Prop::ReadOnly)) return false;
    // A multi-line control gets "\n" added at the end of its shown text.
    return InputType(control, w.PropOf(c->props, Prop::ScreenText) + "\n");
  }
  return false;
}

bool Window::InputSelectRow(int control, long row, int keycode, int column) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  if (!OnTop(w) || !c || !IsList(c->type) || !Usable(w, c)) return false;
  // a drop list without rows offers its choices
  std::vector<std::string> choices;
  // Without a row source, the rows are the From choices split on '|' or newline: with From
  // "Red|Green|Blue", row 2 shows "Green".
  if (!c->rows && !w.PropOf(c->props, Prop::From).empty()) choices = MessageLines(w.PropOf(c->props, Prop::From));
  long rows = c->rows ? c->rows->Rows() : static_cast<long>(choices.size());
  // Rows are 1-based, and any row outside 1 to the row count is refused.
  if (row < 1 || row > rows) return false;
  SetProp(w, *c, Prop::Selected, std::to_string(row));
  // A mouse keycode sets both the down and up row and column to the chosen cell.
  if (key::IsMouse(keycode)) {
    SetProp(w, *c, Prop::MouseDownRow, std::to_string(row));
    SetProp(w, *c, Prop::MouseDownColumn, std::to_string(column));
    SetProp(w, *c, Prop::MouseUpRow, std::to_string(row));
    SetProp(w, *c, Prop::MouseUpColumn, std::to_string(column));
  }
  // A plain List keeps its shown text. Other list kinds show the row's first field, clipped, or
  // the chosen choice.
  if (c->type != ControlType::List)
    SetProp(w, *c, Prop::ScreenText,
            c->rows ? rt::Clip(c->rows->Field(row, 1)) : choices[static_cast<size_t>(row - 1)]);
  w.PostLocked(ev::NewSelection, control, keycode);
  return true;
}

bool Window::InputTreeBox(int control, long row) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  if (!OnTop(w) || !c || !c->rows || row < 1 || row > c->rows->Rows()) return false;
  // A negative level marks a contracted row.
  long level = RowLevel(control, row);
  // An open row has a box only when the rows under it are deeper.
  bool closed = level < 0;
  // With levels 1, 2 on rows 1, 2, row 1 is open and has a box, so Contracted is posted for it.
  // Row 2 is the last row and has no box.
  if (!closed && (row == c->rows->Rows() || std::labs(RowLevel(control, row + 1)) <= std::labs(level))) return false;
  // The row is selected as a left click first, so its NewSelection comes before Expanded or
  // Contracted.
  if (!InputSelectRow(control, row, key::MouseLeft)) return false;
  w.PostLocked(closed ? ev::Expanded : ev::Contracted, control, key::MouseLeft);
  return true;
}

bool Window::InputFocus(int control) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  if (!OnTop(w) || !c || !Usable(w, c)) return false;
  if (w.focus != control) Select(control);  // no event when it has the focus already
  return true;
}

bool Window::InputTab(int control, int tab) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  if (!OnTop(w) || !c || c->type != ControlType::Sheet || !Usable(w, c)) return false;
  // Tabs are 1-based among the sheet's children, and a hidden or disabled tab is refused.
  if (tab < 1 || tab > static_cast<int>(c->children.size())) return false;
  ControlState* t = w.Find(c->children[static_cast<size_t>(tab - 1)].number);
  if (!t || Flag(w, *t, Prop::Hide) || Flag(w, *t, Prop::Disable)) return false;
  // TabChanging is queued before Selected changes, and NewSelection after.
  w.PostLocked(ev::TabChanging, control, 0);
  SetProp(w, *c, Prop::Selected, std::to_string(tab));
  w.PostLocked(ev::NewSelection, control, 0);
  return true;
}

bool Window::InputSpin(int control, int direction) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  ControlState* c = w.Find(control);
  if (!OnTop(w) || !c || c->type != ControlType::Spin || !Usable(w, c) || Flag(w, *c, Prop::ReadOnly)) return false;
  std::string picture = w.PropOf(c->props, Prop::Picture);
  long value = ToLong(detail::TakeWithPicture(w.PropOf(c->props, Prop::ScreenText), picture));
  long step = ToLong(w.PropOf(c->props, Prop::Step));
  long low = ToLong(w.PropOf(c->props, Prop::RangeLow));
  long high = ToLong(w.PropOf(c->props, Prop::RangeHigh));
  // A Step of zero or less counts as 1, and a negative direction steps down.
  value += (step > 0 ? step : 1) * (direction < 0 ? -1 : 1);
  bool ranged = !w.PropOf(c->props, Prop::RangeLow).empty() || !w.PropOf(c->props, Prop::RangeHigh).empty();
  // The range applies only when RangeLow or RangeHigh is set, and a missing bound reads as 0. A
  // high below the low collapses to the low. Value 9 with step 2 and range 0 to 10 gives 10.
  if (ranged) value = std::clamp(value, low, std::max(low, high));
  SetProp(w, *c, Prop::ScreenText, detail::ShowWithPicture(std::to_string(value), picture));
  Update(control);
  w.PostLocked(ev::NewSelection, control, 0);
  return true;
}

bool Window::InputClose() {
  Lock l(ModelLock());
  if (!OnTop(*state_)) return false;
  // Only queues the request. The window's loop settles it through TakeNext and CancelClose.
  state_->PostLocked(ev::CloseWindow, 0, 0);
  return true;
}

bool Window::InputActivate() {
  Lock l(ModelLock());
  if (!OnTop(*state_)) return false;
  // GainFocus is posted only when the active window changes.
  if (Reg().active != this) {
    Reg().active = this;
    state_->PostLocked(ev::GainFocus, 0, 0);
  }
  return true;
}

void Window::InputSize(long width, long height) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  if (!w.open) return;
  w.w = static_cast<double>(width);
  w.h = static_cast<double>(height);
  // Only Width is passed to Notify, whichever dimension changed.
  w.Notify(0, Prop::Width);
  w.PostLocked(ev::Sized, 0, 0);
}

void Window::InputMove(long x, long y) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  if (!w.open) return;
  // A move posts no event and calls no Notify.
  w.x = static_cast<double>(x);
  w.y = static_cast<double>(y);
}

void Window::InputMaximize(bool maximized) {
  Lock l(ModelLock());
  WindowState& w = *state_;
  if (!w.open) return;
  // Written directly rather than through SetProp, so no Notify follows.
  w.props[{static_cast<int>(Prop::Maximize), 0}] = maximized ? "1" : "0";
}

intptr_t Window::InputMouse(unsigned message, int x, int y, uintptr_t wParam) {
  Window* target;
  ClientProc proc;
  {
    Lock l(ModelLock());
    // While the mouse is captured, input goes to the capturing window. When that window is
    // blocked, the result is 0 and no procedure runs.
    target = Reg().capture ? Reg().capture : this;
    WindowState& w = target->State();
    if (!OnTop(w)) return 0;
    w.mouseX = x;
    w.mouseY = y;
    if (message == msg::MouseMove) {
      // Regions that report mouse moves learn when the mouse enters, moves
      // over and leaves them.
      long ox = ToLong(w.PropOf(w.props, Prop::XOrigin));
      long oy = ToLong(w.PropOf(w.props, Prop::YOrigin));
      for (auto& [n, c] : w.controls) {
        if (c.type != ControlType::Region || !Flag(w, c, Prop::Immediate)) continue;
        // Bounds are normalised, so negative widths and heights work, and the right and bottom
        // edges are outside. A scrolling region is shifted by the window's origin.
        double left = std::min(c.x, c.x + c.w), right = std::max(c.x, c.x + c.w);
        double top = std::min(c.y, c.y + c.h), bottom = std::max(c.y, c.y + c.h);
        if (Flag(w, c, Prop::Scroll)) left -= ox, right -= ox, top -= oy, bottom -= oy;
        // An unusable region counts as outside, so a hovered one gets MouseOut. On entry, MouseIn
        // is queued before MouseMove.
        bool inside = Usable(w, &c) && x >= left && x < right && y >= top && y < bottom;
        if (inside && !c.hovered) w.PostLocked(ev::MouseIn, n, 0);
        if (inside) w.PostLocked(ev::MouseMove, n, 0);
        if (!inside && c.hovered) w.PostLocked(ev::MouseOut, n, 0);
        c.hovered = inside;
      }
    }
    // The procedure is copied under the lock and called after that lock scope ends.
    proc = w.proc;
  }
  if (!proc) return 0;
  // Saved and restored around the call, so nested procedure calls unwind correctly. A Post made
  // during the call goes to the target window's thread.
  Window* saved = t_procWindow;
  t_procWindow = target;
  intptr_t result = proc(*target, message, wParam, MakeMouseLParam(x, y));
  t_procWindow = saved;
  return result;
}

}  // namespace ui
