/// The error kinds that callers tell apart. Everything else is a plain `std::exception`.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrel {

/// Keeps the whole text of an error, which `what()` would end at its first NUL character. Copies
/// share it, so that copying an error cannot throw.
class WholeText {
 public:
  explicit WholeText(const std::string& text) : _text(std::make_shared<const std::string>(text)) {}
  WholeText(const WholeText&) noexcept = default;
  WholeText& operator=(const WholeText&) noexcept = default;
  virtual ~WholeText() = default;

  [[nodiscard]] const std::string& text() const noexcept { return *_text; }

 private:
  std::shared_ptr<const std::string> _text;
};

/// The standard error `Standard`, with its text kept whole.
template <typename Standard>
class WithWholeText : public Standard, public WholeText {
 public:
  explicit WithWholeText(const std::string& text) : Standard(text), WholeText(text) {}
};

/// The text of `error`: whole for the errors that keep it, else what `what()` gives.
inline std::string error_text(const std::exception& error) {
  if (const auto* whole = dynamic_cast<const WholeText*>(&error)) return whole->text();
  return error.what();
}

/// A value of the wrong kind, such as a number where a text belongs.
class TypeError : public WithWholeText<std::invalid_argument> {
 public:
  using WithWholeText::WithWholeText;
};

/// A value of the right kind that is malformed or out of range.
class ValueError : public WithWholeText<std::invalid_argument> {
 public:
  using WithWholeText::WithWholeText;
};

/// A wait that ran out of time.
class TimeoutError : public WithWholeText<std::runtime_error> {
 public:
  explicit TimeoutError(const std::string& message = "Timed out") : WithWholeText(message) {}
};

}  // namespace tavrel
