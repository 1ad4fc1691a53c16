/// Reads the words in a picture of the screen, with Tesseract's English model.
#pragma once

#include <memory>
#include <vector>

#include "tavrel/platform/desktop/image.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tavrel::desktop {

/// Its operations block for long. It may move between threads, but serves one at a time.
class TextRecognizer {
 public:
  /// Loads the model; throws `std::runtime_error` when that is not installed.
  TextRecognizer();
  ~TextRecognizer();

  /// The words in reading order, with their boxes in the picture's pixels.
  std::vector<TextMatch> read(const Image& picture);

  /// What `read` shows to Tesseract, which is made for print: the picture enlarged, with every
  /// text dark on white whatever its colours, and without frames and rules.
  static Image prepare(const Image& picture);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> _engine;
};

}  // namespace tavrel::desktop
