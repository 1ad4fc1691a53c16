/// The way back from a task to the object that owns it, which may be destroyed while the task
/// still waits.
#pragma once

#include <memory>

#include "tavrel/base/async/async.h"

namespace tavrel {

template <typename Owner>
class Lifeline;

/// What a task holds in place of a pointer to its owner. Copies are cheap and see the same owner.
///
/// Once the owner's `Lifeline` is gone, the link is cut: it tests false, and reaching through it
/// throws `Cancelled` instead of touching freed memory. A task tests it after each wait where it
/// would rather stop quietly.
template <typename Owner>
class OwnerLink {
 public:
  /// Whether the owner still lives.
  explicit operator bool() const { return *_owner != nullptr; }

  /// Throws `Cancelled` once the owner is gone.
  Owner* operator->() const { return &**this; }
  Owner& operator*() const {
    if (*_owner == nullptr) throw Cancelled{};
    return **_owner;
  }

 private:
  friend class Lifeline<Owner>;
  explicit OwnerLink(std::shared_ptr<Owner* const> owner) : _owner(std::move(owner)) {}

  std::shared_ptr<Owner* const> _owner;
};

/// Held by an owner whose tasks may unwind after it has gone: destroying it cuts every link.
///
/// Neither copied nor moved, since the links point at the owner where it stands.
template <typename Owner>
class Lifeline {
 public:
  explicit Lifeline(Owner& owner) : _owner(std::make_shared<Owner*>(&owner)) {}
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;
  ~Lifeline() { *_owner = nullptr; }

  [[nodiscard]] OwnerLink<Owner> link() const { return OwnerLink<Owner>(_owner); }

 private:
  std::shared_ptr<Owner*> _owner;
};

}  // namespace tavrel
