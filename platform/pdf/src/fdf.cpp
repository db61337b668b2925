// FDF files read with qpdf's object parser: field names and values decoded.
#include "velmora/pdf/fdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>

#include "fields.h"

namespace velmora::pdf {

namespace {

using detail::DecodedBytes;

// Thrown when the field tree is not the shape FDF gives it.
struct BadTree {};

// A value's text: strings and names decoded, numbers as written.
bool ValueText(QPDFObjectHandle v, std::string& out) {
  if (v.isString()) {
    out = DecodedBytes(v.getStringValue());
  } else if (v.isName()) {
    out = detail::StateText(v.getName().substr(1));
  } else if (v.isInteger()) {
    out = std::to_string(v.getIntValue());
  } else if (v.isReal()) {
    out = v.getRealValue();
  } else {
    return false;
  }
  return true;
}

// The walk of the field tree. Each indirect dictionary and array is met
// once: a tree whose nodes share kids (two dictionaries naming one array of
// kids, level after level) would otherwise be walked once for every path
// down to it, 2^60 nodes for 60 levels of a file of a few kilobytes. The
// depth is bounded, and so is the work: nodes and kids together, so many
// for each object the file holds.
class Walk {
 public:
  explicit Walk(QPDF& q) : budget_(kWorkFloor + kWorkPerObject * static_cast<long long>(q.getXRefTable().size())) {}

  void List(QPDFObjectHandle list, std::vector<FdfField>& out) {
    if (!Once(list)) throw BadTree{};
    Spend(list.getArrayNItems());
    for (auto& item : list.aitems()) Node(item, "", 1, out);
  }

 private:
  static constexpr long long kWorkPerObject = 64;
  static constexpr long long kWorkFloor = 100000;

  // A direct object sits in one place of the file, so only indirect ones
  // can be met twice.
  bool Once(QPDFObjectHandle o) { return !o.isIndirect() || seen_.insert(o.getObjGen()).second; }

  void Spend(long long units) {
    work_ += units;
    if (work_ > budget_) throw BadTree{};
  }

  void Node(QPDFObjectHandle node, const std::string& parent, int depth, std::vector<FdfField>& out) {
    if (!node.isDictionary() || depth > detail::kMaxFieldDepth || !Once(node)) throw BadTree{};
    Spend(1);
    std::string name = parent;
    QPDFObjectHandle t = node.getKey("/T");
    if (t.isString()) {
      const std::string partial = DecodedBytes(t.getStringValue());
      name = parent.empty() ? partial : parent + "." + partial;
    }
    QPDFObjectHandle v = node.getKey("/V");
    FdfField field;
    field.name = name;
    std::string text;
    if (v.isArray()) {
      Spend(v.getArrayNItems());
      for (int i = 0; i < v.getArrayNItems(); ++i)
        if (ValueText(v.getArrayItem(i), text)) field.values.push_back(text);
      out.push_back(std::move(field));
    } else if (ValueText(v, text)) {
      field.values.push_back(text);
      out.push_back(std::move(field));
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      if (!Once(kids)) throw BadTree{};
      Spend(kids.getArrayNItems());
      for (auto& kid : kids.aitems()) Node(kid, name, depth + 1, out);
    } else if (!kids.isNull()) {
      throw BadTree{};
    }
  }

  std::set<QPDFObjGen> seen_;
  long long budget_, work_ = 0;
};

}  // namespace

FdfResult ReadFdfFields(const std::string& bytes, std::vector<FdfField>& fields) {
  fields.clear();
  // Writers put the header first; a few bytes of junk before it are allowed,
  // as readers allow them before a PDF header.
  if (bytes.substr(0, 1024).find("%FDF-") == std::string::npos) return FdfResult::NotFdf;
  std::vector<FdfField> found;
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("FDF file", bytes.data(), bytes.size());
    // The repairs of the file's structure: FDF files seldom carry a
    // cross-reference table, so qpdf rebuilds one and says so. From here
    // on a warning means an object that could not be read.
    q.getWarnings();
    QPDFObjectHandle root = q.getTrailer().getKey("/Root");
    if (!root.isDictionary()) return FdfResult::Damaged;
    QPDFObjectHandle fdf = root.getKey("/FDF");
    if (!fdf.isDictionary()) return q.anyWarnings() ? FdfResult::Damaged : FdfResult::NotFdf;
    QPDFObjectHandle list = fdf.getKey("/Fields");
    if (list.isArray()) {
      Walk(q).List(list, found);
    } else if (!list.isNull()) {
      return FdfResult::Damaged;
    }
    if (q.anyWarnings()) return FdfResult::Damaged;
  } catch (...) {
    return FdfResult::Damaged;
  }
  fields = std::move(found);
  return FdfResult::Ok;
}

}  // namespace velmora::pdf
