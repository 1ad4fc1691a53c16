/// Reads the words in a picture of the screen, with Tesseract's English model.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "tavrel/platform/desktop/image.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tavrel::desktop {

/// Cuts the picture into bands and reads them side by side, one engine per thread; bands without
/// ink are skipped. Its operations block for long. It may move between threads, but serves one
/// at a time.
class TextRecognizer {
 public:
  /// Told the words of each band as soon as it and every band above it are read; true stops the
  /// reading there.
  using Enough = std::function<bool(const std::vector<TextMatch>& band)>;

  /// Loads the model into one engine for each processor that this process may use, eight at
  /// most. Throws `std::runtime_error` when the model is not installed.
  TextRecognizer();
  ~TextRecognizer();

  /// The words from the top down, each found once, with their boxes in the picture's pixels.
  /// Setting `stop` ends the reading promptly, with some of the words.
  std::vector<TextMatch> read(const Image& picture, const std::atomic<bool>& stop,
                              const Enough& enough = {});

  /// How many bands it reads at once.
  [[nodiscard]] std::size_t engines() const { return _engines.size(); }

 private:
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> _engines;
};

}  // namespace tavrel::desktop
