#pragma once
// Runs the form editor the way the program starts it, for the editor's
// tests and for the other copy of the program they start.
#include <string>

#include "velmora/data/dictionary.h"
#include "velmora/editor/formeditor.h"

namespace editortest {

// Runs the editor in `mode` on the calling thread with the form `form`, its
// page `page` and the data set `set` (none when 0) current; opens and
// closes the files it needs around it.
inline void RunEditor(const std::string& mode, long form, long set, rt::Short page) {
  using data::FileId;
  data::Dictionary& d = data::ThisThread();
  d.Relate(FileId::Forms)->Open();
  d.Access(FileId::FilledForm)->Open();
  d.FOR.ID = static_cast<rt::Long>(form);
  d.Access(FileId::Forms)->TryFetch(d.Access(FileId::Forms)->KeyNumber("FOR:ID_Key"));
  d.FIL.ID = static_cast<rt::Long>(set);
  if (set) d.Access(FileId::FilledForm)->TryFetch(d.Access(FileId::FilledForm)->KeyNumber("FIL:ID_Key"));
  d.FOR1.FORMID = static_cast<rt::Long>(form);
  d.FOR1.PAGENO = page;
  editor::RunFormEditor(mode);
  d.Access(FileId::FilledForm)->Close();
  d.Relate(FileId::Forms)->Close();
}

}  // namespace editortest
