// The steps shared by writing, printing and e-mailing a form's PDF.
#include "velmora/apppdf/output.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "velmora/app/fileutil.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/pdf/pdf.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/text.h"

namespace apppdf {
namespace {

// Folders kept for the desktop until the program ends.
struct KeptFolders {
  // Guards paths, because KeepUntilExit may be called from any thread. The destructor reads paths
  // without the lock, since it runs only at exit.
  std::mutex mu;
  std::vector<std::string> paths;
  // Runs when the static in Kept() is destroyed at program exit. The error_code overload means a
  // folder that is already gone, or cannot be removed, throws nothing, and the remaining folders
  // are still tried.
  ~KeptFolders() {
    std::error_code ec;
    for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
  }
};

KeptFolders& Kept() {
  // A function-local static is built on first use, with thread-safe initialisation. It is
  // destroyed at exit, which is when the kept folders are removed.
  static KeptFolders kept;
  return kept;
}

// Turns a runtime error code into message text. It gives "text (code)" when the runtime has a
// default text for the code, and otherwise "error code", as in "error 5".
std::string ErrorOf(rt::Long code) {
  std::string text(rt::DefaultErrorText(static_cast<int>(code)));
  return text.empty() ? "error " + std::to_string(code) : text + " (" + std::to_string(code) + ")";
}

}  // namespace

// Splits a color whose low byte is red, next byte green and third byte blue into fractions of 1.
// For example, 0x0080FF gives red 255/255 = 1.0, green 128/255 ≈ 0.502 and blue 0. Bits above the
// third byte are ignored.
void ColorToRgbFractions(rt::Long color, rt::Real& red, rt::Real& green, rt::Real& blue) {
  red = (color & 0xFF) / 255.0;
  green = ((color >> 8) & 0xFF) / 255.0;
  blue = ((color >> 16) & 0xFF) / 255.0;
}

// Maps a font face to a standard PDF font name. The face is clipped, upper-cased and stripped of
// spaces and hyphens before matching, so "Times New Roman" with bold set becomes "TIMESNEWROMAN"
// and then "Times-Bold". A face that starts with none of SYMBOL, ZAPF, COURIER or TIMES, and holds
// no DINGBAT, falls back to Helvetica.
std::string StandardFontOf(std::string_view face, bool bold, bool italic) {
  std::string name;
  for (char c : rt::Upper(rt::Clip(face)))
    if (c != ' ' && c != '-') name += c;
  if (name.find("SYMBOL") == 0) return "Symbol";
  if (name.find("ZAPF") == 0 || name.find("DINGBAT") != std::string::npos) return "ZapfDingbats";
  // Style words inside the name can only add to the flags, never clear them: "Arial Bold Italic"
  // gives "Helvetica-BoldOblique".
  bold = bold || name.find("BOLD") != std::string::npos;
  italic = italic || name.find("ITALIC") != std::string::npos || name.find("OBLIQUE") != std::string::npos;
  if (name.find("COURIER") == 0) return std::string("Courier") + (bold || italic ? "-" : "") + (bold ? "Bold" : "") +
                                        (italic ? "Oblique" : "");
  if (name.find("TIMES") == 0)
    return std::string("Times-") + (bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Roman");
  return std::string("Helvetica") + (bold || italic ? "-" : "") + (bold ? "Bold" : "") + (italic ? "Oblique" : "");
}

// ---- the working folder

WorkFolder::WorkFolder() {
  const std::string base = db::HostPath(app::GetTempFolder());
  // Without a temporary folder the path stays empty, and the destructor and KeepUntilExit then do
  // nothing.
  if (base.empty()) return;
  std::string tmpl = base + "velmora-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder. On
  // failure it returns null and path_ stays empty.
  if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

WorkFolder::~WorkFolder() {
  // A kept folder is left for KeptFolders to remove at exit.
  if (path_.empty() || kept_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string WorkFolder::File(std::string_view name) const {
  // Gives the path in the runtime's form, with the name appended after a separator.
  return rt::WindowsPath(path_ + "/") + std::string(name);
}

void WorkFolder::KeepUntilExit() {
  // The kept_ check makes a second call do nothing, so a folder is listed only once.
  if (path_.empty() || kept_) return;
  kept_ = true;
  std::lock_guard l(Kept().mu);
  Kept().paths.push_back(path_);
}

// ---- the document

FormDocument::~FormDocument() { Remove(); }

void FormDocument::Remove() {
  // Zeroing id_ means a second call does nothing, including the one from the destructor.
  if (id_) iSEDRemoveDocument(id_);
  id_ = 0;
}

// Only the first failure is kept, so a later step that fails because of an earlier one does not
// hide the cause. It always returns false, so callers can write return Fail(...).
bool FormDocument::Fail(std::string what) {
  if (failure_.empty()) failure_ = std::move(what);
  return false;
}

bool FormDocument::Load(const std::string& workingCopy) {
  data::Dictionary& d = data::ThisThread();
  db::FileDecl& forms = d.File(data::FileId::Forms);
  // Reads the PDF stored in a memo of the current Forms record. A read error or a size of 0 both
  // mean no document was stored.
  const int blob = forms.MemoIndex("FOR:PDFDATA");
  const uint32_t size = db::BlobSize(forms, blob);
  if (rt::ErrorCode() || size == 0)
    return Fail("The form " + rt::Clip(d.FOR.FORMNAME.View()) + " has no PDF document stored.");
  // A working copy left behind by anything before is never used.
  std::error_code ec;
  // With the error_code overload, remove reports no error for a file that is not there. Only a
  // copy that exists and cannot be deleted fails here.
  std::filesystem::remove(db::HostPath(workingCopy), ec);
  if (ec) return Fail("The old working copy " + workingCopy + " could not be deleted.");
  // BlobToFile gives 0 on success; any other value is a runtime error code, shown through ErrorOf.
  const rt::Long written = app::BlobToFile(forms, blob, workingCopy);
  if (written != 0)
    return Fail("The form's PDF document could not be written to " + workingCopy + ": " + ErrorOf(written) + ".");
  id_ = iSEDLoadFromFile(workingCopy);
  if (!id_) return Fail("The form's PDF document could not be loaded: it is damaged or needs a password.");
  // An encrypted document that opened is decrypted before any field work.
  if (iSEDEncrypted() && !iSEDUnencrypt()) return Fail("The encryption of the form's PDF document could not be removed.");
  return true;
}

bool FormDocument::SetNeedAppearances() {
  // Each step first checks Ok() and returns false at once when it does not hold.
  if (!Ok()) return false;
  return iSEDSetNeedAppearances(1) ? true : Fail("The PDF document could not be marked to draw its fields.");
}

bool FormDocument::UpdateAppearances() {
  if (!Ok()) return false;
  const int n = iSEDFormFieldCount();
  // Field numbers run from 1 to the count.
  for (int i = 1; i <= n; ++i)
    if (!iSEDUpdateAppearanceStream(i))
      return Fail("The appearance of field " + iSEDGetFormFieldTitle(i) + " could not be drawn.");
  return true;
}

bool FormDocument::FlattenAll() {
  if (!Ok()) return false;
  const int n = iSEDFormFieldCount();
  // Always flattens field 1. The loop runs once per field counted before flattening, relying on
  // each flattened field leaving the list so that the next one takes number 1. The count check
  // afterwards catches any field that stayed.
  for (int i = 1; i <= n; ++i)
    if (!iSEDFlattenFormField(1))
      return Fail("The field " + iSEDGetFormFieldTitle(1) + " could not be drawn into its page.");
  if (iSEDFormFieldCount() != 0) return Fail("Not every field could be drawn into its page.");
  return true;
}

bool FormDocument::Save(const std::string& file) {
  if (!Ok()) return false;
  return iSEDSaveToFile(file) ? true : Fail("The PDF document could not be saved as " + rt::ShownPath(file) + ".");
}

bool FormDocument::Print(const std::string& printer, int first, int last, const std::string& title) {
  if (!Ok()) return false;
  const int options = iSEDPrintOptions(0, 0, title);
  // -1 stands for the first page, and for last the document's last page.
  if (first == -1) first = 1;
  if (last == -1) last = iSEDPageCount();
  // A zero result from iSEDPrintOptions fails before any page is sent.
  if (!options) return Fail("The form could not be printed on " + (printer.empty() ? std::string("the printer") : printer) + ".");
  if (!iSEDPrintDocument(printer, first, last, options)) {
    // Failure code 1 with a printer named gets its own message. Every other failure gets the
    // generic one.
    if (iSEDPrintFailure() == 1 && !printer.empty())
      return Fail("The printer " + printer + " is not there: this computer has no printer of that name.|"
                  "Choose a printer in Print Setup, or print to a PDF file.");
    return Fail("The form could not be printed on " + (printer.empty() ? std::string("the printer") : printer) + ".");
  }
  return true;
}

// Builds the attachment name from the original file's base name without its last extension. For
// example, "C:\forms\tax.v2.pdf" gives "tax.v2.pdf". When that leaves nothing, as for ".pdf", the
// clipped form name is used, and then "form".
std::string AttachmentName(std::string_view originalFile, std::string_view formName) {
  std::string name = rt::Clip(originalFile);
  // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  name = name.substr(name.find_last_of("\\/") + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) name = rt::Clip(formName);
  if (name.empty()) name = "form";
  return name + ".pdf";
}

}  // namespace apppdf
