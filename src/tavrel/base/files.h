/// Reading and replacing whole files without ever losing one. Failures are `std::system_error`s
/// that name the path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/paths.h"

namespace tavrel {

/// `open`, with the descriptor closed on exec.
Descriptor open_file(const fs::path& path, int flags, mode_t mode = 0666);

std::string read_bytes(const fs::path& path);

/// For reading many files in turn: the bytes are the start of `buffer`, which only ever grows.
std::string_view read_bytes(const fs::path& path, std::string& buffer);

/// The file as UTF-8 text whose lines end in line feeds. Throws `ValueError` for other bytes.
std::string read_text(const fs::path& path);

enum class FileAccess : std::uint8_t {
  USUAL,      ///< An existing file keeps its permissions; a new one gets what the umask allows.
  OWNER_ONLY  ///< For secrets: nobody else can read the new content at any moment.
};

/// Makes `content` the whole content of the file. A failure or a kill leaves the old content.
///
/// The directory must exist. Symbolic links are followed, the owner is kept, and a read-only file
/// is refused. Where a rename cannot serve (a device, a file with several names or an owner we
/// cannot give it, a directory that cannot be written) the file is written in place, after the
/// space has been reserved.
void replace_file(const fs::path& path, std::string_view content,
                  FileAccess access = FileAccess::USUAL);

/// Copies a damaged file to a new name beside it, "<its name>.damaged-<suffix>", and returns that
/// name. Call it before the file would be overwritten.
fs::path set_aside(const fs::path& path);

/// Makes a new directory for the user alone in the system's temporary directory.
fs::path make_temp_dir(std::string_view prefix);

/// A new file for the user alone in the system's temporary directory, removed on destruction.
class TempFile {
 public:
  explicit TempFile(std::string_view suffix, std::string_view content = {});
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  [[nodiscard]] const fs::path& path() const { return _path; }

 private:
  fs::path _path;
};

}  // namespace tavrel
