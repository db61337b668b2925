// Radio buttons by keyboard: Space chooses the button that has the focus,
// and the arrow keys move to the previous or next button of its group on
// the shown page and choose it, as desktop radio groups do.
#include <algorithm>
#include <vector>

#include "editor_internal.h"
#include "velmora/ui/keys.h"

namespace editor {

using ui::Prop;

bool FormEditor::RadioKey(long position, int key) {
  const FormControl& at = Queue.At(position);
  const Short group = at.PDFFIELDNUMBER;
  const Short page = at.FORMPAGE;
  const int focused = at.CTLNO;
  if (at.RADIOBUTTONNUMBER <= 0) return false;
  // the group's buttons on this page in the order of their numbers
  std::vector<long> buttons;
  for (long i = 1; i <= Queue.Count(); ++i)
    if (Queue.At(i).PDFFIELDNUMBER == group && Queue.At(i).RADIOBUTTONNUMBER > 0 && Queue.At(i).FORMPAGE == page)
      buttons.push_back(i);
  std::stable_sort(buttons.begin(), buttons.end(),
                   [&](long a, long b) { return Queue.At(a).RADIOBUTTONNUMBER < Queue.At(b).RADIOBUTTONNUMBER; });
  const auto here = std::find(buttons.begin(), buttons.end(), position);
  if (here == buttons.end()) return false;
  long chosen = position;
  switch (key) {
    case ui::key::Space: break;
    case ui::key::Left:
    case ui::key::Up: chosen = here == buttons.begin() ? buttons.back() : *(here - 1); break;
    case ui::key::Right:
    case ui::key::Down: chosen = here + 1 == buttons.end() ? buttons.front() : *(here + 1); break;
    default: return false;
  }
  const FormControl& e = Queue.At(chosen);
  const int control = e.CTLNO;
  SetRadioGroup(group, e.RADIOBUTTONNUMBER);
  for (long i : buttons) Win().Set(Queue.At(i).CTLNO, Prop::ScreenText, Queue.At(i).Value());
  Win().Display();
  if (control != focused) Win().Select(control);
  // the button that keeps or loses the focus: chosen, or no longer
  PreviousChecked = control == focused ? 1 : 0;
  return true;
}

}  // namespace editor
