// Form fields: the index of fields and widgets, and reading them.
#include "fields.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "structure.h"
#include "velmora/pdf/pdf.h"

namespace velmora::pdf::detail {
namespace {

// Places in the tree of what a producer did not list come after the rest.
constexpr long kUnlisted = LONG_MAX;

// Widget annotations, and field dictionaries some producers list in /Annots
// without /Subtype.
bool IsWidget(QPDFObjectHandle a) {
  // Only indirect dictionaries count, since the index keys each widget by its object and
  // generation number, and a direct object has none of its own.
  if (!a.isDictionary() || !a.isIndirect()) return false;
  auto subtype = a.getKey("/Subtype");
  // A /Subtype that is some other name (a /Link, say) rules the annotation out. One that is
  // missing or not a name still counts when the dictionary carries /FT or /Parent.
  return subtype.isNameAndEquals("/Widget") ||
         (!subtype.isName() && (a.hasKey("/FT") || a.hasKey("/Parent")));
}

// The terminal field a widget belongs to: itself when it is named or has no
// parent, else the field its /Parent names. `found` is where qpdf met it.
QPDFObjectHandle TerminalOf(QPDFObjectHandle widget, QPDFObjectHandle found) {
  // A named widget is a terminal field of its own. For example, a widget with /T "agree" and a
  // /Parent still maps to itself, not to that parent.
  if (widget.hasKey("/T")) return widget;
  auto parent = widget.getKey("/Parent");
  if (parent.isDictionary() && parent.isIndirect()) return parent;
  return found.isDictionary() && found.isIndirect() ? found : widget;
}

// Where a widget sits in the tree (its indexes from /Fields down) and on
// the pages: what fields and buttons are ordered by.
struct Key {
  // The path is compared element by element, so {1,2} comes before {2}, and a prefix such as {1}
  // comes before {1,0}. Unlisted steps hold kUnlisted and so sort after every listed index at
  // their depth.
  std::vector<long> path;
  long page = kUnlisted, order = kUnlisted;
  bool operator<(const Key& o) const {
    return std::tie(path, page, order) < std::tie(o.path, o.page, o.order);
  }
};

// Gathers the widgets of the pages and of the field tree and groups them by terminal field. It
// orders them by Key, merges terminals that share a full name and kind, and numbers the results
// into the FieldIndex it was given.
class Builder {
 public:
  // clock_ may be null, as Fields passes it; Tick then never checks.
  Builder(Document& d, FieldIndex& ix, const LoadClock* clock) : d_(d), ix_(ix), clock_(clock) {}

  // Step order matters. PlaceWidgets fills places and alsoOn, which Add reads for each Key and
  // Number reads for further pages. top_ must be filled before WalkTree, because Path stops
  // climbing at a node listed there.
  void Run() {
    PlaceWidgets();
    auto af = AcroForm(d_, false);
    auto top = af.isDictionary() ? af.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (top.isArray()) {
      long i = 0;
      // i counts every item of /Fields, direct ones included, so each recorded index is the item's
      // position in the array. In [direct, 5 0 R], the indirect field gets 1.
      top_.reserve(static_cast<size_t>(top.getArrayNItems()));
      for (auto& f : top.aitems()) {
        if (f.isIndirect()) top_.emplace(f.getObjGen(), i);
        ++i;
      }
    }
    // Every widget of the field tree and every widget of a page joins the
    // terminal field its /Parent names.
    if (top.isArray()) WalkTree(top);
    // Widgets already met in the tree are skipped by seen_ inside Add. The rest sit on a page but
    // cannot be reached from /Fields, and they are passed as their own `found`.
    for (auto& w : pageWidgets_) Add(w, w);
    Tick();

    // Each pending entry holds at least one widget, since Add creates an entry only while adding a
    // widget. So front() below names the entry's earliest widget by Key, and entries are ordered
    // by it.
    for (auto& p : pending_) {
      std::sort(p.widgets.begin(), p.widgets.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return a.widgets.front().first < b.widgets.front().first;
    });
    // Terminal fields of one full name and type are one field, as readers
    // take them (some producers write each radio button as a field of its
    // own under one name): the first keeps its number, and the widgets of
    // all of them follow the pages and their places on them. Names are
    // compared in full Unicode: two names the code page shows alike
    // (both "??") are two fields.
    struct NameHash {
      // Mixes the name's hash with the kind, so "a" as a text field and "a" as a radio group land
      // in different slots.
      size_t operator()(const std::pair<std::string, int>& k) const noexcept {
        return std::hash<std::string>()(k.first) * 31 + static_cast<size_t>(k.second);
      }
    };
    std::unordered_map<std::pair<std::string, int>, std::shared_ptr<FieldEntry>, NameHash> byName;
    byName.reserve(pending_.size());
    std::vector<std::pair<std::shared_ptr<FieldEntry>, int>> entries;  // with its kind
    for (auto& p : pending_) {
      Tick();
      const std::string name = UnicodeName(p.field);
      const int kind = Kind(p.field);
      std::shared_ptr<FieldEntry> entry;
      // An unnamed field takes no map slot, so it is never merged with another. operator[] inserts
      // an empty pointer for a new name, and a pointer to a mapped value stays valid while the map
      // grows.
      std::shared_ptr<FieldEntry>* named = name.empty() ? nullptr : &byName[{name, kind}];
      // A later terminal of the same name and kind is kept in `others`, and its widgets join the
      // first entry's list.
      if (named && *named) {
        entry = *named;
        entry->others.push_back(p.field);
      } else {
        entry = std::make_shared<FieldEntry>();
        entry->field = p.field;
        entries.push_back({entry, kind});
        if (named) *named = entry;
      }
      // The Keys are dropped here; only the widget order they gave is kept.
      for (auto& w : p.widgets) entry->widgets.push_back(w.second);
    }
    // A merged entry's widgets came from several terminals, each in its own key order, so they are
    // re-sorted by page and position. Entries are numbered in the order their first terminal was
    // met.
    for (auto& [entry, kind] : entries) {
      if (!entry->others.empty()) SortByPlace(entry->widgets);
      Number(ix_, entry, kind);
    }
  }

  // Appends a field to the numbering; a radio group's buttons get their
  // temporary ordinals, as does any other field's widget on each further
  // page that shows it.
  static void Number(FieldIndex& ix, const std::shared_ptr<FieldEntry>& entry, int kind) {
    // Kind 4 is a radio group (a /Btn with the radio flag, as Kind reads it). A field's number is
    // its 1-based position in ix.fields. Temporary ordinal k is temps[k - 1], which Resolve
    // reaches as the number -k.
    ix.fields.push_back(entry);
    if (kind != 4) {
      // Any other field's widget shown on further pages is shown on each:
      // a temporary ordinal for each further page, the field's own value.
      if (ix.alsoOn.empty()) return;
      for (auto& w : entry->widgets) {
        auto more = ix.alsoOn.find(w.getObjGen());
        if (more == ix.alsoOn.end()) continue;
        for (int page : more->second) {
          if (ix.temps.size() >= static_cast<size_t>(kMaxTemps)) return;
          // Only the first temp of this entry sets firstOtherPage. The ones after it follow in one
          // run, so the k-th further page is ordinal firstOtherPage + k - 1.
          if (!entry->firstOtherPage) entry->firstOtherPage = static_cast<int>(ix.temps.size()) + 1;
          ix.temps.push_back({entry, w, page});
          ++entry->otherPages;
        }
      }
      return;
    }
    // A radio group with no widgets gets no temps and keeps firstTemp unset.
    if (entry->widgets.empty()) return;
    // A button shown on several pages is a button on each.
    if (!ix.alsoOn.empty()) {
      std::vector<QPDFObjectHandle> each;
      for (auto& w : entry->widgets) {
        each.push_back(w);
        auto more = ix.alsoOn.find(w.getObjGen());
        if (more == ix.alsoOn.end()) continue;
        // A widget listed on further pages is repeated once per further page. With widgets [A, B]
        // and A also on page 3, the list becomes [A, A, B].
        each.insert(each.end(), more->second.size(), w);
        entry->shared = true;
      }
      entry->widgets.swap(each);
    }
    // firstTemp is set even when temps is already full. Readers therefore check each ordinal
    // against temps.size().
    entry->firstTemp = static_cast<int>(ix.temps.size()) + 1;
    std::map<QPDFObjGen, size_t> seen;
    for (auto& w : entry->widgets) {
      if (ix.temps.size() >= static_cast<size_t>(kMaxTemps)) break;
      int page = 0;
      if (entry->shared) {
        // The first copy of a widget gets page 0, meaning its own first page. The k-th repeat
        // takes the k-th page in alsoOn. In the [A, A, B] example the temps are A on page 0, A on
        // page 3, and B on page 0.
        const size_t k = seen[w.getObjGen()]++;
        if (k > 0) page = ix.alsoOn[w.getObjGen()][k - 1];
      }
      ix.temps.push_back({entry, w, page});
    }
  }

 private:
  // One terminal field with its widgets, each paired with the Key it is ordered by.
  struct Pending {
    QPDFObjectHandle field;
    std::vector<std::pair<Key, QPDFObjectHandle>> widgets;
  };

  // The widgets of the field tree, each with the field it is met under, in
  // the tree's order: every indirect node once; a node with /Kids is a
  // field; one without is a widget when it has /Subtype, /Rect or /AP, and
  // belongs to itself when it is listed at the top or names a /Parent, else
  // to the node that lists it. (qpdf's form helper reads the tree the same
  // way, at several times the cost in objects made.)
  void WalkTree(QPDFObjectHandle top) {
    struct Step {
      QPDFObjectHandle node, parent;
      bool listed;
    };
    // An explicit stack rather than recursion, so a deep /Kids chain cannot exhaust the call
    // stack. Kids are pushed last-first so that they pop in array order.
    std::vector<Step> stack;
    stack.reserve(static_cast<size_t>(top.getArrayNItems()));
    auto push = [&](QPDFObjectHandle kids, QPDFObjectHandle parent, bool listed) {
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i) stack.push_back({kids.getArrayItem(i), parent, listed});
    };
    push(top, QPDFObjectHandle::newNull(), true);
    ObjGenSet met;
    while (!stack.empty()) {
      Step step = std::move(stack.back());
      stack.pop_back();
      Tick();
      auto& node = step.node;
      // A node reached a second time, through a /Kids cycle or a second listing, is skipped, as
      // are direct and non-dictionary items.
      if (!node.isDictionary() || !node.isIndirect() || !met.Insert(node.getObjGen())) continue;
      // (A missing key costs qpdf a described null: leaves are told by
      // looking first.)
      if (node.hasKey("/Kids")) {
        auto kids = node.getKey("/Kids");
        // A /Kids that is not an array is treated as if absent, and the node is then tested as a
        // leaf.
        if (kids.isArray()) {
          push(kids, node, false);
          continue;
        }
      }
      if (node.hasKey("/Subtype") || node.hasKey("/Rect") || node.hasKey("/AP")) {
        // `found` matters only when the leaf has no /T and no indirect /Parent. TerminalOf then
        // falls back to the node that listed it.
        Add(node, step.listed || node.hasKey("/Parent") ? node : step.parent);
      }
    }
  }

  // Widgets by page, then from the top of the page down and from the left.
  void SortByPlace(std::vector<QPDFObjectHandle>& widgets) {
    // `at` keeps the widget's place in the input, so that the result can be rebuilt from it after
    // sorting.
    struct Placed {
      int page;
      double top, left;
      size_t at;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < widgets.size(); ++i) {
      Placed p{0, 0, 0, i};
      auto it = ix_.places.find(widgets[i].getObjGen());
      // A widget with no page gets INT_MAX and goes last. Pages are 1-based, hence the `- 1` when
      // indexing d_.pages.
      p.page = it == ix_.places.end() ? INT_MAX : it->second.page;
      double own[4], shown[4];
      // Without a readable /Rect, top and left stay 0.
      if (ReadRect(widgets[i].getKey("/Rect"), own)) {
        ToShown(p.page == INT_MAX ? QPDFObjectHandle::newNull() : d_.pages[p.page - 1], own, shown);
        p.top = shown[3];
        p.left = shown[0];
      }
      placed.push_back(p);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
      // Top is negated so that higher edges sort first. With two widgets on page 1 with tops 700
      // and 500, the 700 one comes first. Equal keys keep their input order because the sort is
      // stable.
      return std::make_tuple(a.page, -a.top, a.left) < std::make_tuple(b.page, -b.top, b.left);
    });
    std::vector<QPDFObjectHandle> out;
    for (auto& p : placed) out.push_back(widgets[p.at]);
    widgets.swap(out);
  }

  // Checks the load's clock now and then.
  void Tick() {
    // Calls the clock only on every 256th tick, so it is checked now and then instead of on every
    // step.
    if (clock_ && ++ticks_ % 256 == 0) clock_->Check();
  }

  void PlaceWidgets() {
    // widgetsOnPage[i] counts the widgets met on page i + 1. It hands out each widget's 1-based
    // order on that page, and PlaceWidget continues the count later.
    ix_.widgetsOnPage.assign(d_.pages.size(), 0);
    for (size_t i = 0; i < d_.pages.size(); ++i) {
      Tick();
      // (The page's /Annots as qpdf's page helper lists them, without
      // making a helper object for each.)
      auto annots = KeyOf(d_.pages[i], "/Annots");
      if (!annots.isArray()) continue;
      for (auto& w : annots.aitems()) {
        if (!IsWidget(w)) continue;
        // The counter advances even for a widget already placed, so repeats still use up an order
        // number.
        WidgetPlace place{static_cast<int>(i) + 1, ++ix_.widgetsOnPage[i], 0};
        auto [at, fresh] = ix_.places.emplace(w.getObjGen(), place);
        // The first page that lists a widget is its place. Further pages are recorded once each in
        // alsoOn. For W listed on pages 1 and 3, the results are places[W].page == 1 and alsoOn[W]
        // == {3}.
        if (fresh) {
          pageWidgets_.push_back(w);
        } else if (at->second.page != place.page) {
          // one widget shown on several pages
          auto& more = ix_.alsoOn[w.getObjGen()];
          if (std::find(more.begin(), more.end(), place.page) == more.end()) more.push_back(place.page);
        }
      }
    }
  }

  void Add(QPDFObjectHandle widget, QPDFObjectHandle found) {
    Tick();
    // seen_ keeps each widget to one entry, even when it is met both in the tree and on a page.
    if (!widget.isDictionary() || !widget.isIndirect() ||
        !seen_.Insert(widget.getObjGen()))
      return;
    auto field = TerminalOf(widget, found);
    // entryOf_ maps a terminal field to its slot in pending_. The field's first widget creates the
    // slot.
    auto [it, fresh] = entryOf_.emplace(field.getObjGen(), pending_.size());
    if (fresh) pending_.push_back({field, {}});
    Key key;
    key.path = Path(widget);
    auto place = ix_.places.find(widget.getObjGen());
    // A widget on no page keeps page and order at kUnlisted and sorts after the placed widgets of
    // the same path.
    if (place != ix_.places.end()) {
      key.page = place->second.page;
      key.order = place->second.order;
    }
    pending_[it->second].widgets.emplace_back(std::move(key), widget);
  }

  // The node's indexes from /Fields down through /Kids; a node its parent
  // does not list, or a top the form does not list, comes after the rest.
  std::vector<long> Path(QPDFObjectHandle node) {
    // The path is built leaf-first and then reversed. With /Fields [A, B] and B's /Kids [K0, K1,
    // K2], K2 pushes 2 and then B pushes 1, which gives {1, 2}.
    std::vector<long> path;
    std::set<QPDFObjGen> seen;
    for (int depth = 0;; ++depth) {
      auto t = top_.find(node.getObjGen());
      if (t != top_.end()) {
        path.push_back(t->second);
        break;
      }
      auto parent = node.getKey("/Parent");
      // A node with no indirect /Parent that is not listed at the top, or a node met twice on the
      // climb, ends the path with kUnlisted.
      if (!parent.isDictionary() || !parent.isIndirect() ||
          !seen.insert(node.getObjGen()).second) {
        path.push_back(kUnlisted);
        break;
      }
      if (depth >= kMaxFieldDepth) {
        // tooDeep makes FieldTreeReadable report the tree as unreadable, though the index is still
        // kept.
        ix_.tooDeep = true;
        path.push_back(kUnlisted);
        break;
      }
      path.push_back(KidIndex(parent, node));
      node = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  long KidIndex(QPDFObjectHandle parent, QPDFObjectHandle kid) {
    // Each parent's /Kids is scanned only once; the kid-to-position map is cached in kids_. Direct
    // kids are counted but not recorded, and a kid its parent does not list gets kUnlisted.
    auto [it, fresh] = kids_.try_emplace(parent.getObjGen());
    if (fresh) {
      auto kids = parent.getKey("/Kids");
      long i = 0;
      if (kids.isArray())
        for (auto& k : kids.aitems()) {
          if (k.isIndirect()) it->second.emplace(k.getObjGen(), i);
          ++i;
        }
    }
    auto found = it->second.find(kid.getObjGen());
    return found == it->second.end() ? kUnlisted : found->second;
  }

  Document& d_;
  FieldIndex& ix_;
  const LoadClock* clock_;
  long ticks_ = 0;
  std::vector<QPDFObjectHandle> pageWidgets_;
  // Maps each indirect item of /Fields to its position there.
  std::unordered_map<QPDFObjGen, long, ObjGenHash> top_;
  std::unordered_map<QPDFObjGen, std::unordered_map<QPDFObjGen, long, ObjGenHash>, ObjGenHash> kids_;
  ObjGenSet seen_;
  std::unordered_map<QPDFObjGen, size_t, ObjGenHash> entryOf_;
  std::vector<Pending> pending_;
};

// For an array value, such as a multiple selection, only its first item is read; nested arrays are
// followed through their first items.
std::string TextOf(QPDFObjectHandle v) {
  if (v.isArray() && v.getArrayNItems() > 0) return TextOf(v.getArrayItem(0));
  return DecodedText(v);
}


bool AllDigits(const std::string& s) {
  // An empty string is not all digits.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Gives the distinct non-empty export values of a check box's widgets, in widget order.
std::vector<std::string> CheckStates(const FieldEntry& e) {
  std::vector<std::string> states;
  for (auto& w : e.widgets) {
    auto name = ExportValue(e.field, w);
    if (!name.empty() && std::find(states.begin(), states.end(), name) == states.end())
      states.push_back(name);
  }
  return states;
}

std::string RawText(QPDFObjectHandle v) {
  // A name loses its leading slash; any value that is neither a name nor a string reads as empty.
  if (v.isName()) return v.getName().substr(1);
  if (v.isString()) return v.getStringValue();
  return {};
}

}  // namespace

FieldIndex& Fields(Document& d) {
  // Built on first use without a clock and kept in d.fieldIndex. Every reader below goes through
  // here.
  if (!d.fieldIndex) {
    auto ix = std::make_shared<FieldIndex>();
    Builder(d, *ix, nullptr).Run();
    d.fieldIndex = std::move(ix);
  }
  return *d.fieldIndex;
}

bool FieldTreeReadable(Document& d, const LoadClock& clock) {
  try {
    auto ix = std::make_shared<FieldIndex>();
    // Replaces any earlier index, this time under the load's clock.
    Builder(d, *ix, &clock).Run();
    d.fieldIndex = std::move(ix);
    return !d.fieldIndex->tooDeep;
  } catch (const LoadRefused&) {
    // A refused load must reach the caller, so it passes through and is not taken as an unreadable
    // form.
    throw;
  } catch (...) {
    // A form qpdf cannot read leaves the fields unreadable, not the pages.
    d.fieldIndex.reset();
    // With the index reset, the next Fields call rebuilds it, this time without a clock.
    return true;
  }
}

int AddField(Document& d, QPDFObjectHandle field) {
  auto& ix = Fields(d);
  // The new field is its own only widget. It has no page until PlaceWidget gives it one.
  auto entry = std::make_shared<FieldEntry>();
  entry->field = field;
  entry->widgets.push_back(field);
  Builder::Number(ix, entry, Kind(field));
  // The field's number is the list's new size, since Number appends it last.
  return static_cast<int>(ix.fields.size());
}

void PlaceWidget(Document& d, QPDFObjectHandle widget, int page) {
  auto& ix = Fields(d);
  if (page < 1 || page > static_cast<int>(ix.widgetsOnPage.size())) return;
  // The widget takes the next order on that page, after every widget already counted there. Any
  // earlier place is replaced.
  ix.places[widget.getObjGen()] = WidgetPlace{page, ++ix.widgetsOnPage[page - 1], 0};
  ix.tabsValid = false;
}

int TabOrder(Document& d, QPDFObjectHandle widget) {
  auto& ix = Fields(d);
  if (!ix.tabsValid) {
    // Tabs are recomputed from every place only after a change has cleared tabsValid. Sorting by
    // page and then by order numbers each page's widgets from 1. With orders 2 and 5 on page 1 and
    // order 1 on page 2, the tabs are 1, 2 and 1.
    std::vector<std::tuple<int, int, WidgetPlace*>> all;
    for (auto& [og, place] : ix.places) all.emplace_back(place.page, place.order, &place);
    std::sort(all.begin(), all.end());
    int page = 0, tab = 0;
    for (auto& [p, o, place] : all) {
      if (p != page) page = p, tab = 0;
      place->tab = ++tab;
    }
    ix.tabsValid = true;
  }
  // A direct or unplaced widget has no tab and gets 0.
  if (!widget.isIndirect()) return 0;
  auto it = ix.places.find(widget.getObjGen());
  return it == ix.places.end() ? 0 : it->second.tab;
}

// A text string's bytes in any form producers write, as UTF-8.
static std::string Utf8Of(const std::string& bytes) {
  bool eightBit = false, utf8 = false, utf16 = false;
  QUtil::analyze_encoding(bytes, eightBit, utf8, utf16);
  // The order of tests matters. UTF-16 comes first, then a UTF-8 byte order mark, whose three
  // bytes are dropped. Plain 7-bit or valid UTF-8 text is kept as it is, and only the rest is read
  // as PDFDocEncoding.
  if (utf16) return QUtil::utf16_to_utf8(bytes);
  if (QUtil::is_explicit_utf8(bytes)) return bytes.substr(3);
  if (!eightBit || utf8) return bytes;
  return QUtil::pdf_doc_to_utf8(bytes);
}

std::string DecodedBytes(const std::string& bytes) { return FromHost(Utf8Of(bytes)); }

std::string StateText(const std::string& name) {
  std::string bytes = name;
  // Some producers write a state's text string, escapes and all, as the
  // name: /\376\377\000c\000a\000r\000d. qpdf reads the escapes as they
  // would be read in a string.
  if (name.find('\\') != std::string::npos) {
    // The name is wrapped as a literal string. Its bare parentheses are escaped so the wrapping
    // pair stays the only unescaped one, and the parser then applies the backslash escapes.
    std::string literal = "(";
    for (char c : name) {
      if (c == '(' || c == ')') literal += '\\';
      literal += c;
    }
    try {
      auto s = QPDFObjectHandle::parse(literal + ")");
      if (s.isString()) bytes = s.getStringValue();
    } catch (...) {
      // not a string's text after all: the name as it is
    }
  }
  return DecodedBytes(bytes);
}

std::string DecodedText(QPDFObjectHandle v) {
  // Names and strings are decoded along different routes, and any other object reads as empty.
  if (v.isName()) return StateText(RawText(v));
  if (!v.isString()) return {};
  return DecodedBytes(RawText(v));
}

std::string OptionText(QPDFObjectHandle item) {
  // An /Opt item may be an array pair; only its first element, the export value, is read.
  if (item.isArray() && item.getArrayNItems() > 0) return TextOf(item.getArrayItem(0));
  return TextOf(item);
}

// The partial names from the top of the tree down, each decoded by `decode`.
template <class Decode>
static std::string JoinedNames(QPDFObjectHandle field, Decode&& decode) {
  std::string title;
  std::set<QPDFObjGen> seen;
  auto node = field;
  // Climbs /Parent, prepending each /T with a dot: a field "b" under "a" gives "a.b". A node
  // without /T adds nothing, so no empty part appears. The climb stops at a non-dictionary, a node
  // met twice, the depth limit, or a node without /Parent.
  for (int depth = 0; node.isDictionary() && depth <= kMaxFieldDepth; ++depth) {
    if (node.isIndirect() && seen.count(node.getObjGen())) break;
    auto t = node.getKey("/T");
    if (t.isString()) title = title.empty() ? decode(t) : decode(t) + "." + title;
    if (!node.hasKey("/Parent")) break;
    // (remembered only when the climb goes on: a field at the top costs no node)
    if (node.isIndirect()) seen.insert(node.getObjGen());
    node = node.getKey("/Parent");
  }
  return title;
}

std::string FullName(QPDFObjectHandle field) {
  return JoinedNames(field, [](QPDFObjectHandle t) { return DecodedText(t); });
}

std::string UnicodeName(QPDFObjectHandle field) {
  return JoinedNames(field, [](QPDFObjectHandle t) { return Utf8Of(t.getStringValue()); });
}

std::vector<QPDFObjectHandle> Members(const FieldEntry& e) {
  // The first terminal comes first, followed by the merged ones in the order they were met.
  std::vector<QPDFObjectHandle> all{e.field};
  all.insert(all.end(), e.others.begin(), e.others.end());
  return all;
}

QPDFObjectHandle Value(const FieldEntry& e) {
  // A field that was never merged reads its own inherited /V, whatever it holds.
  auto first = Inherited(e.field, "/V");
  if (e.others.empty()) return first;
  // Of fields sharing a name, the first that holds a value other than off.
  for (auto& f : Members(e)) {
    auto v = Inherited(f, "/V");
    // An array value passes this test, since DecodedText reads an array as empty and not as "Off".
    // If no member qualifies, the first member's value is returned even when it is Off.
    if ((v.isName() || v.isString() || v.isArray()) && DecodedText(v) != "Off" &&
        !(v.isString() && v.getStringValue().empty()))
      return v;
  }
  return first;
}

bool NamesState(QPDFObjectHandle value, const std::string& state) {
  // An empty state matches nothing. Raw bytes are compared first, then both sides in decoded form,
  // so a name written with escapes still matches its plain text.
  if (state.empty() || (!value.isName() && !value.isString())) return false;
  auto raw = RawText(value);
  return raw == state || (value.isName() ? StateText(raw) : DecodedBytes(raw)) == StateText(state);
}

namespace {
const FieldEntry::States& StatesOf(FieldEntry& e) {
  // Built on first request and cached in e.states. byName, byText and byExport keep the first
  // widget of each key; allByName keeps every widget in a state.
  if (!e.states) {
    auto s = std::make_shared<FieldEntry::States>();
    for (size_t i = 0; i < e.widgets.size(); ++i) {
      auto on = OnState(e.widgets[i]);
      if (on.empty()) continue;
      s->byName.emplace(on, i);
      s->allByName[on].push_back(i);
      s->byText.emplace(StateText(on), i);
      s->byExport.emplace(ExportValue(e.field, e.widgets[i]), i);
    }
    e.states = std::move(s);
  }
  return *e.states;
}

long Find(const std::map<std::string, size_t>& m, const std::string& key) {
  auto it = m.find(key);
  // -1 stands for a key the map lacks.
  return it == m.end() ? -1 : static_cast<long>(it->second);
}
}  // namespace

// Returns an index into e.widgets. An exact on-state name is tried first, then the value's decoded
// text, or -1 when neither is found.
long ButtonNamed(FieldEntry& e, QPDFObjectHandle value) {
  if (!value.isName() && !value.isString()) return -1;
  const auto& s = StatesOf(e);
  auto raw = RawText(value);
  long i = Find(s.byName, raw);
  return i >= 0 ? i : Find(s.byText, value.isName() ? StateText(raw) : DecodedBytes(raw));
}

std::vector<size_t> ButtonsInState(FieldEntry& e, const std::string& state) {
  const auto& s = StatesOf(e);
  auto it = s.allByName.find(state);
  return it == s.allByName.end() ? std::vector<size_t>() : it->second;
}

// Decoded state text is tried before the export value, so a state whose own text matches wins over
// an /Opt entry.
long ButtonWithValue(FieldEntry& e, const std::string& text) {
  const auto& s = StatesOf(e);
  long i = Find(s.byText, text);
  return i >= 0 ? i : Find(s.byExport, text);
}

QPDFObjectHandle PageOfWidget(Document& d, QPDFObjectHandle widget, int* number) {
  *number = 0;
  auto& ix = Fields(d);
  // *number is already 0, so callers see 0 on every path that fails.
  if (!widget.isIndirect()) return QPDFObjectHandle::newNull();
  auto it = ix.places.find(widget.getObjGen());
  if (it == ix.places.end()) return QPDFObjectHandle::newNull();
  *number = it->second.page;
  return d.pages[it->second.page - 1];
}

std::vector<QPDFObjectHandle> DistinctWidgets(const FieldEntry& e) {
  // Only a shared entry repeats widgets, one copy per further page. The first copy of each is
  // kept, in order.
  if (!e.shared) return e.widgets;
  std::vector<QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen;
  for (auto& w : e.widgets)
    if (seen.insert(w.getObjGen()).second) out.push_back(w);
  return out;
}

std::vector<int> PagesOfWidget(Document& d, QPDFObjectHandle widget) {
  int first = 0;
  PageOfWidget(d, widget, &first);
  if (!first) return {};
  // The first page comes first, followed by the further pages in the order the page scan met them.
  std::vector<int> pages{first};
  auto& ix = Fields(d);
  auto more = ix.alsoOn.find(widget.getObjGen());
  if (more != ix.alsoOn.end()) pages.insert(pages.end(), more->second.begin(), more->second.end());
  return pages;
}

void MarkStale(Document& d, QPDFObjectHandle field, bool look) {
  // A field is recorded even when `look` is false; only a change of look adds it to restyled as
  // well.
  d.staleAppearance.insert(field.getObjGen());
  if (look) d.restyled.insert(field.getObjGen());
  d.Changed();
}

void ForgetField(Document& d, int number) {
  // The document counts as changed even when the number turns out to be out of range.
  d.Changed();
  auto& ix = Fields(d);
  if (number < 1 || number > static_cast<int>(ix.fields.size())) return;
  auto entry = ix.fields[number - 1];
  // Temps are not erased, so negative numbers keep their meaning. The removed flag makes Resolve
  // refuse the temps of this entry. Every later field's number drops by one.
  entry->removed = true;
  ix.fields.erase(ix.fields.begin() + (number - 1));
  for (auto& w : entry->widgets)
    if (w.isIndirect()) {
      ix.places.erase(w.getObjGen());
      ix.alsoOn.erase(w.getObjGen());
    }
  ix.tabsValid = false;
}

bool Resolve(Document& d, int number, FieldRef& out) {
  auto& ix = Fields(d);
  // 1 through fields.size() are fields, and -1 through -temps.size() are temps: -3 reads temps[2].
  if (number >= 1 && number <= static_cast<int>(ix.fields.size())) {
    out.entry = ix.fields[number - 1];
    out.kid = false;
  } else if (number < 0 && -static_cast<long>(number) <= static_cast<long>(ix.temps.size())) {
    const auto& t = ix.temps[-static_cast<long>(number) - 1];
    if (t.entry->removed) return false;
    out.entry = t.entry;
    out.widget = t.widget;
    out.kid = true;
    // A temp's page of 0 stands for the widget's own first page.
    out.page = t.page;
  } else {
    return false;
  }
  out.field = out.entry->field;
  if (!out.kid)
    out.widget = out.entry->widgets.empty() ? QPDFObjectHandle::newNull() : out.entry->widgets.front();
  return true;
}

int Flags(QPDFObjectHandle field) {
  // /Ff may come from an ancestor; a missing or non-integer flag reads as 0.
  auto ff = Inherited(field, "/Ff");
  return ff.isInteger() ? static_cast<int>(ff.getIntValue()) : 0;
}

int Quadding(Document& d, QPDFObjectHandle field) {
  auto q = Inherited(field, "/Q");
  auto af = AcroForm(d, false);
  // The field's own or inherited /Q is used first, then the form's. Anything outside 0 to 2 reads
  // as 0.
  if (!q.isInteger()) q = KeyOf(af, "/Q");
  int v = q.isInteger() ? static_cast<int>(q.getIntValue()) : 0;
  return v >= 0 && v <= 2 ? v : 0;
}

int Kind(QPDFObjectHandle field) {
  auto ft = Inherited(field, "/FT");
  if (ft.isNameAndEquals("/Tx")) return 1;
  if (ft.isNameAndEquals("/Ch")) return 5;
  if (ft.isNameAndEquals("/Btn")) {
    const int flags = Flags(field);
    // The push-button flag is tested before the radio flag, so a /Btn with both set is kind 2.
    if (flags & ff_btn_pushbutton) return 2;
    if (flags & ff_btn_radio) return 4;
    return 3;
  }
  return 0;
}

std::string OnState(QPDFObjectHandle widget) {
  auto ap = widget.getKey("/AP");
  if (ap.isDictionary()) {
    // getKeys returns a sorted set, so the first key other than /Off in sort order wins. With /N
    // holding /Off and /Yes, the result is "Yes". /D is used only when /N names no on state, and
    // /AS only after both.
    for (const char* which : {"/N", "/D"}) {
      auto states = ap.getKey(which);
      if (!states.isDictionary()) continue;
      for (auto& key : states.getKeys())
        if (key != "/Off") return key.substr(1);
    }
  }
  auto as = widget.getKey("/AS");
  if (as.isName() && as.getName() != "/Off") return as.getName().substr(1);
  return {};
}

std::string ExportValue(QPDFObjectHandle field, QPDFObjectHandle widget) {
  auto on = OnState(widget);
  if (on.empty()) return {};
  auto opt = Inherited(field, "/Opt");
  // Fewer than six digits keeps stoi within range, and digits cannot be negative. With the on
  // state "1" and /Opt [(A) (B)], the result is the option text of B. An index past the end falls
  // back to the state's text.
  if (opt.isArray() && AllDigits(on) && on.size() < 6) {
    int index = std::stoi(on);
    if (index < opt.getArrayNItems()) return OptionText(opt.getArrayItem(index));
  }
  return StateText(on);
}

QPDFObjectHandle AcroForm(Document& d, bool create) {
  auto root = d.qpdf->getRoot();
  auto af = root.getKey("/AcroForm");
  // Without `create`, whatever /AcroForm holds is returned, null included.
  if (!create) return af;
  if (!af.isDictionary()) {
    af = d.qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/AcroForm", af);
  }
  if (!af.getKey("/Fields").isArray()) af.replaceKey("/Fields", QPDFObjectHandle::newArray());
  auto fonts = SubDictionary(SubDictionary(af, "/DR"), "/Font");
  auto addFont = [&](const char* name, const char* base, bool winAnsi) {
    // An existing font resource of that name is left as it stands.
    if (fonts.hasKey(name)) return;
    auto font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    if (winAnsi) font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    fonts.replaceKey(name, d.qpdf->makeIndirectObject(font));
  };
  addFont("/Helv", "/Helvetica", true);
  addFont("/ZaDb", "/ZapfDingbats", false);
  // A default /DA is written only when the form has none.
  if (!af.hasKey("/DA")) af.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
  return af;
}

DefaultAppearance ParseDA(const std::string& da) {
  DefaultAppearance out;
  std::vector<std::string> operands;
  // The words of the text, between white space.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // The text is split into words at white space. Number and name words gather as operands, and a
  // word starting with a letter or a quote is an operator that clears them. "/Helv 12 Tf 0 0 1 rg"
  // gives font /Helv, size 12 and colour "0 0 1 rg".
  for (size_t at = 0, end = 0; at < da.size(); at = end) {
    while (at < da.size() && space(da[at])) ++at;
    if (at == da.size()) break;
    for (end = at; end < da.size() && !space(da[end]);) ++end;
    const std::string t = da.substr(at, end - at);
    if (t == "Tf" && operands.size() >= 2) {
      out.font = operands[operands.size() - 2];
      out.size = std::atof(operands.back().c_str());
    } else if ((t == "g" && operands.size() >= 1) || (t == "rg" && operands.size() >= 3) ||
               (t == "k" && operands.size() >= 4)) {
      // A later colour operator replaces an earlier one, and a later Tf likewise replaces an
      // earlier font and size.
      size_t n = t == "g" ? 1 : t == "rg" ? 3 : 4;
      out.colour.clear();
      for (size_t i = operands.size() - n; i < operands.size(); ++i) out.colour += operands[i] + " ";
      out.colour += t;
    }
    if (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '\'' || t[0] == '"')
      operands.clear();
    else
      operands.push_back(t);
  }
  // A missing font, or one that is not a name, becomes /Helv.
  if (out.font.empty() || out.font[0] != '/') out.font = "/Helv";
  return out;
}

std::string FieldDA(Document& d, QPDFObjectHandle field) {
  // The field's inherited /DA is used first, then the form's. With neither, the result is empty.
  auto da = Inherited(field, "/DA");
  if (da.isString()) return da.getStringValue();
  auto af = AcroForm(d, false);
  if (af.isDictionary() && af.getKey("/DA").isString()) return af.getKey("/DA").getStringValue();
  return {};
}

}  // namespace velmora::pdf::detail

using namespace velmora::pdf::detail;

int iSEDFormFieldCount() {
  Selected d;
  // With nothing selected, there are no fields to count.
  if (!d) return 0;
  return Guard(0, [&] {
    return static_cast<int>(Fields(*d).fields.size());
  });
}

int iSEDGetFormFieldType(int field) {
  return WithField(field, 0, [](Document&, FieldRef& r) { return Kind(r.field); });
}

std::string iSEDGetFormFieldTitle(int field) {
  return WithField(field, std::string(), [](Document&, FieldRef& r) { return FullName(r.field); });
}

int iSEDGetFormFieldPage(int field) {
  return WithField(field, 0, [](Document& d, FieldRef& r) {
    // A temp carries its own page. Otherwise the page is where the widget was first placed, or 0
    // when it has none.
    if (r.page) return r.page;
    int page = 0;
    PageOfWidget(d, r.widget, &page);
    return page;
  });
}

int iSEDGetFormFieldTabOrder(int field) {
  return WithField(field, 0, [](Document& d, FieldRef& r) {
    return TabOrder(d, r.widget);
  });
}

int iSEDGetFormFieldMaxLen(int field) {
  return WithField(field, 0, [](Document&, FieldRef& r) {
    auto v = Inherited(r.field, "/MaxLen");
    // A missing, zero or negative /MaxLen reads as 0.
    return v.isInteger() && v.getIntValue() > 0 ? static_cast<int>(v.getIntValue()) : 0;
  });
}

std::string iSEDGetFormFieldFontName(int field) {
  return WithField(field, std::string(), [](Document& d, FieldRef& r) -> std::string {
    auto da = FieldDA(d, r.field);
    if (da.empty()) return {};
    auto name = ParseDA(da).font;
    auto af = AcroForm(d, false);
    auto font = af.isDictionary() ? KeyOf(KeyOf(af.getKey("/DR"), "/Font"), name)
                                  : QPDFObjectHandle::newNull();
    // If the font is not in the form's /DR, the resource name without its slash is returned.
    std::string base = name.substr(1);
    if (font.isDictionary() && font.getKey("/BaseFont").isName()) {
      base = font.getKey("/BaseFont").getName().substr(1);
      // A subset font's name carries a six-letter tag: "ABCDEF+Arial".
      if (base.size() > 7 && base[6] == '+') base = base.substr(7);
    }
    return FromHost(base);
  });
}

int iSEDGetFormFieldAlignment(int field) {
  return WithField(field, 0, [](Document& d, FieldRef& r) { return Quadding(d, r.field); });
}

std::string iSEDGetFormFieldValue(int field) {
  return WithField(field, std::string(), [](Document&, FieldRef& r) -> std::string {
    auto v = Value(*r.entry);
    int kind = Kind(r.field);
    // Check boxes (kind 3) and radio groups (kind 4) report the export value of the button the
    // value names.
    if ((kind == 3 || kind == 4) && (v.isName() || v.isString())) {
      // an empty value is no value: it names no state, not even Off
      const std::string text = DecodedText(v);
      if (text.empty()) return std::string();
      if (text == "Off") return "Off";
      long i = ButtonNamed(*r.entry, v);
      // i indexes r.entry->widgets, the same list ButtonNamed searched.
      if (i >= 0) return ExportValue(r.field, r.entry->widgets[i]);
      // A radio group's value that names none of its buttons selects none.
      if (kind == 4) return "Off";
      // A check box keeps an unmatched value's text as it is.
      return text;
    }
    // Text and choice values, and arrays, read as their first text.
    return TextOf(v);
  });
}

std::string iSEDGetFormFieldDescription(int field) {
  return WithField(field, std::string(), [](Document&, FieldRef& r) {
    return TextOf(r.field.getKey("/TU"));
  });
}

int iSEDGetFormFieldVisible(int field) {
  return WithField(field, 0, [](Document&, FieldRef& r) {
    // The widget's own /F is used, or the field's when the widget is not a dictionary. Either the
    // hidden or the no-view bit makes the field invisible.
    auto annot = r.widget.isDictionary() ? r.widget : r.field;
    auto f = annot.getKey("/F");
    int flags = f.isInteger() ? static_cast<int>(f.getIntValue()) : 0;
    return flags & (an_hidden | an_no_view) ? 0 : 1;
  });
}

int iSEDGetFormFieldSubCount(int field) {
  return WithField(field, 0, [](Document&, FieldRef& r) -> int {
    // A temp stands for a single button and has no sub-items.
    if (r.kid) return 0;
    switch (Kind(r.field)) {
      // This counts a radio group's widgets as Number left them, with one copy for each further
      // page that shows a button.
      case 4: return static_cast<int>(r.entry->widgets.size());
      case 3: return static_cast<int>(CheckStates(*r.entry).size());
      case 5: {
        auto opt = Inherited(r.field, "/Opt");
        return opt.isArray() ? opt.getArrayNItems() : 0;
      }
      default: return 0;
    }
  });
}

std::string iSEDGetFormFieldSubName(int field, int kid) {
  return WithField(field, std::string(), [&](Document&, FieldRef& r) -> std::string {
    // kid is 1-based; a temp, or a kid below 1, has no sub-name.
    if (r.kid || kid < 1) return {};
    switch (Kind(r.field)) {
      case 4: {
        const auto& ws = r.entry->widgets;
        if (kid > static_cast<int>(ws.size())) return {};
        auto name = ExportValue(r.field, ws[kid - 1]);
        // A button with no on state is named "Off".
        return name.empty() ? "Off" : name;
      }
      case 3: {
        auto states = CheckStates(*r.entry);
        return kid <= static_cast<int>(states.size()) ? states[kid - 1] : std::string();
      }
      case 5: {
        auto opt = Inherited(r.field, "/Opt");
        if (!opt.isArray() || kid > opt.getArrayNItems()) return {};
        return OptionText(opt.getArrayItem(kid - 1));
      }
      default: return {};
    }
  });
}

int iSEDGetFormFieldSubTempIndex(int field, int kid) {
  return WithField(field, 0, [&](Document& d, FieldRef& r) -> int {
    // Radio kid k is temp firstTemp + k - 1, because Number pushed one temp per widget in order.
    // An ordinal past the end of temps was never pushed and gives 0.
    if (r.kid || Kind(r.field) != 4 || kid < 1 || r.entry->firstTemp < 1) return 0;
    if (kid > static_cast<int>(r.entry->widgets.size())) return 0;
    long ordinal = static_cast<long>(r.entry->firstTemp) + kid - 1;
    if (ordinal > static_cast<long>(Fields(d).temps.size())) return 0;
    return -static_cast<int>(ordinal);
  });
}

int iSEDGetFormFieldOtherPageCount(int field) {
  // Only a whole field counts the further pages its widgets are shown on.
  return WithField(field, 0, [](Document&, FieldRef& r) { return r.kid ? 0 : r.entry->otherPages; });
}

int iSEDGetFormFieldOtherPageIndex(int field, int k) {
  return WithField(field, 0, [&](Document& d, FieldRef& r) -> int {
    // The k-th further page is the k-th temp pushed for this entry from firstOtherPage on,
    // returned as a negative number for Resolve.
    if (r.kid || k < 1 || k > r.entry->otherPages || r.entry->firstOtherPage < 1) return 0;
    const long ordinal = static_cast<long>(r.entry->firstOtherPage) + k - 1;
    if (ordinal > static_cast<long>(Fields(d).temps.size())) return 0;
    return -static_cast<int>(ordinal);
  });
}

double iSEDGetFormFieldBound(int field, int edge) {
  return WithField(field, 0.0, [&](Document& d, FieldRef& r) -> double {
    double own[4], rect[4];
    if (!ReadRect(r.widget.getKey("/Rect"), own)) return 0.0;
    int number = 0;
    // A temp uses its own page. Otherwise the widget's first page is used, or a null page when it
    // has none.
    ToShown(r.page ? d.pages[r.page - 1] : PageOfWidget(d, r.widget, &number), own, rect);
    switch (edge) {
      // Edges 0 and 1 give the left and top of the shown rect, 2 its width and 3 its height.
      case 0: return rect[0];
      case 1: return rect[3];
      case 2: return rect[2] - rect[0];
      case 3: return rect[3] - rect[1];
      default: return 0.0;
    }
  });
}

int iSEDGetFormFieldTextFlags(int field, int flag) {
  // Flags run from 1 to 5 and pick a bit from kTextFlagBits; any other flag reads as 0 without
  // resolving the field.
  if (flag < 1 || flag > 5) return 0;
  return WithField(field, 0, [&](Document&, FieldRef& r) {
    return Flags(r.field) & kTextFlagBits[flag] ? 1 : 0;
  });
}
