// "Exit and Save": the field definitions back to PageControls, the values
// of a data set to FilledData, and the offer to keep values typed while
// designing as a new data set.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <charconv>
#include <type_traits>
#include <utility>

#include "editor_internal.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/numbers.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/dialogs.h"

namespace editor {

using data::FileId;
using ui::Prop;

namespace {

// The files written in one batch.
constexpr FileId kBatch[] = {FileId::PageControls, FileId::FilledData, FileId::FormPages,
                             FileId::Forms,        FileId::FilledForm, FileId::FieldValues};

bool AnyValue(const FormControls& q) {
  for (long i = 1; i <= q.Count(); ++i)
    if (!ValueMeaning(q.At(i).CTLTYPE, q.At(i).Value()).empty()) return true;
  return false;
}

// A stored definition as text: what Exit and Save writes into a
// PageControls record, but the control number (a number of this session's
// window); the PDF values only for a field the PDF does not have.
std::string DefinitionText(const data::PageControlsRecord& p) {
  std::string t;
  t.reserve(512);
  auto add = [&t](const auto& v) {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) {
      char buffer[40];
      const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
      t.append(buffer, r.ptr);
    } else {
      t += rt::Clip(v.View());
    }
    t += '\x1f';
  };
  for (Long v : {p.CONTROLTYPE, p.CONTROLX, p.CONTROLY, p.CONTROLWIDTH, p.CONTROLHEIGHT, p.PDFFIELDBACKGROUNDCOLOR,
                 p.PDFFIELDTEXTCOLOR, p.PDFFIELDROTATION, p.PDFBORDERCOLOR, p.BORDERSTYLE})
    add(v);
  for (Short v : {p.CONTROLFONTHEIGHT, p.CONTROLTABORDER}) add(v);
  for (Byte v : {p.CONTROLFONTBOLD, p.CONTROLFONTITALIC, p.CONTROLFONTUNDERLINE, p.CONTROLFONTSTRIKE, p.CONTROLFLAT,
                 p.CONTROLTRANSPARENT, p.CONTROLBOXED, p.CONTROLALIGNMENT, p.PDFISMULTILINE,
                 p.FILEDWASCREATEDATRUNTIME, p.HASBORDER})
    add(v);
  for (Real v : {p.BORDERWIDTH, p.DASHON, p.DASHOFF}) add(v);
  add(p.CONTROLNAME);
  add(p.CONTROLFONTNAME);
  add(p.CONTROLPICTURE);
  if (p.FILEDWASCREATEDATRUNTIME) {
    add(static_cast<Short>(p.PDFFIELDTYPE));
    add(p.PDFFIELDNAME);
    add(p.IMPORTEDFIELD);
    for (Real v : {p.PDFX, p.PDFY, p.PDFWIDTH, p.PDFHEIGHT}) add(v);
  }
  return t;
}

// A value as a user reads it in a question: at most 40 characters, quoted.
std::string Shown(const std::string& value) {
  if (value.empty()) return "(empty)";
  return "\"" + (value.size() > 40 ? value.substr(0, 40) + "..." : value) + "\"";
}

// The page and unique number of a field, taken by value: the records are
// packed, so their fields are not bound to references.
std::pair<Short, Long> KeyOf(Short page, Long id) { return {page, id}; }

// The form's field records as the file holds them now, by page and unique
// number. Leaves the file's buffer and key position where the scan ends.
std::map<std::pair<Short, Long>, data::PageControlsRecord> ControlsOnDisk(data::Dictionary& d, Long form) {
  cl::FileManager* controls = d.Access(FileId::PageControls);
  std::map<std::pair<Short, Long>, data::PageControlsRecord> out;
  d.File(FileId::PageControls).ClearRecord();
  d.PAG.FORMID = form;
  controls->SetKeyFromRecord(controls->KeyNumber("PAG:FormID_Key"));
  while (controls->TryNext() == cl::kBenign && d.PAG.FORMID == form)
    out.emplace(KeyOf(d.PAG.PAGENO, d.PAG.CONTROLUNIQUEID), d.PAG);
  return out;
}

// The data set's values as the file holds them now, by page and field.
// Leaves the file's buffer and key position where the scan ends.
std::map<std::pair<Short, Long>, std::string> ValuesOnDisk(data::Dictionary& d, Long dataSet) {
  cl::FileManager* values = d.Access(FileId::FilledData);
  std::map<std::pair<Short, Long>, std::string> out;
  d.File(FileId::FilledData).ClearRecord();
  d.FIL1.ID = dataSet;
  values->SetKeyFromRecord(values->KeyNumber("FIL1:FiledForm_key"));
  while (values->TryNext() == cl::kBenign && d.FIL1.ID == dataSet)
    out.emplace(KeyOf(d.FIL1.PAGENO, d.FIL1.CONTROLID), rt::Clip(d.FIL1.VALUE.View()));
  return out;
}

bool AskSaveData() {
  return ui::Message("Do you want to save your data?", "Velmora", ui::icon::Question,
                     ui::button::Yes | ui::button::No, ui::button::Yes) == ui::button::Yes;
}

// The folder of the data file that `failure` names, as a user finds it.
std::string FolderOf(const rt::ErrorSnapshot& failure) {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(rt::HostPath(failure.file), ec);
  return rt::FromUtf8(file.parent_path().lexically_normal().string());
}

// One short message for fields "Exit and Save" could not write: how many,
// why, where, and what the user can do.
std::string NotSavedText(size_t fields, const rt::ErrorSnapshot& failure) {
  rt::ErrorSnapshot now = rt::SaveError();
  rt::RestoreError(failure);
  const bool full = db::DiskFull();
  rt::RestoreError(now);
  std::string cause, advice;
  if (full) {
    cause = "the disk is full";
    advice = "Make room on the disk, then choose Exit and Save again.";
  } else if (failure.code == rt::kAccessDenied) {
    cause = "the data files cannot be written";
    advice = "Make sure you may write to the folder, then choose Exit and Save again.";
  } else {
    cause = failure.text.empty() ? std::string("an error occurred") : failure.text;
    advice = "Choose Exit and Save again when the fault is mended.";
  }
  std::string text = "Exit and Save could not save " + std::to_string(fields) +
                     (fields == 1 ? " field: " : " fields: ") + cause + ".";
  if (!failure.file.empty()) text += "|Folder: " + FolderOf(failure);
  return text + "|" + advice + "|The editor stays open with your work.";
}

}  // namespace

void FormEditor::ExitAndSave() {
  ui::SetCursor(ui::cursor::Wait);
  data::Dictionary& d = data::ThisThread();
  if (FormId == 0) {  // an empty editor has nothing to save
    ui::SetCursor(ui::cursor::Arrow);
    leaving_ = true;
    Win().Post(ui::ev::CloseWindow);
    return;
  }
  TakeFieldValues();
  cl::FileManager* controls = d.Access(FileId::PageControls);
  const int formKey = controls->KeyNumber("PAG:FormID_Key");

  // Fields deleted in the editor lose their records: those it loaded whose
  // page and unique number no queue entry has any more, and hidden ones.
  // A field another copy of the program added meanwhile stays. The records
  // that stay are kept for the save to compare with, so it need not read
  // them again (unless a question comes first, or the scan or a deletion
  // failed).
  std::set<std::pair<Short, Long>> kept;
  for (long i = 1; i <= Queue.Count(); ++i) kept.emplace(Queue.At(i).FORMPAGE, Queue.At(i).CTLID);
  d.File(FileId::PageControls).ClearRecord();
  d.PAG.FORMID = FormId;
  std::vector<std::string> gone;
  std::map<FieldKey, data::PageControlsRecord> onDisk;
  controls->SetKeyFromRecord(formKey);
  int read = cl::kBenign;
  while ((read = controls->TryNext()) == cl::kBenign && d.PAG.FORMID == FormId) {
    const FieldKey key = KeyOf(d.PAG.PAGENO, d.PAG.CONTROLUNIQUEID);
    Win().Set(0, Prop::StatusText, "Processing Field: " + std::to_string(key.second), 1);
    if (d.PAG.HIDDEN || (!kept.count(key) && storedDefinitions_.count(key)))
      gone.push_back(controls->Position());
    else
      onDisk.emplace(key, d.PAG);
  }
  bool scanned = read != cl::kFatal;
  for (const std::string& position : gone)
    scanned = controls->TryReget(position) == cl::kBenign && controls->TryDelete() == cl::kBenign && scanned;
  auto ask = [&scanned] {
    scanned = false;  // another copy may save while the user answers
    return AskSaveData();
  };

  // Values typed while designing may become a data set.
  if (PdfOpened) {
    if (AnyValue(Queue)) {
      if (ask()) {
        cl::ThreadRequest() = cl::request::Change;
        d.FIL.ID = DataSetId;
        d.Access(FileId::FilledForm)->TryFetch(d.Access(FileId::FilledForm)->KeyNumber("FIL:ID_Key"));
        d.FIL.FORMID = d.FOR.ID;
        ui::SetCursor(ui::cursor::Arrow);
        const int response = Calls().updateFilledForm(*this);
        ui::SetCursor(ui::cursor::Wait);
        Mode = response == cl::response::Completed ? "2" : "3";
      } else {
        Mode = "3";
      }
    }
  }
  if (Mode == "1" && AnyValue(Queue) && ask()) {
    cl::ThreadRequest() = cl::request::Insert;
    d.Access(FileId::FilledForm)->PrimeRecord();
    d.FIL.FORMID = FormId;
    d.FIL.FILLEDFORMNAME = "";
    const int response = Calls().updateFilledForm(*this);
    if (response == cl::response::Completed) {
      Mode = "2";
      DataSetId = d.FIL.ID;
      storedValues_.clear();  // a new data set holds no values yet
    } else {
      Mode = "3";
    }
  }

  Win().Update();
  if (SaveRecords(scanned ? &onDisk : nullptr)) {
    ui::SetCursor(ui::cursor::Arrow);
    leaving_ = true;
    Win().Post(ui::ev::CloseWindow);
    return;
  }
  ui::SetCursor(ui::cursor::Arrow);
  ui::Message(NotSavedText(unsaved_.size(), saveError_), "Velmora", ui::icon::Exclamation, ui::button::Ok);
}

void FormEditor::RememberStored() {
  data::Dictionary& d = data::ThisThread();
  storedDefinitions_.clear();
  storedValues_.clear();
  if (FormId == 0) return;
  cl::FileManager* controls = d.Access(FileId::PageControls);
  const cl::FileManager::Snapshot savedControls = controls->Snap();
  for (const auto& [key, pag] : ControlsOnDisk(d, FormId))
    if (!pag.HIDDEN) storedDefinitions_.emplace(key, DefinitionText(pag));
  controls->Restore(savedControls);
  if (Mode != "2") return;
  cl::FileManager* values = d.Access(FileId::FilledData);
  const cl::FileManager::Snapshot savedValues = values->Snap();
  storedValues_ = ValuesOnDisk(d, DataSetId);
  values->Restore(savedValues);
}

void FormEditor::CopyEntry(const FormControl& e, data::PageControlsRecord& pag,
                           const std::map<Short, data::FormPagesRecord>& pages) {
  pag.CONTROLFEQ = static_cast<Short>(e.CTLNO);
  pag.CONTROLTYPE = e.CTLTYPE;
  pag.CONTROLX = e.CTLX;
  pag.CONTROLY = e.CTLY;
  pag.CONTROLWIDTH = e.CTLW;
  pag.CONTROLHEIGHT = e.CTLH;
  pag.CONTROLFONTNAME = Win().Get(e.CTLNO, Prop::FontName);
  pag.CONTROLFONTHEIGHT = e.FONTSIZE;
  pag.CONTROLFONTBOLD = e.FONTBOLD;
  pag.CONTROLFONTITALIC = e.FONTIT;
  pag.CONTROLFONTUNDERLINE = e.FONTUL;
  pag.CONTROLFONTSTRIKE = e.FONTSTRIKE;
  pag.CONTROLPICTURE = e.PICTURE.View();
  pag.CONTROLFLAT = e.FLAT;
  pag.CONTROLTRANSPARENT = e.TRANSPARENT;
  pag.CONTROLBOXED = e.BOXED;
  pag.CONTROLNAME = e.NAME.View();
  pag.CONTROLALIGNMENT = static_cast<Byte>(rt::TextToLong(e.ALIGN.View()));
  pag.CONTROLTABORDER = e.TABORDER;
  pag.PDFISMULTILINE = e.VSCROLL;
  pag.FILEDWASCREATEDATRUNTIME = e.CREATEDATRUNTIME;
  pag.PDFFIELDBACKGROUNDCOLOR = e.PDFFIELDBACKGROUNDCOLOR;
  pag.PDFFIELDTEXTCOLOR = e.PDFFIELDTEXTCOLOR;
  pag.PDFFIELDROTATION = e.PDFFIELDROTATION;
  pag.HASBORDER = e.HASBORDER;
  pag.PDFBORDERCOLOR = e.PDFBORDERCOLOR;
  pag.BORDERSTYLE = e.BORDERSTYLE;
  pag.BORDERWIDTH = e.BORDERWIDTH;
  pag.DASHON = e.DASHON;
  pag.DASHOFF = e.DASHOFF;
  // A field the PDF does not have is stored as what it is: its kind,
  // its name as the PDF name and its rectangle in points.
  if (e.CREATEDATRUNTIME) {
    pag.PDFFIELDTYPE = e.PDFFIELDTYPE;
    pag.PDFFIELDNAME = e.NAME.View();
    pag.IMPORTEDFIELD = e.IMPORTEDFIELD;
  }
  // Every field keeps the rectangle in points that followed its moves at
  // the resolution they were made at (a field of the PDF not moved, the
  // document's own); one placed without a rectangle is converted now.
  PdfRect r{e.PDFX, e.PDFY, e.PDFW, e.PDFH};
  if (e.CREATEDATRUNTIME && !e.IMPORTEDFIELD && e.PDFW == 0 && e.PDFH == 0) {
    auto it = pages.find(e.FORMPAGE);
    const data::FormPagesRecord page = it == pages.end() ? data::FormPagesRecord{} : it->second;
    r = ToPoints({e.CTLX, e.CTLY, e.CTLW, e.CTLH}, LogPixelsX, LogPixelsY, page.PAGEHEIGHT, page.XOFFSET,
                 page.YOFFSET);
  }
  pag.PDFX = r.left;
  pag.PDFY = r.top;
  pag.PDFWIDTH = r.width;
  pag.PDFHEIGHT = r.height;
}

namespace {

// The value Exit and Save stores for an entry.
std::string StoredValue(const FormControl& e) {
  if (e.CTLTYPE == kRegionCheck) return e.CHECKED ? "Checked" : "";
  return e.Value();
}

}  // namespace

bool FormEditor::SaveRecords(std::map<FieldKey, data::PageControlsRecord>* read) {
  data::Dictionary& d = data::ThisThread();
  unsaved_.clear();
  saveError_ = {};
  cl::FileManager* controls = d.Access(FileId::PageControls);
  cl::FileManager* values = d.Access(FileId::FilledData);
  const int formKey = controls->KeyNumber("PAG:FormID_Key");
  const int valueKey = values->KeyNumber("FIL1:FiledForm_key");

  // The page boxes of the pages, for the PDF rectangles of new fields.
  std::map<Short, data::FormPagesRecord> pages;
  {
    cl::FileManager* fm = d.Access(FileId::FormPages);
    const cl::FileManager::Snapshot saved = fm->Snap();
    for (long i = 1; i <= Queue.Count(); ++i) {
      const Short page = Queue.At(i).FORMPAGE;
      if (!Queue.At(i).CREATEDATRUNTIME || pages.count(page)) continue;
      d.FOR1.FORMID = FormId;
      d.FOR1.PAGENO = page;
      if (fm->TryFetch(fm->KeyNumber("FOR1:FormID_Key")) == cl::kBenign) pages[page] = d.FOR1;
    }
    fm->Restore(saved);
  }

  // What the files hold now: another copy of the program may have saved
  // since this editor loaded them.
  std::map<FieldKey, data::PageControlsRecord> onDisk = read ? std::move(*read) : ControlsOnDisk(d, FormId);
  std::map<FieldKey, std::string> valuesOnDisk;
  if (Mode == "2") valuesOnDisk = ValuesOnDisk(d, DataSetId);

  // Only what this editor changed since it loaded it is written; a field
  // that another copy changed meanwhile as well is written when the user
  // keeps this editor's version.
  struct Plan {
    bool definition = false, value = false, newId = false;
  };
  std::vector<Plan> plan(static_cast<size_t>(Queue.Count()) + 1);
  struct Clash {
    long position;
    bool definition;
    std::string text;
  };
  std::vector<Clash> clashes;
  for (long i = 1; i <= Queue.Count(); ++i) {
    const FormControl& e = Queue.At(i);
    Plan& p = plan[static_cast<size_t>(i)];
    const FieldKey key{e.FORMPAGE, e.CTLID};
    const auto loaded = storedDefinitions_.find(key);
    const auto disk = onDisk.find(key);
    if (loaded == storedDefinitions_.end()) {
      // a new field; one that another copy added under the same number
      // gets a number of its own
      p.definition = true;
      p.newId = disk != onDisk.end();
    } else {
      data::PageControlsRecord mine = disk != onDisk.end() ? disk->second : data::PageControlsRecord{};
      CopyEntry(e, mine, pages);
      const std::string mineText = DefinitionText(mine);
      if (mineText != loaded->second) {
        p.definition = true;
        // gone there (another copy deleted it) or changed there
        const std::string there = disk != onDisk.end() ? DefinitionText(disk->second) : std::string("\x1e");
        if (there != loaded->second && there != mineText)
          clashes.push_back({i, true, rt::Clip(e.NAME.View()) + " (page " + std::to_string(e.FORMPAGE) +
                                          "): its definition"});
      }
    }
    if (Mode == "2") {
      const auto was = storedValues_.find(key);
      const auto now = valuesOnDisk.find(key);
      const std::string mine = ValueMeaning(e.CTLTYPE, StoredValue(e));
      const std::string loadedValue = ValueMeaning(e.CTLTYPE, was == storedValues_.end() ? "" : was->second);
      const std::string there = ValueMeaning(e.CTLTYPE, now == valuesOnDisk.end() ? "" : now->second);
      if (p.newId) {
        p.value = true;
      } else if (mine != loadedValue) {
        p.value = true;
        if (there != loadedValue && there != mine)
          clashes.push_back({i, false, rt::Clip(e.NAME.View()) + " (page " + std::to_string(e.FORMPAGE) +
                                           "): " + Shown(there) + " there, " + Shown(mine) + " here"});
      } else {
        p.value = now == valuesOnDisk.end();  // a field without a record gets one, as always
      }
    }
  }
  if (!clashes.empty()) {
    constexpr size_t kListed = 10;
    std::string list;
    for (size_t i = 0; i < clashes.size() && i < kListed; ++i) list += "|" + clashes[i].text;
    if (clashes.size() > kListed) list += "|and " + std::to_string(clashes.size() - kListed) + " more";
    ui::SetCursor(ui::cursor::Arrow);
    const int answer =
        ui::Message("Another copy of Velmora has saved fields that you changed too:" + list +
                        "||Keep your changes? No keeps what the other copy saved.",
                    "Velmora", ui::icon::Question, ui::button::Yes | ui::button::No, ui::button::Yes);
    ui::SetCursor(ui::cursor::Wait);
    if (answer != ui::button::Yes)
      for (const Clash& c : clashes) {
        Plan& p = plan[static_cast<size_t>(c.position)];
        (c.definition ? p.definition : p.value) = false;
      }
  }

  // Writes one record of `file`: `setKey` clears the record and puts the
  // entry's key in it; the stored record of that key is fetched (a cleared
  // one with the key when there is none), `fill` sets its fields, and it is
  // updated or inserted. The first error is kept for the message.
  auto store = [&](cl::FileManager& file, int key, auto setKey, auto fill) {
    setKey();
    const bool found = file.TryFetch(key) == cl::kBenign;
    if (!found) setKey();
    fill();
    const bool ok = (found ? file.TryUpdate() : file.TryInsert()) == cl::kBenign;
    if (!ok && saveError_.code == 0) saveError_ = rt::SaveError();
    return ok;
  };
  for (FileId id : kBatch) db::Stream(d.File(id));
  for (long i = 1; i <= Queue.Count(); ++i) {
    const Plan& p = plan[static_cast<size_t>(i)];
    if (p.newId) {
      Long highest = 0;
      for (const auto& [key, record] : onDisk)
        if (key.first == Queue.At(i).FORMPAGE) highest = std::max(highest, key.second);
      for (long j = 1; j <= Queue.Count(); ++j)
        if (Queue.At(j).FORMPAGE == Queue.At(i).FORMPAGE) highest = std::max(highest, Queue.At(j).CTLID);
      Queue.Get(i);
      Queue.Buffer().CTLID = highest + 1;
      Queue.Put();
    }
    const FormControl& e = Queue.At(i);
    bool saved = true;
    Win().Set(0, Prop::StatusText,
              "Saving Data for the Field: " + std::to_string(e.CTLID) + " Page: " + std::to_string(e.FORMPAGE), 1);
    if (p.definition) {
      saved = store(
          *controls, formKey,
          [&] {
            d.File(FileId::PageControls).ClearRecord();
            d.PAG.FORMID = FormId;
            d.PAG.PAGENO = e.FORMPAGE;
            d.PAG.CONTROLUNIQUEID = e.CTLID;
          },
          [&] { CopyEntry(e, d.PAG, pages); });
    }
    if (p.value) {
      const bool written = store(
          *values, valueKey,
          [&] {
            d.File(FileId::FilledData).ClearRecord();
            d.FIL1.ID = DataSetId;
            d.FIL1.PAGENO = e.FORMPAGE;
            d.FIL1.CONTROLID = e.CTLID;
          },
          [&] {
            if (e.CTLTYPE == kRegionCheck) d.FIL1.ISCHECKBOX = 1;
            d.FIL1.VALUE = StoredValue(e);
          });
      saved = written && saved;
    }
    if (!saved) unsaved_.push_back(rt::Clip(e.NAME.View()) + " (page " + std::to_string(e.FORMPAGE) + ")");
  }
  // A batch the database rolled back (the disk filled) or could not end
  // keeps none of its writes: every field is unsaved then.
  bool flushed = true;
  for (FileId id : kBatch) {
    const bool lost = saveError_.code != 0 && db::WritesCannotGoOn(d.File(id));
    db::Flush(d.File(id));
    if (rt::ErrorCode() != 0 && saveError_.code == 0) saveError_ = rt::SaveError();
    flushed = flushed && rt::ErrorCode() == 0 && !lost;
  }
  if (!flushed) unsaved_.clear();
  if (!flushed)
    for (long i = 1; i <= Queue.Count(); ++i)
      unsaved_.push_back(rt::Clip(Queue.At(i).NAME.View()) + " (page " + std::to_string(Queue.At(i).FORMPAGE) + ")");
  return unsaved_.empty();
}

}  // namespace editor
