#include "tavrel/platform/desktop/search/text_recognizer.h"

#include <dlfcn.h>
#include <sched.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "tavrel/base/digest.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/search/band_cache.h"
#include "tavrel/platform/desktop/search/bands.h"
#include "tavrel/platform/desktop/search/crew.h"
#include "tavrel/platform/desktop/search/matrix.h"

namespace tavrel::desktop {
namespace {

constexpr int SCREEN_DPI = 96;

/// The side of the square whose median is taken for a pixel's background: a few lines of text.
constexpr int BACKGROUND_SPAN = 31;

/// Every stroke is thinner than this, up to those of a bold heading.
constexpr int STROKE_LIMIT = 7;

/// No letter of interface text has a straight stroke this long.
constexpr int RULE_LENGTH = 41;

/// Ink of this contrast with its background, or more, becomes black.
constexpr double FULL_CONTRAST = 170;

/// How far the preparation of a pixel looks around it: the erasing of rules looks half a rule away
/// and back again at ink, which looks half a background span away.
constexpr int PREPARATION_REACH = 2 * (RULE_LENGTH / 2) + BACKGROUND_SPAN / 2 + 1;

/// Rows prepared by one thread at a time.
constexpr int STRIPE = 128;

/// A prepared pixel darker than this is ink.
constexpr std::uint8_t INK = 160;

/// Bands of a line or two of interface text, many enough to keep every engine busy to the end.
constexpr int BAND_LENGTH = 24;

/// A line's height, up to that of a large heading.
constexpr int LINE_HEIGHT = 32;

/// White added around a band: Tesseract misreads ink that touches the edge.
constexpr int MARGIN = 8;

/// Interface text is small for Tesseract: read at its own size, its words are misplaced and its
/// capitals misread.
constexpr int ZOOM = 2;

/// Tens of thousands of bands: the words of many screens.
constexpr std::size_t CACHE_BYTES = std::size_t{32} << 20;

/// Tesseract's OpenMP threads spin against one another: they gain little on an idle machine and
/// cost many times over on a busy one. The setting holds for the calling thread only.
void stay_on_this_thread() {
  if (void* set_levels = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")) {
    reinterpret_cast<void (*)(int)>(set_levels)(0);
  }
}

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

/// The shapes narrower than a stroke that stand out, darker for a black hat, lighter for a top hat.
cv::Mat strokes_of(const cv::Mat& gray, cv::MorphTypes hat) {
  cv::Mat strokes;
  cv::morphologyEx(gray, strokes, hat, cv::Mat::ones(STROKE_LIMIT, STROKE_LIMIT, CV_8U));
  return strokes;
}

/// How strongly each pixel belongs to a stroke. The background tells strokes from the gaps between
/// them, and the limit on their width keeps out the corners of buttons.
cv::Mat ink_of(const cv::Mat& gray) {
  cv::Mat background;
  cv::medianBlur(gray, background, BACKGROUND_SPAN);
  const cv::Mat dark = cv::min(cv::Mat(background - gray), strokes_of(gray, cv::MORPH_BLACKHAT));
  const cv::Mat light = cv::min(cv::Mat(gray - background), strokes_of(gray, cv::MORPH_TOPHAT));
  return dark + light;
}

void erase_rules(cv::Mat& ink) {
  for (const cv::Size shape : {cv::Size(RULE_LENGTH, 1), cv::Size(1, RULE_LENGTH)}) {
    cv::morphologyEx(ink, ink, cv::MORPH_TOPHAT, cv::getStructuringElement(cv::MORPH_RECT, shape));
  }
}

/// What Tesseract, which is made for print, reads best: every text dark on white whatever its
/// colours, and without frames and rules.
cv::Mat page_of(const cv::Mat& gray) {
  cv::Mat ink = ink_of(gray);
  erase_rules(ink);
  ink.convertTo(ink, CV_8U, -255 / FULL_CONTRAST, 255);
  return ink;
}

/// The page in stripes side by side, each prepared with enough rows around it to look at.
cv::Mat prepared(const Image& picture, Crew& crew) {
  cv::Mat gray;
  cv::cvtColor(as_matrix(picture), gray, cv::COLOR_RGB2GRAY);
  cv::Mat page(gray.size(), CV_8U);
  const int stripes = (gray.rows + STRIPE - 1) / STRIPE;
  std::atomic<int> next = 0;
  crew.run(std::min(crew.size(), static_cast<std::size_t>(stripes)), [&](std::size_t) {
    for (int stripe; (stripe = next++) < stripes;) {
      const int top = stripe * STRIPE;
      const int bottom = std::min(gray.rows, top + STRIPE);
      const int from = std::max(0, top - PREPARATION_REACH);
      const int to = std::min(gray.rows, bottom + PREPARATION_REACH);
      page_of(gray.rowRange(from, to))
          .rowRange(top - from, bottom - from)
          .copyTo(page.rowRange(top, bottom));
    }
  });
  return page;
}

std::vector<bool> inked_rows(const cv::Mat& page) {
  std::vector<bool> inked(static_cast<std::size_t>(page.rows));
  for (int row = 0; row < page.rows; ++row) {
    const std::uint8_t* pixel = page.ptr(row);
    inked[static_cast<std::size_t>(row)] =
        std::any_of(pixel, pixel + page.cols, [](std::uint8_t value) { return value < INK; });
  }
  return inked;
}

/// The columns that hold ink in the band's rows, or none.
std::pair<int, int> inked_columns(const cv::Mat& band) {
  cv::Mat darkest;
  cv::reduce(band, darkest, 0, cv::REDUCE_MIN);
  const std::uint8_t* column = darkest.ptr();
  const auto is_ink = [](std::uint8_t value) { return value < INK; };
  const auto first = std::find_if(column, column + darkest.cols, is_ink);
  if (first == column + darkest.cols) return {0, 0};
  const auto last = std::find_if(std::reverse_iterator(column + darkest.cols),
                                 std::reverse_iterator(first), is_ink);
  return {static_cast<int>(first - column), static_cast<int>(last.base() - column)};
}

/// What a band's reading depends on: its inked pixels, their size, and which of its rows it keeps.
BandCache::Key key_of(const cv::Mat& ink, int keep_top, int keep_bottom) {
  Sha256 hash;
  for (const int number : {ink.cols, ink.rows, keep_top, keep_bottom}) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
      bytes[index] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(number) >> (8 * index));
    }
    hash.add(bytes);
  }
  for (int row = 0; row < ink.rows; ++row) {
    hash.add({ink.ptr(row), static_cast<std::size_t>(ink.cols)});
  }
  return hash.finish();
}

class BandReader {
 public:
  /// Stops when either flag is set.
  BandReader(tesseract::TessBaseAPI& engine, BandCache& cache, std::atomic<std::size_t>& readings,
             const std::atomic<bool>& stop, const std::atomic<bool>& enough)
      : _engine(engine), _cache(cache), _readings(readings), _stop(stop), _enough(enough) {
    _monitor.cancel = [](void* reader, int /*words*/) {
      return static_cast<const BandReader*>(reader)->_stopped();
    };
    _monitor.cancel_this = this;
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  /// The words whose centres lie in the kept rows, in the page's pixels. A band whose inked pixels
  /// were read before is not read again.
  std::vector<TextMatch> read(const cv::Mat& page, const Band& band) {
    const cv::Mat rows = page.rowRange(band.top, band.bottom);
    const auto [left, right] = inked_columns(rows);
    if (left == right) return {};
    const cv::Mat ink = rows.colRange(left, right);
    const int keep_top = band.keep_top - band.top;
    const int keep_bottom = band.keep_bottom - band.top;
    const BandCache::Key key = key_of(ink, keep_top, keep_bottom);
    std::optional<std::vector<TextMatch>> words = _cache.find(key);
    if (!words) {
      words = _recognize(ink, keep_top, keep_bottom);
      if (!words) return {};
      _cache.add(key, *words);
    }
    for (TextMatch& word : *words) {
      word.box.x += left;
      word.box.y += band.top;
    }
    return std::move(*words);
  }

 private:
  [[nodiscard]] bool _stopped() const { return _stop || _enough; }

  /// The words whose centres lie in the kept rows, in the pixels of `ink`; nothing when stopped.
  std::optional<std::vector<TextMatch>> _recognize(const cv::Mat& ink, int keep_top,
                                                   int keep_bottom) {
    ++_readings;
    cv::Mat padded;
    cv::copyMakeBorder(ink, padded, MARGIN, MARGIN, MARGIN, MARGIN,
                       cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, 255);
    cv::resize(padded, padded, {}, ZOOM, ZOOM, cv::INTER_CUBIC);
    _engine.SetImage(padded.data, padded.cols, padded.rows, 1, static_cast<int>(padded.step));
    _engine.SetSourceResolution(SCREEN_DPI * ZOOM);
    if (_engine.Recognize(&_monitor) != 0 && !_stopped()) {
      throw std::runtime_error("Text recognition failed");
    }
    const std::unique_ptr<tesseract::ResultIterator> results(_engine.GetIterator());
    if (_stopped()) return std::nullopt;
    std::vector<TextMatch> words;
    if (!results) return words;
    const auto unzoomed = [](int coordinate) { return coordinate / ZOOM - MARGIN; };
    do {
      const std::unique_ptr<const char[]> text(results->GetUTF8Text(tesseract::RIL_WORD));
      int x0 = 0;
      int y0 = 0;
      int x1 = 0;
      int y1 = 0;
      if (!text || !results->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1)) continue;
      const Box box{unzoomed(x0), unzoomed(y0), (x1 - x0) / ZOOM, (y1 - y0) / ZOOM};
      const int middle = box.center().y;
      if (middle >= keep_top && middle < keep_bottom) {
        words.push_back({decode_lossy(text.get()), box});
      }
    } while (results->Next(tesseract::RIL_WORD));
    return words;
  }

  tesseract::TessBaseAPI& _engine;
  BandCache& _cache;
  std::atomic<std::size_t>& _readings;
  const std::atomic<bool>& _stop;
  const std::atomic<bool>& _enough;
  tesseract::ETEXT_DESC _monitor;
};

/// Hands the bands' words on in the order of the bands, as soon as each is complete.
class Collector {
 public:
  Collector(std::size_t bands, const TextRecognizer::Enough& enough, std::atomic<bool>& had_enough)
      : _words(bands), _read(bands, false), _enough(enough), _had_enough(had_enough) {}

  void add(std::size_t band, std::vector<TextMatch> words) {
    const std::scoped_lock lock(_guard);
    _words[band] = std::move(words);
    _read[band] = true;
    for (; _complete < _words.size() && _read[_complete] && !_had_enough; ++_complete) {
      if (_enough && _enough(_words[_complete])) _had_enough = true;
    }
  }

  std::vector<TextMatch> words() {
    std::vector<TextMatch> all;
    const std::size_t bands = _had_enough ? _complete : _words.size();
    for (std::size_t band = 0; band < bands; ++band) {
      all.insert(all.end(), _words[band].begin(), _words[band].end());
    }
    return all;
  }

 private:
  std::mutex _guard;
  std::vector<std::vector<TextMatch>> _words;
  std::vector<bool> _read;
  std::size_t _complete = 0;
  const TextRecognizer::Enough& _enough;
  std::atomic<bool>& _had_enough;
};

}  // namespace

TextRecognizer::TextRecognizer(std::optional<std::size_t> most_engines)
    : _engines(std::clamp<std::size_t>(
          most_engines.value_or(std::numeric_limits<std::size_t>::max()), 1, usable_processors())),
      _crew(std::make_unique<Crew>(_engines.size(), stay_on_this_thread)),
      _cache(std::make_unique<BandCache>(CACHE_BYTES)) {
  _crew->run(_engines.size(), [this](std::size_t index) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    engine->SetVariable("debug_file", "/dev/null");
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
      throw std::runtime_error(
          "Text recognition needs Tesseract's English model (tesseract-ocr-eng)");
    }
    engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    engine->SetVariable("tessedit_do_invert", "false");  // The page has no light text left.
    _engines[index] = std::move(engine);
  });
}

TextRecognizer::~TextRecognizer() = default;

std::vector<TextMatch> TextRecognizer::read(const Image& picture, const std::atomic<bool>& stop,
                                            const Enough& enough) {
  const cv::Mat page = prepared(picture, *_crew);
  const std::vector<bool> inked = inked_rows(page);
  const std::vector<Band> bands = plan_bands(inked, BAND_LENGTH, LINE_HEIGHT);

  std::atomic<bool> had_enough = false;
  Collector collector(bands.size(), enough, had_enough);
  std::atomic<std::size_t> next = 0;
  _crew->run(std::min(_engines.size(), bands.size()), [&](std::size_t thread) {
    BandReader reader(*_engines[thread], *_cache, _readings, stop, had_enough);
    for (std::size_t band; !stop && !had_enough && (band = next++) < bands.size();) {
      collector.add(band, reader.read(page, bands[band]));
    }
  });
  return collector.words();
}

}  // namespace tavrel::desktop
