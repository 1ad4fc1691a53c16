/// A throw-away home, so that no test or benchmark touches the user's files, keys or display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/paths.h"

namespace tavrel::test {

/// While it lives, `$HOME` and the working directory are one new, empty directory, `$TMPDIR` is
/// another, Debian's own programs come first on the search path, and there is no display, session
/// bus or provider key. Afterwards the whole environment is as before. Every test runs in one.
class ScratchHome {
 public:
  ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  ~ScratchHome();

 private:
  fs::path _root;
  fs::path _directory_before;
  std::vector<std::string> _environment_before;
};

/// Writes a file, making its directories, and returns its absolute path.
fs::path put_file(const fs::path& path, std::string_view content);

/// Like `put_file`, for an executable shell script with the given body.
fs::path put_script(const fs::path& path, std::string_view body);

}  // namespace tavrel::test
