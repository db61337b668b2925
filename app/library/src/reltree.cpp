// The relation tree: rows from the data files, lazy branches, rebuilds that
// keep the opened branches, updates through the record windows.
#include "velmora/library/reltree.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "velmora/classlib/window.h"
#include "velmora/files/files.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/events.h"

namespace library {

using data::FileId;

namespace {

// What the tree list reads of a row: the text, its icon and its level in
// the tree column; the list's second column shows nothing.
class TreeRows : public ui::RowSource {
 public:
  // Keeps a reference to the queue rather than a copy, so the list always reads the rows as they
  // are now; the tree owns both this source and the queue.
  explicit TreeRows(const rt::Queue<TreeRow>& rows) : rows_(rows) {}
  long Rows() const override { return rows_.Count(); }
  // Field 1 is the text, field 2 the icon and field 3 the level, as decimal text. The level keeps
  // its sign, so a closed form gives "-1". A row outside 1..Count gives an empty string.
  std::string Field(long row, int field) const override {
    if (row < 1 || row > rows_.Count()) return {};
    const TreeRow& r = rows_.At(row);
    switch (field) {
      case 1: return r.DISPLAY;
      case 2: return std::to_string(r.ICON);
      case 3: return std::to_string(r.LEVEL);
      default: return {};
    }
  }

 private:
  const rt::Queue<TreeRow>& rows_;
};

// Shown by ReadRow when it is asked to report, just before the tree is rebuilt.
constexpr const char* kStaleRow =
    "The record of the selected row could not be read again: another window may have changed or "
    "deleted it. The list has been read again.";

// A button that is not there, or not disabled, lets its command run.
bool Usable(ui::Window* w, int control) { return !w || !control || w->GetLong(control, ui::Prop::Disable) == 0; }

}  // namespace

RelationTree::RelationTree(RelationTreeDesc desc) : desc_(std::move(desc)) {}

// Looks up the two key numbers once, in the calling thread's files, and hands the window a row
// source over RelationTreeQueue. Without this, Show, SelectRow and Stop do nothing and SelectedRow
// keeps CurrentRow.
void RelationTree::Attach(ui::Window& window, int tree, int insert, int change, int del) {
  window_ = &window;
  tree_ = tree, insert_ = insert, change_ = change, delete_ = del;
  formsKey_ = Forms()->KeyNumber(desc_.formsKey);
  childKey_ = Children()->KeyNumber(desc_.childKey);
  rows_ = std::make_unique<TreeRows>(RelationTreeQueue);
  window.SetRows(tree, rows_.get());
}

cl::FileManager* RelationTree::Forms() const { return data::ThisThread().Access(FileId::Forms); }
cl::FileManager* RelationTree::Children() const { return data::ThisThread().Access(desc_.childFile); }

// The build functions return false right after this, so callers only see the failure; the window
// closes when it handles the posted event.
void RelationTree::Stop() {
  if (window_) window_->Post(ui::ev::CloseWindow);
}

// Clamps a selection left past the end after rows were removed, e.g. row 12 selected with 9 rows
// left selects row 9, then redraws and lets the window update its buttons.
void RelationTree::Show() {
  if (!window_) return;
  const long count = RelationTreeQueue.Count();
  if (window_->GetLong(tree_, ui::Prop::Selected) > count) window_->Set(tree_, ui::Prop::Selected, count);
  window_->Display(tree_);
  if (OnRowsChanged) OnRowsChanged();
}

// ---- the opened branches, in order of level and position

long RelationTree::FindBranch(long level, const std::string& position) const {
  // Binary search over the branches, sorted by level and then by position text. On a miss it
  // returns -lo: with (1,"A") and (1,"C") stored, looking up (1,"B") ends with lo 2 and returns
  // -2. It never returns 0, because lo starts at 1.
  long lo = 1, hi = LoadedBranchQueue.Count();
  while (lo <= hi) {
    const long mid = (lo + hi) / 2;
    const LoadedBranch& b = LoadedBranchQueue.At(mid);
    const int c = b.LOADEDLEVEL != level ? (b.LOADEDLEVEL < level ? -1 : 1) : b.LOADEDPOSITION.compare(position);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return -lo;
}

// A branch already listed is left alone; a new one goes in at its sorted place, so the order
// FindBranch relies on holds.
void RelationTree::AddBranch(long level, const std::string& position) {
  const long at = FindBranch(level, position);
  if (at > 0) return;
  LoadedBranchQueue->LOADEDLEVEL = static_cast<rt::Long>(level);
  LoadedBranchQueue->LOADEDPOSITION = position;
  LoadedBranchQueue.AddAt(-at);
}

// A branch that is not listed is ignored.
void RelationTree::RemoveBranch(long level, const std::string& position) {
  const long at = FindBranch(level, position);
  if (at <= 0) return;
  LoadedBranchQueue.Get(at);
  LoadedBranchQueue.Delete();
}

// ---- building

void RelationTree::InsertRow(const TreeRow& row) {
  // insertAfter_ is advanced before the add, so a run of calls puts rows one after another in
  // order: with insertAfter_ at 4, three rows land at 5, 6 and 7.
  RelationTreeQueue.Buffer() = row;
  RelationTreeQueue.AddAt(++insertAfter_);
}

// Reads the name from the thread's FOR buffer, so the form record must be current; it writes into
// the queue buffer, which callers then insert or Put.
void RelationTree::FormatTopEntry() {
  TreeRow& r = RelationTreeQueue.Buffer();
  r.DISPLAY = data::ThisThread().FOR.FORMNAME.Clip();
  r.ICON = desc_.topIcon;
}

// The child record must be current in its buffer; the text comes from the window's childText.
void RelationTree::FormatChildEntry() {
  TreeRow& r = RelationTreeQueue.Buffer();
  r.DISPLAY = desc_.childText(data::ThisThread());
  r.ICON = desc_.childIcon;
}

// Appends after any rows already in the queue, so callers free it first. The root keeps LEVEL 0
// and an empty POSITION, so LevelOf treats it like a missing row and no record operation acts on
// it.
bool RelationTree::BuildTreeQueue() {
  data::Dictionary& d = data::ThisThread();
  TreeRow root;
  root.DISPLAY = "Forms";
  root.ICON = desc_.rootIcon;
  insertAfter_ = RelationTreeQueue.Count();
  InsertRow(root);
  cl::FileManager* forms = Forms();
  cl::FileManager* children = Children();
  if (forms->EnsureOpen(cl::kUseReturns) != cl::kBenign) return Stop(), false;
  // expanding all reads every child in one run of the child key, instead
  // of a search and a short run for each form
  std::unordered_map<long, std::vector<TreeRow>> allChildren;
  // In expand-all mode the whole child file is read once, before the forms.
  if (ExpandAllMode && !LoadAllChildEntries(allChildren)) return false;
  // The forms come in formsKey order, not position order. When the branch list starts empty, their
  // positions are collected and sorted at the end, so they can be appended in order instead of
  // searched in one by one.
  const bool sortBranchesAtEnd = ExpandAllMode && LoadedBranchQueue.Count() == 0;
  std::vector<std::string> newBranches;
  forms->SetKey(formsKey_);
  for (;;) {
    // the rows need no memos: a form's PDF and a page's picture stay on disk
    db::Send(*forms->File(), "NOMEMO");
    // kNotify ends the run of the key; any other result than kBenign is a read error and closes
    // the window.
    const int read = forms->Next();
    if (read == cl::kNotify) break;
    if (read != cl::kBenign) return Stop(), false;
    TreeRow row;
    row.POSITION = forms->Position();
    row.LEVEL = 1;
    // Also true when an earlier rebuild or ExpandBranch recorded this form as opened.
    const bool opened = FindBranch(1, row.POSITION) > 0;
    if (opened || ExpandAllMode) {
      if (!opened) {
        // an empty list of branches is filled in order once the forms are read
        if (sortBranchesAtEnd) newBranches.push_back(row.POSITION);
        else AddBranch(1, row.POSITION);
      }
      row.LOADED = 1;
      RelationTreeQueue.Buffer() = row;
      FormatTopEntry();
      InsertRow(RelationTreeQueue.Buffer());
      if (ExpandAllMode) {
        // Looked up by the ID of the form just read, so a form without children gets no child
        // rows.
        const auto children = allChildren.find(static_cast<long>(d.FOR.ID));
        if (children != allChildren.end())
          for (const TreeRow& child : children->second) InsertRow(child);
      } else if (!LoadChildEntries()) {
        return false;
      }
      continue;
    }
    // A closed form costs one read: the first record at or after this form's start in the child
    // key. Only if that record belongs to this form is the level made -1, a closed branch;
    // otherwise the row stays at level 1, a form without children. Reaching the end of the file is
    // not an error.
    desc_.startChild(d);
    if (children->EnsureOpen(cl::kUseReturns) != cl::kBenign) return Stop(), false;
    children->SetKeyFromRecord(childKey_);
    db::Send(*children->File(), "NOMEMO");
    const int probe = children->Next();
    if (probe == cl::kBenign && desc_.childForm(d) == d.FOR.ID) row.LEVEL = -1;
    else if (probe != cl::kBenign && probe != cl::kNotify) return Stop(), false;
    RelationTreeQueue.Buffer() = row;
    FormatTopEntry();
    InsertRow(RelationTreeQueue.Buffer());
  }
  // Sorted positions, all at level 1, appended in order, keep LoadedBranchQueue in the order
  // FindBranch needs.
  std::sort(newBranches.begin(), newBranches.end());
  for (const std::string& position : newBranches) {
    LoadedBranchQueue->LOADEDLEVEL = 1;
    LoadedBranchQueue->LOADEDPOSITION = position;
    LoadedBranchQueue.Add();
  }
  return true;
}

// The form must be current in FOR. The run stops at the first child of another form, because the
// child key groups each form's children together.
bool RelationTree::LoadChildEntries() {
  data::Dictionary& d = data::ThisThread();
  cl::FileManager* children = Children();
  desc_.startChild(d);
  if (children->EnsureOpen(cl::kUseReturns) != cl::kBenign) return Stop(), false;
  children->SetKeyFromRecord(childKey_);
  for (;;) {
    db::Send(*children->File(), "NOMEMO");
    const int read = children->Next();
    if (read == cl::kNotify) break;
    if (read != cl::kBenign) return Stop(), false;
    if (desc_.childForm(d) != d.FOR.ID) break;
    TreeRow row;
    row.LEVEL = 2;
    row.POSITION = children->Position();
    RelationTreeQueue.Buffer() = row;
    FormatChildEntry();
    InsertRow(RelationTreeQueue.Buffer());
  }
  return true;
}

// Each form's rows stay in child-key order, because the file is read in one run of that key and
// each row is pushed onto its form's list.
bool RelationTree::LoadAllChildEntries(std::unordered_map<long, std::vector<TreeRow>>& children) {
  data::Dictionary& d = data::ThisThread();
  cl::FileManager* file = Children();
  if (file->EnsureOpen(cl::kUseReturns) != cl::kBenign) return Stop(), false;
  file->SetKey(childKey_);
  for (;;) {
    db::Send(*file->File(), "NOMEMO");
    const int read = file->Next();
    if (read == cl::kNotify) break;
    if (read != cl::kBenign) return Stop(), false;
    TreeRow row;
    row.LEVEL = 2;
    row.POSITION = file->Position();
    RelationTreeQueue.Buffer() = row;
    FormatChildEntry();
    children[desc_.childForm(d)].push_back(RelationTreeQueue.Buffer());
  }
  return true;
}

// ---- rows and records

long RelationTree::SelectedRow() {
  // A selection outside 1..Count falls back to row 1, or to 0 when the tree is empty; e.g. no
  // selection (0) on 5 rows gives 1.
  CurrentRow = window_ ? window_->GetLong(tree_, ui::Prop::Selected) : CurrentRow;
  if (CurrentRow < 1 || CurrentRow > RelationTreeQueue.Count()) CurrentRow = RelationTreeQueue.Count() ? 1 : 0;
  return CurrentRow;
}

void RelationTree::SelectRow(long row) {
  CurrentRow = row;
  if (window_) window_->Set(tree_, ui::Prop::Selected, row);
}

// The sign only marks a closed branch. The root, stored at level 0, also gives 0 here.
long RelationTree::LevelOf(long row) const {
  return row >= 1 && row <= RelationTreeQueue.Count() ? std::labs(RelationTreeQueue.At(row).LEVEL) : 0;
}

// Walks up past the child rows to the form above; from the root, or from a row with no form above
// it, this gives 0.
long RelationTree::FormRowOf(long row) const {
  while (row >= 1 && LevelOf(row) == 2) --row;
  return LevelOf(row) == 1 ? row : 0;
}

bool RelationTree::Reget(long row, bool detectChanges) {
  const long level = LevelOf(row);
  if (level == 0) return false;
  cl::FileManager* fm = level == 1 ? Forms() : Children();
  const std::string& position = RelationTreeQueue.At(row).POSITION;
  (void)detectChanges;  // every re-read arms the data layer's change check
  // Reads by the stored position, not by key, so a record whose key fields changed is still found.
  return fm->TryReget(position) == cl::kBenign;
}

// For a child, the form is read first, then the child. The short-circuit order keeps FOR current
// for the last test, which checks that the child still belongs to that form.
bool RelationTree::ReadRow(long row, bool report) {
  data::Dictionary& d = data::ThisThread();
  bool read = false;
  const long level = LevelOf(row);
  if (level == 1) {
    read = Reget(row, true);
  } else if (level == 2) {
    const long form = FormRowOf(row);
    read = form && Reget(form, true) && Reget(row, true) && desc_.childForm(d) == d.FOR.ID;
  }
  if (read || !report) return read;
  ui::Message(kStaleRow, "Velmora", ui::icon::Exclamation);
  // Cleared so the rebuild falls back to the record that was selected, or the nearest row.
  ReselectLevel = 0;
  ReloadAndReselect();
  return false;
}

// ---- branches

void RelationTree::ExpandBranch() {
  // Works on CurrentRow, not on the list's selection; callers set CurrentRow first.
  const long row = CurrentRow;
  if (row < 1 || row > RelationTreeQueue.Count()) return;
  RelationTreeQueue.Get(row);
  if (RelationTreeQueue->LOADED != 0) return;
  const long level = std::labs(RelationTreeQueue->LEVEL);
  if (level == 0) return;
  // Reading the record first means the row text is made from the current record, and a record that
  // is gone makes the tree rebuild instead of open.
  if (!ReadRow(row, true)) return;
  RelationTreeQueue.Get(row);
  RelationTreeQueue->LEVEL = static_cast<rt::Long>(level);
  RelationTreeQueue->LOADED = 1;
  AddBranch(level, RelationTreeQueue->POSITION);
  if (level == 1) FormatTopEntry();
  else FormatChildEntry();
  RelationTreeQueue.Put();
  // The children go directly below the opened row. A child row is only marked as opened and loads
  // nothing.
  insertAfter_ = row;
  if (level == 1) LoadChildEntries();
  Show();
}

void RelationTree::ContractBranch() {
  const long row = CurrentRow;
  if (row < 1 || row > RelationTreeQueue.Count()) return;
  RelationTreeQueue.Get(row);
  if (RelationTreeQueue->LOADED == 0) return;
  const long level = std::labs(RelationTreeQueue->LEVEL);
  if (level == 0) return;
  if (!ReadRow(row, true)) return;
  RelationTreeQueue.Get(row);
  RelationTreeQueue->LEVEL = static_cast<rt::Long>(-level);
  RelationTreeQueue->LOADED = 0;
  RemoveBranch(level, RelationTreeQueue->POSITION);
  if (level == 1) FormatTopEntry();
  else FormatChildEntry();
  RelationTreeQueue.Put();
  // Deletes the row below again and again while it is deeper. With a form at 3, its pages at 4 and
  // 5 and the next form at 6, row 4 is deleted twice; then row 4 holds that next form and the loop
  // stops.
  while (row + 1 <= RelationTreeQueue.Count() && LevelOf(row + 1) > level) {
    RelationTreeQueue.Get(row + 1);
    RelationTreeQueue.Delete();
  }
  Show();
}

RowRecord RelationTree::RecordOf(long row) const {
  RowRecord r;
  if (row < 1 || row > RelationTreeQueue.Count()) return r;
  r.row = row;
  r.level = LevelOf(row);
  r.position = RelationTreeQueue.At(row).POSITION;
  // Only a child row records its form's position, which SelectRecord uses as the fallback.
  if (const long form = r.level == 2 ? FormRowOf(row) : 0) r.form = RelationTreeQueue.At(form).POSITION;
  return r;
}

void RelationTree::SelectRecord(const RowRecord& record) {
  const long count = RelationTreeQueue.Count();
  // row 0 comes from RecordOf for a missing row, so nothing is selected.
  if (record.row == 0 || count == 0) return;
  long formRow = 0;
  for (long i = 1; i <= count; ++i) {
    const TreeRow& r = RelationTreeQueue.At(i);
    const long level = std::labs(r.LEVEL);
    if (level == record.level && r.POSITION == record.position) return SelectRow(i);
    if (level == 1 && !record.form.empty() && r.POSITION == record.form) formRow = i;
  }
  // gone or hidden: a page or data set gives way to its form, a form to
  // the row that took its place
  SelectRow(formRow ? formRow : std::clamp(record.row, 1L, count));
}

void RelationTree::ExpandAll() {
  const RowRecord kept = RecordOf(SelectedRow());
  // Both queues are freed, so every form is opened afresh and the branch list is rebuilt in sorted
  // order.
  RelationTreeQueue.Free();
  LoadedBranchQueue.Free();
  ExpandAllMode = true;
  BuildTreeQueue();
  ExpandAllMode = false;
  SelectRecord(kept);
  Show();
}

void RelationTree::ContractAll() {
  const RowRecord kept = RecordOf(SelectedRow());
  // With the branch list empty, the rebuild opens nothing, and each form that has children comes
  // back closed.
  RelationTreeQueue.Free();
  LoadedBranchQueue.Free();
  BuildTreeQueue();
  SelectRecord(kept);
  Show();
}

void RelationTree::ReloadAndReselect() {
  const RowRecord kept = RecordOf(SelectedRow());
  // LoadedBranchQueue is kept, so the same branches open again.
  RelationTreeQueue.Free();
  BuildTreeQueue();
  bool found = false;
  if (ReselectLevel != 0) {
    for (long i = 1; i <= RelationTreeQueue.Count() && !found; ++i) {
      const TreeRow& r = RelationTreeQueue.At(i);
      // Compared by absolute level, so a row found closed still matches.
      if (std::labs(r.LEVEL) == std::labs(ReselectLevel) && r.POSITION == ReselectPosition) {
        SelectRow(i);
        if (window_ && window_->Focus() != tree_) window_->Select(tree_);
        found = true;
      }
    }
  }
  if (!found) SelectRecord(kept);
  Show();
}

// ---- updates

void RelationTree::InsertEntry() {
  PendingRequest = cl::request::Insert;
  RunUpdateRequest();
}

void RelationTree::ChangeEntry() {
  PendingRequest = cl::request::Change;
  RunUpdateRequest();
}

void RelationTree::DeleteEntry() {
  PendingRequest = cl::request::Delete;
  RunUpdateRequest();
}

// Each pass clears the navigation request, reads the selection and runs the request. A record
// window may ask to move on: the tree then moves and runs the same request on the new row. Its
// Insert request moves to the parent level and switches to inserting. Zero ends the loop; any
// other value runs the request again without moving.
void RelationTree::RunUpdateRequest() {
  for (;;) {
    cl::NavigationRequest() = 0;
    SelectedRow();
    switch (PendingRequest) {
      case cl::request::Insert: InsertRecord(); break;
      case cl::request::Change: ChangeRecord(); break;
      case cl::request::Delete: DeleteRecord(); break;
      default: return;
    }
    switch (cl::NavigationRequest()) {
      case 0: return;
      case cl::toolbar::NextRow: SelectNextRow(); break;
      case cl::toolbar::PreviousRow: SelectPreviousRow(); break;
      case cl::toolbar::NextSame: NextAtSameLevel(); break;
      case cl::toolbar::PreviousSame: PreviousAtSameLevel(); break;
      case cl::toolbar::PreviousParent: PreviousAtParentLevel(); break;
      case cl::toolbar::NextParent: NextAtParentLevel(); break;
      case cl::toolbar::Insert:
        PreviousAtParentLevel();
        PendingRequest = cl::request::Insert;
        break;
      default: break;
    }
  }
}

void RelationTree::CallRecordWindow(long level) {
  // Set to Cancelled first, so a window that never sets the response counts as cancelled and
  // nothing is reloaded.
  cl::ThreadResponse() = cl::response::Cancelled;
  if (level == 1) desc_.formWindow();
  else desc_.childWindow();
}

void RelationTree::ChangeRecord() {
  if (!Usable(window_, change_)) return;
  const long row = CurrentRow;
  const long level = LevelOf(row);
  if (level == 0) return;
  if (!ReadRow(row, true)) return;
  cl::ThreadRequest() = cl::request::Change;
  CallRecordWindow(level);
  if (cl::ThreadResponse() != cl::response::Completed) return;
  ReselectLevel = level;
  // Taken from the file after the window, so the reselect finds the record even if its key changed
  // and it moved in the tree.
  ReselectPosition = (level == 1 ? Forms() : Children())->Position();
  ReloadAndReselect();
}

void RelationTree::DeleteRecord() {
  if (!Usable(window_, delete_)) return;
  const long row = CurrentRow;
  const long level = LevelOf(row);
  if (level == 0) return;
  // a record that cannot be read again is never deleted
  if (!ReadRow(row, true)) return;
  cl::ThreadRequest() = cl::request::Delete;
  CallRecordWindow(level);
  // ReselectLevel is not set here. The rebuild reselects by ReselectLevel and ReselectPosition
  // when a row matches; otherwise it falls back to the deleted record's form, or to the row now at
  // its place.
  if (cl::ThreadResponse() == cl::response::Completed) ReloadAndReselect();
}

void RelationTree::InsertRecord() {
  if (!Usable(window_, insert_)) return;
  data::Dictionary& d = data::ThisThread();
  const long row = CurrentRow;
  const long level = LevelOf(row);
  // The root, an empty tree (row 0) and a form row (unless formRowInsertsChild) add a new form.
  // Any other row adds a child of its form.
  const bool newForm = level == 0 || (level == 1 && !desc_.formRowInsertsChild);
  if (newForm) {
    if (Forms()->PrimeRecord() != cl::kBenign) return;
    cl::ThreadRequest() = cl::request::Insert;
    CallRecordWindow(1);
    if (cl::ThreadResponse() != cl::response::Completed) return;
    ReselectLevel = 1;
    ReselectPosition = Forms()->Position();
  } else {
    const long form = FormRowOf(row);
    // For a child row this reads its form, so FOR.ID is the form the new child gets.
    if (!form || !ReadRow(form, true)) return;
    cl::FileManager* children = Children();
    if (children->EnsureOpen(cl::kUseUses) != cl::kBenign) return;
    children->File()->ClearRecord();
    desc_.setChildForm(d, d.FOR.ID);
    if (children->PrimeRecord(true) != cl::kBenign) return;
    cl::ThreadRequest() = cl::request::Insert;
    CallRecordWindow(2);
    if (cl::ThreadResponse() != cl::response::Completed) return;
    ReselectLevel = 2;
    ReselectPosition = children->Position();
  }
  ReloadAndReselect();
}

// ---- navigation

void RelationTree::SelectNextRow() {
  // Opening the current row first makes "next" go to its first child when it has one; e.g. a
  // closed form at 3 with two pages gets rows 4 and 5, and row 4 is selected.
  SelectedRow();
  ExpandBranch();
  if (CurrentRow < RelationTreeQueue.Count()) SelectRow(CurrentRow + 1);
}

void RelationTree::SelectPreviousRow() {
  SelectedRow();
  if (CurrentRow <= 1) return;
  long row = CurrentRow - 1;
  // While opening the row above adds rows, the tree moves on to the last row added, so it lands on
  // the last row shown above; e.g. a closed form at 4 with two pages moves to row 6.
  for (;;) {
    const long before = RelationTreeQueue.Count();
    CurrentRow = row;
    ExpandBranch();
    const long added = RelationTreeQueue.Count() - before;
    if (added <= 0) break;
    row += added;
  }
  SelectRow(row);
}

void RelationTree::NextAtSameLevel() {
  SelectedRow();
  // On the root this is 0, and the scans stop only at another level-0 row.
  TargetLevel = static_cast<int>(LevelOf(CurrentRow));
  ScanForwardToLevel();
}

void RelationTree::PreviousAtSameLevel() {
  SelectedRow();
  TargetLevel = static_cast<int>(LevelOf(CurrentRow));
  ScanBackToLevel();
}

void RelationTree::NextAtParentLevel() {
  SelectedRow();
  const long level = LevelOf(CurrentRow);
  // A form or the root has no parent level to go to.
  if (level <= 1) return;
  TargetLevel = static_cast<int>(level - 1);
  ScanForwardToLevel();
}

void RelationTree::PreviousAtParentLevel() {
  SelectedRow();
  const long level = LevelOf(CurrentRow);
  if (level <= 1) return;
  TargetLevel = static_cast<int>(level - 1);
  ScanBackToLevel();
}

// Deeper rows are skipped. A shallower row is selected and opened, so its children can be reached:
// from the last page of form A, form B is opened and the next pass selects B's first page. If B
// has no children, the scan goes on to the next form.
void RelationTree::ScanForwardToLevel() {
  long row = CurrentRow;
  for (;;) {
    ++row;
    if (row > RelationTreeQueue.Count()) return;
    const long level = LevelOf(row);
    if (level > TargetLevel) continue;
    if (level == TargetLevel) return SelectRow(row);
    SelectRow(row);
    ExpandBranch();
  }
}

void RelationTree::ScanBackToLevel() {
  long row = CurrentRow;
  for (;;) {
    --row;
    if (row < 1) return;
    const long level = LevelOf(row);
    if (level > TargetLevel) continue;
    if (level == TargetLevel) return SelectRow(row);
    SelectRow(row);
    const long before = RelationTreeQueue.Count();
    ExpandBranch();
    const long added = RelationTreeQueue.Count() - before;
    // Opened children sit after the row, so this jumps past them to the last one. With form A
    // closed at 6 and three pages added at 7 to 9, row becomes 10, and the next --row selects 9.
    if (added > 0) row += added + 1;  // continue from the last row added
  }
}

// ---- toolbar

void SetupTreeToolbar(RelationTreeToolbar& toolbar, int tree, int insert, int change, int del) {
  // Sets which tree list and which buttons this toolbar client works with.
  toolbar.CONTROL = tree;
  toolbar.INSERTBUTTON = insert;
  toolbar.CHANGEBUTTON = change;
  toolbar.DELETEBUTTON = del;
}

void RelationTreeToolbar::OnToolbarButton(ui::Window& window, int button) {
  // The navigation buttons are taken as the range from NextParent to PreviousRow; each one first
  // reads the list's selection into CurrentRow.
  if (button >= cl::toolbar::NextParent && button <= cl::toolbar::PreviousRow) {
    tree_.SelectedRow();
    switch (button) {
      case cl::toolbar::NextParent: tree_.NextAtParentLevel(); break;
      case cl::toolbar::PreviousParent: tree_.PreviousAtParentLevel(); break;
      case cl::toolbar::NextSame: tree_.NextAtSameLevel(); break;
      case cl::toolbar::PreviousSame: tree_.PreviousAtSameLevel(); break;
      case cl::toolbar::NextRow: tree_.SelectNextRow(); break;
      case cl::toolbar::PreviousRow: tree_.SelectPreviousRow(); break;
      default: break;
    }
    return;
  }
  switch (button) {
    case cl::toolbar::Insert: tree_.SelectedRow(); tree_.InsertEntry(); return;
    case cl::toolbar::Change: tree_.SelectedRow(); tree_.ChangeEntry(); return;
    case cl::toolbar::Delete: tree_.SelectedRow(); tree_.DeleteEntry(); return;
    // Buttons the tree does not handle go to the default mapping.
    default: DefaultMapping(window, button);
  }
}

}  // namespace library
