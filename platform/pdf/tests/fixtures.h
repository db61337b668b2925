#pragma once
// PDF files made for the tests with qpdf.
#include <string>
#include <utility>
#include <vector>

class QPDF;

namespace fixtures {

// A folder of this test process's own, made on first use.
std::string Dir();
std::string Path(const std::string& name);

// Two pages (MediaBox and resources inherited from the page tree; page 1
// has a CropBox offset, page 2 is rotated 90 degrees and has two content
// streams) with the fields, in tree order: "name" (text, max length 10,
// centred, value "John"), "notes" (multi-line, no /DA), "agree" (check box,
// on), "colour" (radio: Yes, No, and an Off-only button; value No), "pick"
// (combo: Red, Green, b/Blue; value Green), "secret" (hidden text), and
// "parent.a", "parent.b" (inheriting /FT, /Ff multi-line, /DA, /Q 2 and
// /MaxLen 5 from "parent"; "parent.b" on page 2 through a widget without
// /T). Returns the path.
std::string MakeForm(const std::string& name = "form.pdf");

// One page with fields as some producers write them: the radio group "pay"
// written as three fields of that one name, each its own widget, only the
// first listed in /AcroForm /Fields, their on states written as names that
// hold a UTF-16 string's escapes (/\376\377\000c\000a\000r\000d for "card"),
// the buttons card, check, cash at x 100, 300, 200 (y 700), value cash;
// then two text fields "note" (the first listed, value "shared text",
// at y 600 and 500), and "after" (text, listed). Returns the path.
std::string MakeSameNamedFields(const std::string& name = "same-named.pdf");
// The on-state name as that producer writes it for `text` (ASCII).
std::string EscapedState(const std::string& text);

// A copy of `source` encrypted with the given passwords (AES-256).
std::string MakeEncrypted(const std::string& source, const std::string& name,
                          const std::string& user, const std::string& owner);

// `source` rewritten with a classic cross-reference table and no object
// streams.
std::string MakePlain(const std::string& source, const std::string& name);

// `source` cut to `keep` of its bytes.
std::string MakeTruncated(const std::string& source, const std::string& name, double keep);
// `source` with the bytes from fraction `from` to `to` overwritten.
std::string MakeOverwritten(const std::string& source, const std::string& name, double from,
                            double to);

// The work a load may take, for the scope: none to see a load refused, more
// for a large form under the sanitizers on a busy machine.
struct LoadBound {
  explicit LoadBound(double seconds);
  ~LoadBound();
  LoadBound(const LoadBound&) = delete;
  LoadBound& operator=(const LoadBound&) = delete;
  double before;
};

// A loaded document, removed at the end of the scope.
struct Loaded {
  explicit Loaded(const std::string& path);
  ~Loaded();
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  int id;
};

std::string WriteFile(const std::string& name, const std::string& bytes);

// Writes `q` as `name` in Dir() with its streams as they are (not
// deflated): thousands of tiny appearance streams each deflated cost more
// than a test itself, and readers see the same objects either way.
std::string WriteUncompressed(QPDF& q, const std::string& name);

// A PDF file written object by object as the texts give them (object 1 is
// the catalog), with a cross-reference table: for shapes qpdf's writer
// would repair or could not walk.
std::string WriteObjects(const std::string& name, const std::vector<std::string>& objects);

// Page trees other readers read and qpdf's page walk alone does not: each
// page shows "Page " and its number in Helvetica on a 300 x 200 MediaBox.
// `pages` pages written as dictionaries directly in the root's /Kids.
std::string MakeDirectPages(const std::string& name, int pages);
// A root pages node whose /Count is 1 and whose /Kids is `kids` (empty:
// none, or one that names no object of the file), and one page object
// holding `pageKeys` besides its own.
std::string MakeBrokenPageTree(const std::string& name, const std::string& kids, const std::string& pageKeys = "");
// The page trees above, written once each, with the pages other readers
// count in them and a few words saying which shape each is.
struct PageTreeCase {
  const char* what;
  std::string path;
  int pages;
};
std::vector<PageTreeCase> PageTreesOtherReadersRead();

// Two pages whose /Annots both list one text widget, "shared" (value
// "hello", [40 100 200 120]), page 2's also a text field "own"
// ([40 40 200 60]), both without appearances.
std::string MakeWidgetOnTwoPages(const std::string& name);

// One page with a text field "w" (value "hello", an appearance of its own)
// under `levels` levels of fields, each listing the next one twice in its
// /Kids: 2^levels paths down through a few kilobytes.
std::string MakeTwiceListedKids(const std::string& name, int levels);

// The bytes of an FDF file whose field tree is `levels` levels of two
// dictionaries naming one array of kids, the next level's (a value at the
// bottom): 2^levels paths down through a few kilobytes.
std::string SharedKidsFdf(int levels);

// FDF files of the shapes of field tree the FDF reader meets, by file name:
// nested kids, kids by reference, a loop, shared kids, a tree too deep.
std::vector<std::pair<std::string, std::string>> FdfShapes();

// A file kept with the tests' sources (tests/data).
std::string DataFile(const std::string& name);

}  // namespace fixtures
