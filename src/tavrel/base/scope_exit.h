/// Runs a function when a scope is left, however it is left.
#pragma once

#include <utility>

namespace tavrel {

/// The function must not throw.
template <typename Function>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Function function) : _function(std::move(function)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (_armed) _function();
  }

  /// The function will not be run after all.
  void dismiss() { _armed = false; }

 private:
  Function _function;
  bool _armed = true;
};

}  // namespace tavrel
