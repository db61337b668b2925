// "Import Fields": text fields added to the open form from a field list, a
// comma-delimited file of page, name and rectangle in points, each placed
// as a text field inserted with the mouse would be.
#include <fstream>
#include <iterator>

#include "editor_internal.h"
#include "velmora/app/fileutil.h"
#include "velmora/apppdf/output.h"
#include "velmora/apppdf/screen.h"
#include "velmora/files/files.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/dialogs.h"
#include "velmora/upgrade/openhook.h"

namespace editor {

using data::FileId;

namespace {

// Whether `bytes` are UTF-8 with at least one character beyond ASCII.
bool Utf8BeyondAscii(const std::string& bytes) {
  bool beyond = false;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else if (c >= 0x80) return false;
    if (i + n >= bytes.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    beyond = beyond || n > 0;
    i += n + 1;
  }
  return beyond;
}

// A field list written in UTF-8 (with or without a byte-order mark) is
// read through a copy in the runtime's code page inside `work`; its name
// in the Windows form, or "" when the list is read as it is.
std::string CodePageCopy(const std::string& fileName, const apppdf::WorkFolder& work) {
  std::ifstream in(rt::HostPath(fileName), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  if (marked) bytes.erase(0, 3);
  if (!marked && !Utf8BeyondAscii(bytes)) return {};
  if (!work.Ready()) return {};
  const std::string copy = work.File("fields.csv");
  std::ofstream out(rt::HostPath(copy), std::ios::binary);
  out << rt::FromUtf8(bytes);
  return out.good() ? copy : std::string();
}

}  // namespace

void FormEditor::ImportFields() {
  const std::string name = ChooseFile("Select File", "All Files| *.*");
  if (name.empty()) return;
  data::Dictionary& d = data::ThisThread();
  data::ImportFieldsFileName() = name;
  const std::string fileName = data::ImportFieldsFileName().Clip();
  // a file that is not there yields no rows
  if (!app::FileExists(fileName)) return;
  const apppdf::Resolution res = apppdf::ScreenResolution();
  LogPixelsX = res.across > 0 ? res.across : 96;
  LogPixelsY = res.down > 0 ? res.down : 96;
  db::FileDecl& list = d.File(FileId::ImportFields);
  const apppdf::WorkFolder work;
  const std::string copy = CodePageCopy(fileName, work);
  list.SetName(copy.empty() ? fileName : copy);
  // Read only: a field list the user may not change imports all the same.
  upg::ds_FileOpen(list, db::kReadOnly | db::kDenyWrite);
  if (rt::ErrorCode()) return;
  const Short remembered = ShownPage;
  cl::FileManager* pages = d.Access(FileId::FormPages);
  const int pageKey = pages->KeyNumber("FOR1:FormID_Key");
  long skipped = 0;
  int last = 0;
  // A name another field of the form has (as its name or its PDF name, an
  // earlier row's too) would give the PDF two fields of one name: such a
  // row is refused, as the properties dialog refuses the name.
  std::vector<std::string> refused;
  auto taken = [&](const std::string& name) {
    const std::string upper = rt::Upper(name);
    for (long i = 1; i <= Queue.Count(); ++i)
      if (rt::Upper(rt::Clip(Queue.At(i).NAME.View())) == upper ||
          rt::Upper(rt::Clip(Queue.At(i).PDFFIELDNAME.View())) == upper)
        return true;
    return false;
  };
  db::Set(list);
  for (db::Next(list); rt::ErrorCode() == 0; db::Next(list)) {
    const data::ImportFieldsRecord row = d.IMP;
    d.FOR1.FORMID = FormId;
    d.FOR1.PAGENO = row.PAGENO;
    // a row for a page the form does not have is not placed at all
    if (row.PAGENO < 1 || pages->TryFetch(pageKey) != cl::kBenign) {
      ++skipped;
      continue;
    }
    const std::string name = rt::Clip(row.CONTROLNAME.Value());
    if (taken(name)) {
      refused.push_back(name);
      continue;
    }
    const int n = NewField(true, row.PAGENO, row.CONTROLNAME.Value());
    FormControl& e = Queue.Buffer();
    const apppdf::PixelRect px =
        apppdf::PagePixelsOf(row.FIELDX, row.FIELDY, row.FIELDWIDTH, row.FIELDHEIGHT, d.FOR1.PAGEHEIGHT,
                             d.FOR1.XOFFSET, d.FOR1.YOFFSET, {static_cast<int>(LogPixelsX), static_cast<int>(LogPixelsY)});
    e.CTLX = px.x;
    e.CTLY = px.y;
    e.CTLW = px.width;
    e.CTLH = px.height;
    // the field keeps the list's own rectangle in the PDF
    e.PDFX = row.FIELDX;
    e.PDFY = row.FIELDY;
    e.PDFW = row.FIELDWIDTH;
    e.PDFH = row.FIELDHEIGHT;
    e.IMPORTEDFIELD = 1;
    PlaceControl(e);
    Queue.Add();
    if (row.PAGENO == remembered) {
      Win().Unhide(n);
      last = n;
    }
  }
  db::Close(list);
  d.FOR1.FORMID = FormId;
  d.FOR1.PAGENO = remembered;
  LoadPageRecord();
  ui::SetCursor(ui::cursor::Arrow);
  if (last) Win().Select(last);
  Win().Display();
  if (skipped)
    ui::Message(std::to_string(skipped) + (skipped == 1 ? " row" : " rows") +
                    " of the field list name a page this form does not have; " + (skipped == 1 ? "it was" : "they were") +
                    " not imported.",
                "Velmora", ui::icon::Exclamation);
  if (refused.size() == 1) {
    ui::Message("The name " + refused.front() +
                    " is already the name of another field of this form; its row of the field list was not "
                    "imported.",
                "Velmora", ui::icon::Exclamation);
  } else if (!refused.empty()) {
    std::string names;
    for (const std::string& name : refused) names += "|" + name;
    ui::Message("These names are already names of other fields of this form; their rows of the field list were "
                "not imported:" + names,
                "Velmora", ui::icon::Exclamation);
  }
}

}  // namespace editor
