/*
 * Builds the parameters for evaluating a script and turns the driver's tagged answer into plain
 * JSON. Decoding recurses: containers with an id are expanded, references are looked up among the
 * containers finished so far, and the rest is read as a scalar.
 */
#include "tavrel/platform/browser/script_value.h"

#include <cstddef>
#include <limits>
#include <map>

#include "tavrel/platform/browser/errors.h"

namespace tavrel::browser {
namespace {

Json special_value(const Json& name) {
  using Limits = std::numeric_limits<double>;
  if (name == "NaN") return Limits::quiet_NaN();
  if (name == "Infinity") return Limits::infinity();
  if (name == "-Infinity") return -Limits::infinity();
  // A floating-point zero, since an integer would lose the sign.
  if (name == "-0") return -0.0;
  // Null, undefined and unrecognised names all end here.
  return nullptr;
}

Json scalar(const Json& tagged) {
  // A number, a flag, a text, and the texts of a date, a URL and a big integer.
  for (const char* tag : {"n", "b", "s", "d", "u", "bi"}) {
    if (tagged.contains(tag)) return tagged[tag];
  }
  if (const Json& error = member(tagged, "e"); error.is_object()) {
    return value_text(error.at("n")) + ": " + value_text(error.at("m"));
  }
  if (const Json& pattern = member(tagged, "r"); pattern.is_object()) {
    return "/" + value_text(pattern.at("p")) + "/" + value_text(pattern.at("f"));
  }
  return special_value(member(tagged, "v"));
}

class Decoder {
 public:
  Json decode(const Json& tagged, std::size_t depth) {
    // Depth counts on through references, because expanding them can nest the result deeper than
    // the tagged input is.
    if (depth > MAX_JSON_DEPTH / 2) throw BrowserError("The script's value is nested too deeply");
    if (tagged.contains("ref")) {
      const auto earlier = _finished.find(tagged["ref"]);
      // Expands the container again, giving each occurrence its own copy. An id that is missing
      // here belongs to a container still being expanded, or to none, and becomes null.
      return earlier == _finished.end() ? Json() : _expand(*earlier->second, depth);
    }
    return tagged.contains("id") ? _expand(tagged, depth) : scalar(tagged);
  }

 private:
  Json _expand(const Json& tagged, std::size_t depth) {
    const int id = tagged["id"];
    // While its items are decoded the id must be unknown, or a cycle would recurse until the depth
    // limit. An object 1 whose entry `self` is `{"ref": 1}` thus becomes `{"self": null}`, also
    // when it is expanded again through a later reference.
    _finished.erase(id);
    Json value = tagged.contains("a") ? Json::array() : Json::object();
    for (const Json& item : member(tagged, "a")) value.push_back(decode(item, depth + 1));
    for (const Json& entry : member(tagged, "o")) {
      value[entry.at("k").get<std::string>()] = decode(entry.at("v"), depth + 1);
    }
    // Points into the caller's JSON, which must stay unchanged until decoding ends.
    _finished[id] = &tagged;
    return value;
  }

  /// An array or object is sent once, and by its id wherever else it occurs.
  std::map<int, const Json*> _finished;
};

}  // namespace

Json script_params(std::string script) {
  return {{"expression", std::move(script)},
          {"arg", {{"value", {{"v", "undefined"}}}, {"handles", Json::array()}}}};
}

Json decode_script_value(const Json& tagged) { return Decoder().decode(tagged, 0); }

}  // namespace tavrel::browser
