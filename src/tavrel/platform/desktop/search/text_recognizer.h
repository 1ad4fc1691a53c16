/// Reads the words in a picture of the screen, with Tesseract's English model.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavrel/platform/desktop/image.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tavrel::desktop {

class BandCache;
class Crew;

/// Cuts the picture into bands and reads them side by side, each engine on a thread of its own;
/// bands without ink are skipped. Its operations block for long. It may move between threads, but
/// serves one at a time.
class TextRecognizer {
 public:
  /// Told the words of each band as soon as it and every band above it are read; true stops the
  /// reading there.
  using Enough = std::function<bool(const std::vector<TextMatch>& band)>;

  /// Loads the model into one engine for each processor that this process may use, or into
  /// `most_engines` if that is fewer, and one at least. Each engine takes about 24 MiB, its model
  /// and what it needs to read. Throws `std::runtime_error` when the model is not installed.
  explicit TextRecognizer(std::optional<std::size_t> most_engines = {});
  ~TextRecognizer();

  /// The words from the top down, each found once, with their boxes in the picture's pixels.
  /// Setting `stop` ends the reading promptly, with some of the words. A band whose pixels, as
  /// prepared for reading, equal those of one read before is not read again: its words are the
  /// same as a new reading would give, kept in a cache of a few tens of MiB.
  std::vector<TextMatch> read(const Image& picture, const std::atomic<bool>& stop,
                              const Enough& enough = {});

  /// How many bands it reads at once.
  [[nodiscard]] std::size_t engines() const { return _engines.size(); }

  /// How many bands the engines have read, leaving out those that the cache gave.
  [[nodiscard]] std::size_t bands_read() const { return _readings; }

 private:
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> _engines;
  std::unique_ptr<Crew> _crew;  ///< Thread `i` drives engine `i`.
  std::unique_ptr<BandCache> _cache;
  std::atomic<std::size_t> _readings = 0;
};

}  // namespace tavrel::desktop
