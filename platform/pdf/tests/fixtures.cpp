/*
 * Builds the PDF and FDF files the tests read, all under one per-process temporary folder. Files
 * come from three routes: qpdf's object model and writer for well-formed forms, WriteObjects for
 * hand-written object texts that qpdf would repair or could not walk, and byte edits of existing
 * files for truncated or damaged input. Each maker returns the path it wrote, so tests chain them,
 * for example MakeForm into MakeEncrypted. LoadBound and Loaded are scope guards that restore the
 * load time limit and remove a loaded document when they go out of scope.
 */
#include "fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include "document.h"
#include "velmora/pdf/pdf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixtures {
namespace {

using H = QPDFObjectHandle;

H Parse(const std::string& s) { return H::parse(s); }

// `dict` is parsed as a PDF dictionary and each key is copied into the stream's own dictionary. An
// empty `dict` leaves only the keys qpdf sets for the stream.
H Stream(QPDF& q, const std::string& content, const std::string& dict = "") {
  H s = q.newStream(content);
  if (!dict.empty())
    for (auto& [k, v] : Parse(dict).getDictAsMap()) s.getDict().replaceKey(k, v);
  return s;
}

// Returns an /AP dictionary whose /N holds two 15 x 15 form XObjects: a filled square under the
// name `on` and an empty drawing under /Off. With an empty `on` only /Off is made, which gives a
// button that can show no on state.
H OnOff(QPDF& q, const std::string& on) {
  H n = H::newDictionary();
  std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 15 15] >>";
  if (!on.empty()) n.replaceKey("/" + on, Stream(q, "0 g 2 2 11 11 re f", form));
  n.replaceKey("/Off", Stream(q, "", form));
  H ap = H::newDictionary();
  ap.replaceKey("/N", n);
  return ap;
}

}  // namespace

// Made on first use and removed when the test process ends.
struct TestDir {
  std::string path;
  // Runs during static destruction at process exit. The error code is taken and ignored so a
  // folder already gone, or one that cannot be removed, does not throw.
  ~TestDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

std::string Dir() {
  static TestDir dir;
  if (dir.path.empty()) {
    // The process id is in the name, so test processes running side by side each get their own
    // folder.
    auto p = std::filesystem::temp_directory_path() /
             ("velmora-pdf-tests-" + std::to_string(getpid()));
    dir.path = p.string();
  }
  // made again when a test removed its temporary folder with it
  std::error_code ec;
  // Called on every Dir() call, not just the first, so the folder comes back after a test deletes
  // it; failure is ignored here and shows up later when a file cannot be written.
  std::filesystem::create_directories(dir.path, ec);
  return dir.path;
}

// Saves the current limit before replacing it; the destructor puts the saved value back. Copying
// is deleted, so the restore happens exactly once per scope.
LoadBound::LoadBound(double seconds) : before(velmora::pdf::detail::LoadSeconds()) {
  velmora::pdf::detail::SetLoadSeconds(seconds);
}
LoadBound::~LoadBound() { velmora::pdf::detail::SetLoadSeconds(before); }

Loaded::Loaded(const std::string& path) : id(iSEDLoadFromFile(path)) {}
Loaded::~Loaded() {
  // An id of 0 is taken to mean the load failed, and nothing is removed.
  if (id) iSEDRemoveDocument(id);
}

std::string Path(const std::string& name) { return Dir() + "/" + name; }

std::string WriteFile(const std::string& name, const std::string& bytes) {
  // The unnamed ofstream is destroyed at the end of this statement, so the bytes are flushed and
  // the file closed before the path is returned.
  std::ofstream(Path(name), std::ios::binary) << bytes;
  return Path(name);
}

// Object i of `objects` is written as object number i + 1, and the trailer's /Root is always
// object 1. The table's entry 0 is the usual free head, so /Size is the object count plus one.
std::string WriteObjects(const std::string& name, const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Records the byte offset where "N 0 obj" begins; the first is 9, the length of the
    // "%PDF-1.7\n" header.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t at : offsets) {
    // Each entry is exactly 20 bytes (a 10-digit offset, a generation of 00000, "n" and a space
    // plus newline), the fixed width cross-reference entries must have, matching the free entry
    // above.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return WriteFile(name, out);
}

namespace {

// Objects 1 (catalog), 2 (pages), 3 (font) and 4 (the content stream of page
// `page`) of a small page tree; `pages` is the pages node's own text.
std::vector<std::string> PageTreeObjects(const std::string& pages, const std::string& form = "") {
  // Objects are 1 catalog, 2 `pages` as given, and 3 the Helvetica font that PageOf's /F1 refers
  // to; callers append the rest starting at object 4. `form` is inserted as raw keys into the
  // catalog, such as an /AcroForm entry.
  return {"<< /Type /Catalog /Pages 2 0 R " + form + ">>", pages,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

std::string PageText(int page) {
  const std::string text = "BT /F1 24 Tf 40 100 Td (Page " + std::to_string(page) + ") Tj ET";
  // /Length is counted from the text, for example 37 bytes for page 1.
  return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

std::string PageOf(int contents) {
  return "<< /Type /Page /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
         std::to_string(contents) + " 0 R >>";
}

}  // namespace

std::string MakeDirectPages(const std::string& name, int pages) {
  std::string kids;
  // The page dictionaries sit inline in /Kids with no /Parent; page p points at content object 3 +
  // p, which is where the loop below appends its text, so for 3 pages the contents are objects 4,
  // 5 and 6.
  for (int p = 1; p <= pages; ++p) kids += PageOf(3 + p) + " ";
  auto objects = PageTreeObjects("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
  for (int p = 1; p <= pages; ++p) objects.push_back(PageText(p));
  return WriteObjects(name, objects);
}

std::string MakeBrokenPageTree(const std::string& name, const std::string& kids, const std::string& pageKeys) {
  // Object 4 is the content and object 5 the page, which carries /Parent 2 and `pageKeys`. Whether
  // the root's /Kids reaches object 5 depends only on `kids`: with an empty `kids` no /Kids is
  // written at all.
  auto objects = PageTreeObjects("<< /Type /Pages /Count 1 " + kids + " >>");
  objects.push_back(PageText(1));
  std::string page = PageOf(4);
  // insert returns the changed `page`, which is then pushed as object 5.
  objects.push_back(page.insert(page.find("/MediaBox"), "/Parent 2 0 R " + pageKeys));
  return WriteObjects(name, objects);
}

// Writes every file again on each call; the numbers are the page counts expected, 3 for the inline
// pages and 1 for each broken tree.
std::vector<PageTreeCase> PageTreesOtherReadersRead() {
  return {
      {"pages written directly in /Kids", MakeDirectPages("direct-pages.pdf", 3), 3},
      {"a pages node without /Kids", MakeBrokenPageTree("kidless.pdf", ""), 1},
      {"a kid that is no object", MakeBrokenPageTree("lost-kid.pdf", "/Kids [9 0 R]"), 1},
      {"a page that holds an empty /Kids", MakeBrokenPageTree("page-empty-kids.pdf", "/Kids [5 0 R]", "/Kids [] "), 1},
  };
}

std::string MakeWidgetOnTwoPages(const std::string& name) {
  // 4 and 6 the pages, 5 their content, 7 the shared widget, 8 one of page 2 alone
  auto objects = PageTreeObjects("<< /Type /Pages /Count 2 /Kids [ 4 0 R 6 0 R ] >>",
                                 "/AcroForm << /Fields [ 7 0 R 8 0 R ] /DR << /Font << /Helv 3 0 R >> >> >> ");
  std::string page = PageOf(5);
  objects.push_back(std::string(page).insert(page.find("/MediaBox"), "/Parent 2 0 R /Annots [ 7 0 R ] "));
  objects.push_back(PageText(1));
  objects.push_back(page.insert(page.find("/MediaBox"), "/Parent 2 0 R /Annots [ 7 0 R 8 0 R ] "));
  objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (shared) /V (hello) /DA (/Helv 12 Tf 0 g) "
                    "/Rect [40 100 200 120] /P 4 0 R >>");
  objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (own) /DA (/Helv 12 Tf 0 g) "
                    "/Rect [40 40 200 60] /P 6 0 R >>");
  return WriteObjects(name, objects);
}

std::string MakeTwiceListedKids(const std::string& name, int levels) {
  // 4 page, 5 its content, 6 the appearance, 7 the widget, 8 onward the levels
  auto objects = PageTreeObjects("<< /Type /Pages /Count 1 /Kids [ 4 0 R ] >>", "/AcroForm << /Fields [ 8 0 R ] >> ");
  std::string page = PageOf(5);
  objects.push_back(page.insert(page.find("/MediaBox"), "/Parent 2 0 R /Annots [ 7 0 R ] "));
  objects.push_back(PageText(1));
  const std::string look = "/Tx BMC BT /F1 12 Tf 2 4 Td (hello) Tj ET EMC";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 3 0 R >> >> "
                    "/Length " + std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream");
  objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /V (hello) /DA (/F1 12 Tf 0 g) "
                    "/Rect [40 40 140 60] /AP << /N 6 0 R >> /P 4 0 R /Parent " + std::to_string(7 + levels) + " 0 R >>");
  for (int i = 0; i < levels; ++i) {
    const int self = 8 + i;
    // Every level but the last lists the next level's object twice; the last lists the widget,
    // object 7, twice.
    const std::string kid = std::to_string(i + 1 < levels ? self + 1 : 7) + " 0 R";
    // Only levels after the first get a /Parent, because level 0 (object 8) is the top field
    // listed in /AcroForm /Fields.
    objects.push_back("<< /T (n" + std::to_string(i) + ") /Kids [ " + kid + " " + kid + " ] " +
                      (i > 0 ? "/Parent " + std::to_string(self - 1) + " 0 R " : "") + ">>");
  }
  return WriteObjects(name, objects);
}

std::string SharedKidsFdf(int levels) {
  std::vector<std::string> objects{"<< /FDF << /Fields [ << /T (top) /Kids 2 0 R >> ] >> >>"};
  for (int i = 0; i < levels; ++i) {
    const std::string next = std::to_string(i + 3) + " 0 R";
    // Level i is object i + 2, an array of two fields both pointing their /Kids at the next
    // level's array; the last level holds the single field x. With levels 3, objects 2 and 3 each
    // hold a and b sharing the next array, and object 4 holds x.
    objects.push_back(i + 1 < levels ? "[ << /T (a) /Kids " + next + " >> << /T (b) /Kids " + next + " >> ]"
                                     : "[ << /T (x) /V (bottom) >> ]");
  }
  std::string out = "%FDF-1.2\n";
  for (size_t i = 0; i < objects.size(); ++i)
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  // Unlike WriteObjects, no cross-reference table is written; the trailer points straight at
  // object 1.
  return out + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

std::vector<std::pair<std::string, std::string>> FdfShapes() {
  auto fdf = [](const std::string& fields, const std::string& more = "") {
    return "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields " + fields + " >> >>\nendobj\n" + more +
           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  };
  std::string deep = "<< /T (x) /V (v) >>";
  // Wraps the leaf 70 times, so the single top-level field sits 70 /Kids levels above it.
  for (int i = 0; i < 70; ++i) deep = "<< /T (n) /Kids [ " + deep + " ] >>";
  return {
      {"fdf-fields.fdf",
       fdf("[ << /T (name) /V (J\\(o\\)hn \\101) >> << /T (person) /Kids [ << /T <6669727374> /V <FEFF004D00FC> >> "
           "<< /V (widget) >> ] >> << /T (pick) /V [ (Red) /Bl#75e ] >> 2 0 R ]",
           "2 0 obj\n<< /T (agree) /V /Yes >>\nendobj\n")},
      {"fdf-indirect.fdf",
       fdf("2 0 R", "2 0 obj\n[ 3 0 R ]\nendobj\n3 0 obj\n<< /T (ind) /V 4 0 R /Kids 5 0 R >>\nendobj\n"
                    "4 0 obj\n(by reference)\nendobj\n5 0 obj\n[ << /T (kid) /V 42 >> ]\nendobj\n")},
      {"fdf-loop.fdf", fdf("[ 2 0 R ]", "2 0 obj\n<< /T (loop) /V (v) /Kids [ 2 0 R ] >>\nendobj\n")},
      {"fdf-fields-again.fdf", fdf("2 0 R", "2 0 obj\n[ << /T (a) /V (v) /Kids 2 0 R >> ]\nendobj\n")},
      {"fdf-shared-kids.fdf", SharedKidsFdf(60)},
      {"fdf-deep.fdf", fdf("[ " + deep + " ]")},
  };
}

// VELMORA_PDF_TEST_DATA is a compile-time macro naming the folder.
std::string DataFile(const std::string& name) { return std::string(VELMORA_PDF_TEST_DATA) + "/" + name; }

std::string MakeForm(const std::string& name) {
  QPDF q;
  q.emptyPDF();
  H root = q.getRoot();
  H pages = root.getKey("/Pages");
  H font = q.makeIndirectObject(
      Parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  H resources = H::newDictionary();
  resources.replaceKey("/Font", H::newDictionary());
  resources.getKey("/Font").replaceKey("/F1", font);

  H p1 = q.makeIndirectObject(Parse("<< /Type /Page /CropBox [18 36 594 756] >>"));
  p1.replaceKey("/Contents", Stream(q, "BT /F1 24 Tf 72 700 Td (Hello Page One) Tj ET"));
  H p2 = q.makeIndirectObject(Parse("<< /Type /Page /Rotate 90 >>"));
  H contents = H::newArray();
  contents.appendItem(Stream(q, "0 0 1 rg 72 72 200 100 re f"));
  contents.appendItem(Stream(q, "BT /F1 24 Tf 72 500 Td (Second Page) Tj ET"));
  p2.replaceKey("/Contents", contents);
  // The pages get no /MediaBox or /Resources of their own; both are set once on the pages node
  // below, so each page inherits them.
  for (H p : {p1, p2}) p.replaceKey("/Parent", pages);
  H kids = H::newArray();
  kids.appendItem(p1);
  kids.appendItem(p2);
  pages.replaceKey("/Kids", kids);
  pages.replaceKey("/Count", H::newInteger(2));
  pages.replaceKey("/MediaBox", Parse("[0 0 612 792]"));
  pages.replaceKey("/Resources", resources);

  H fields = H::newArray();
  H annots1 = H::newArray(), annots2 = H::newArray();
  // Marks `dict` as a widget on `page`, makes it indirect and appends it to that page's annotation
  // list, which is attached to the page only at the end of the function.
  auto widget = [&](H dict, H page, H annots) {
    dict.replaceKey("/Type", H::newName("/Annot"));
    dict.replaceKey("/Subtype", H::newName("/Widget"));
    dict.replaceKey("/P", page);
    H w = q.makeIndirectObject(dict);
    annots.appendItem(w);
    return w;
  };
  auto top = [&](H field) { fields.appendItem(field); };

  top(widget(Parse("<< /FT /Tx /T (name) /TU (Your name) /MaxLen 10 /Q 1 "
                   "/DA (/Helv 12 Tf 0 0 1 rg) /V (John) /Rect [100 650 300 670] /F 4 >>"),
             p1, annots1));
  top(widget(Parse("<< /FT /Tx /T (notes) /Ff 4096 /Rect [100 500 300 600] /F 4 >>"), p1,
             annots1));
  H agree = Parse("<< /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 450 115 465] /F 4 >>");
  agree.replaceKey("/AP", OnOff(q, "Yes"));
  top(widget(agree, p1, annots1));

  // In the PDF form flags, 49152 sets the radio and no-toggle-to-off bits. The field itself is
  // indirect but has no /Rect and is not itself a widget; only its three kids are.
  H colour = q.makeIndirectObject(Parse("<< /FT /Btn /T (colour) /Ff 49152 /V /No >>"));
  H colourKids = H::newArray();
  int x = 100;
  // Buttons are placed at x 100, 130 and 160. Only the second has /AS /No, matching the field's /V
  // /No; the third has no on appearance at all.
  for (std::string on : {"Yes", "No", ""}) {
    H w = Parse("<< /Rect [0 400 15 415] /F 4 >>");
    w.replaceKey("/Rect", Parse("[" + std::to_string(x) + " 400 " + std::to_string(x + 15) +
                                " 415]"));
    w.replaceKey("/AP", OnOff(q, on));
    w.replaceKey("/AS", H::newName(on == "No" ? "/No" : "/Off"));
    w.replaceKey("/Parent", colour);
    colourKids.appendItem(widget(w, p1, annots1));
    x += 30;
  }
  colour.replaceKey("/Kids", colourKids);
  top(colour);

  // Flag 131072 marks the choice as a combo box; the third option is an export/display pair.
  top(widget(Parse("<< /FT /Ch /T (pick) /Ff 131072 /Opt [(Red) (Green) [(b) (Blue)]] "
                   "/V (Green) /Rect [100 350 200 370] /F 4 >>"),
             p1, annots1));
  // /F 6 adds the hidden bit to print (4).
  top(widget(Parse("<< /FT /Tx /T (secret) /Rect [100 300 200 320] /F 6 >>"), p1, annots1));

  H parent = q.makeIndirectObject(
      Parse("<< /FT /Tx /T (parent) /Ff 4096 /DA (/Helv 9 Tf 0 g) /Q 2 /MaxLen 5 >>"));
  H a = widget(Parse("<< /T (a) /Rect [300 200 400 240] /F 4 >>"), p1, annots1);
  a.replaceKey("/Parent", parent);
  H b = q.makeIndirectObject(Parse("<< /T (b) >>"));
  b.replaceKey("/Parent", parent);
  // The widget for b has no /T and is listed on page 2, so it is only reachable as b's kid.
  H bw = widget(Parse("<< /Rect [50 60 150 100] /F 4 >>"), p2, annots2);
  bw.replaceKey("/Parent", b);
  H bKids = H::newArray();
  bKids.appendItem(bw);
  b.replaceKey("/Kids", bKids);
  // The kids array is made indirect here, while every other /Kids array in this function is
  // direct.
  H parentKids = q.makeIndirectObject(H::newArray());
  parentKids.appendItem(a);
  parentKids.appendItem(b);
  parent.replaceKey("/Kids", parentKids);
  top(parent);

  p1.replaceKey("/Annots", annots1);
  p2.replaceKey("/Annots", annots2);
  H af = q.makeIndirectObject(H::newDictionary());
  af.replaceKey("/Fields", fields);
  af.replaceKey("/DA", H::newString("/Helv 0 Tf 0 g"));
  H dr = Parse("<< /Font << >> >>");
  dr.getKey("/Font").replaceKey("/Helv", font);
  af.replaceKey("/DR", dr);
  root.replaceKey("/AcroForm", af);

  H info = q.makeIndirectObject(
      Parse("<< /Author (Ann Author) /Subject (Tests) /Creator (fixture maker) "
            "/Producer (qpdf) /CreationDate (D:20240102030405Z) /ModDate (D:20240607080910Z) >>"));
  info.replaceKey("/Title", H::newUnicodeString("Caf\xC3\xA9 form"));
  q.getTrailer().replaceKey("/Info", info);

  std::string path = Path(name);
  QPDFWriter w(q, path.c_str());
  // Generated object streams need PDF 1.5 or later, which the 1.6 minimum covers.
  w.setObjectStreamMode(qpdf_o_generate);
  w.setMinimumPDFVersion("1.6");
  w.write();
  return path;
}

std::string EscapedState(const std::string& text) {
  std::string name = "\\376\\377";
  for (char c : text) name += std::string("\\000") + c;
  return name;
}

std::string MakeSameNamedFields(const std::string& name) {
  QPDF q;
  q.emptyPDF();
  H pages = q.getRoot().getKey("/Pages");
  H page = q.makeIndirectObject(Parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Parent", pages);
  pages.replaceKey("/Kids", H::newArray({page}));
  pages.replaceKey("/Count", H::newInteger(1));
  H annots = H::newArray(), fields = H::newArray();
  auto widget = [&](const std::string& dict, int x, int y, int w, int h) {
    H d = Parse(dict);
    d.replaceKey("/Type", H::newName("/Annot"));
    d.replaceKey("/Subtype", H::newName("/Widget"));
    d.replaceKey("/P", page);
    d.replaceKey("/F", H::newInteger(4));
    d.replaceKey("/Rect", Parse("[" + std::to_string(x) + " " + std::to_string(y) + " " +
                                std::to_string(x + w) + " " + std::to_string(y + h) + "]"));
    H o = q.makeIndirectObject(d);
    annots.appendItem(o);
    return o;
  };
  // The name with its leading slash, compared below against each state without it.
  const std::string cash = "/" + EscapedState("cash");
  const struct {
    const char* state;
    int x;
  } buttons[] = {{"card", 100}, {"check", 300}, {"cash", 200}};
  for (const auto& b : buttons) {
    H w = widget("<< /FT /Btn /Ff 49152 /T (pay) >>", b.x, 700, 15, 15);
    const std::string state = EscapedState(b.state);
    w.replaceKey("/AP", OnOff(q, state));
    // Only the cash button gets the on state as /AS, but all three carry the group value.
    w.replaceKey("/AS", H::newName(state == cash.substr(1) ? cash : "/Off"));
    w.replaceKey("/V", H::newName(cash));
    // Only the first button is listed in /Fields; the other two are reachable only through the
    // page's /Annots.
    if (fields.getArrayNItems() == 0) fields.appendItem(w);
  }
  fields.appendItem(widget("<< /FT /Tx /T (note) /V (shared text) /DA (/Helv 10 Tf 0 g) >>", 100,
                           600, 200, 20));
  // The second "note" widget is put on the page but never listed in /Fields.
  widget("<< /FT /Tx /T (note) /DA (/Helv 10 Tf 0 g) >>", 100, 500, 200, 20);
  fields.appendItem(widget("<< /FT /Tx /T (after) /DA (/Helv 10 Tf 0 g) >>", 100, 400, 200, 20));
  page.replaceKey("/Annots", annots);
  H af = q.makeIndirectObject(H::newDictionary());
  af.replaceKey("/Fields", fields);
  af.replaceKey("/DA", H::newString("/Helv 0 Tf 0 g"));
  H font = q.makeIndirectObject(
      Parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  H dr = Parse("<< /Font << >> >>");
  dr.getKey("/Font").replaceKey("/Helv", font);
  af.replaceKey("/DR", dr);
  q.getRoot().replaceKey("/AcroForm", af);
  std::string path = Path(name);
  QPDFWriter w(q, path.c_str());
  // QDF mode writes a readable file with uncompressed streams, so the escaped state names can be
  // seen in the bytes.
  w.setQDFMode(true);
  w.write();
  return path;
}

std::string MakeEncrypted(const std::string& source, const std::string& name,
                          const std::string& user, const std::string& owner) {
  QPDF q;
  q.processFile(source.c_str());
  std::string path = Path(name);
  QPDFWriter w(q, path.c_str());
  // R6 gives AES-256; every permission flag is granted, printing is full, and metadata is
  // encrypted too.
  w.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true,
                              qpdf_r3p_full, true);
  w.write();
  return path;
}

std::string WriteUncompressed(QPDF& q, const std::string& name) {
  std::string path = Path(name);
  QPDFWriter w(q, path.c_str());
  w.setCompressStreams(false);
  w.write();
  return path;
}

std::string MakePlain(const std::string& source, const std::string& name) {
  QPDF q;
  q.processFile(source.c_str());
  std::string path = Path(name);
  QPDFWriter w(q, path.c_str());
  // With object streams disabled, qpdf writes a classic cross-reference table.
  w.setObjectStreamMode(qpdf_o_disable);
  w.write();
  return path;
}

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

std::string MakeTruncated(const std::string& source, const std::string& name, double keep) {
  std::string bytes = ReadAll(source);
  // The cut is rounded down: 1000 bytes with keep 0.5 leaves the first 500.
  return WriteFile(name, bytes.substr(0, static_cast<size_t>(bytes.size() * keep)));
}

std::string MakeOverwritten(const std::string& source, const std::string& name, double from,
                            double to) {
  std::string bytes = ReadAll(source);
  // Overwrites [size * from, size * to) with '~'; for 1000 bytes, 0.25 to 0.5 changes bytes 250 to
  // 499. The size check keeps a `to` above 1 inside the buffer.
  for (size_t i = static_cast<size_t>(bytes.size() * from);
       i < static_cast<size_t>(bytes.size() * to) && i < bytes.size(); ++i)
    bytes[i] = '~';
  return WriteFile(name, bytes);
}

}  // namespace fixtures
