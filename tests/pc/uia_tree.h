/// UI Automation over a tree in memory, which writes down what is done to it.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "tavrel/platform/native/ui_automation.h"

namespace tavrel::test {

struct UiaNode {
  std::string type;
  std::string name;
  std::string id;
  std::optional<std::string> value;  ///< Absent without the value pattern.
  bool enabled = true;
  std::set<std::string> patterns;  ///< Of invoke, toggle, expand and select.
  std::set<std::string> broken;    ///< The calls that throw, such as "click" or "keys {ENTER}".
  std::vector<UiaNode> children;
};

class UiaTree final : public native::UiaClient {
 public:
  std::vector<UiaNode> windows;  ///< A window's handle is its place here, from 1.
  std::int32_t foreground = 1;
  std::string type_suffix;
  std::vector<std::string> actions;

  std::vector<native::UiaHandle> visible_windows() override { return _handles(windows); }
  std::int32_t foreground_handle() override { return foreground; }
  native::UiaHandle window_with_handle(std::int32_t handle) override {
    return visible_windows().at(static_cast<std::size_t>(handle) - 1);
  }
  native::UiaHandle window_named(const std::string& name) override {
    for (const native::UiaHandle& window : visible_windows()) {
      if (window->name() == name) return window;
    }
    return nullptr;
  }
  void send_keys(const std::string& keys, Seconds /*interval*/) override {
    actions.push_back("send " + keys);
  }

 private:
  class Element final : public native::UiaElement {
   public:
    Element(UiaTree& tree, UiaNode& node) : _tree(&tree), _node(&node) {}

    std::vector<native::UiaHandle> children() override {
      return _tree->_handles(_read("children").children);
    }
    std::string type_name() override { return _read("type").type + _tree->type_suffix; }
    std::string name() override { return _read("name").name; }
    std::string automation_id() override { return _read("id").id; }
    bool enabled() override { return _read("enabled").enabled; }
    std::optional<std::string> value() override { return _read("value").value; }
    native::UiaRect rectangle() override {
      _read("rectangle");
      return {.left = -9, .top = 20, .right = 0, .bottom = 41};
    }

    bool set_value(const std::string& text) override {
      if (!_read("set_value").value) return false;
      _node->value = text;
      return true;
    }
    bool invoke() override { return _use("invoke"); }
    bool toggle() override { return _use("toggle"); }
    bool expand() override { return _use("expand"); }
    bool select() override { return _use("select"); }
    void click() override { _do("click"); }
    void double_click() override { _do("double_click"); }
    void set_focus() override { _do("set_focus"); }
    void select_item(const std::string& item) override { _do("select_item " + item); }
    void type_keys(const std::string& keys, native::RaiseWindow /*raise*/) override {
      _do("keys " + keys);
    }

   private:
    UiaNode& _read(const std::string& call) {
      EXPECT_NE(std::this_thread::get_id(), _tree->_loop_thread) << call << " blocks the loop";
      if (_node->broken.contains(call)) throw std::runtime_error(call + " failed");
      return *_node;
    }
    void _do(const std::string& call) { _tree->actions.push_back(_read(call).name + ": " + call); }
    bool _use(const std::string& pattern) {
      const bool offered = _node->patterns.contains(pattern);
      if (offered) _do(pattern);
      return offered;
    }

    UiaTree* _tree;
    UiaNode* _node;
  };

  std::vector<native::UiaHandle> _handles(std::vector<UiaNode>& nodes) {
    std::vector<native::UiaHandle> handles;
    handles.reserve(nodes.size());
    for (UiaNode& node : nodes) handles.push_back(std::make_shared<Element>(*this, node));
    return handles;
  }

  std::thread::id _loop_thread = std::this_thread::get_id();
};

}  // namespace tavrel::test
