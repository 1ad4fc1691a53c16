#include "tavrel/platform/desktop/search/text_recognizer.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "tavrel/base/unicode.h"
#include "tavrel/platform/desktop/search/matrix.h"

namespace tavrel::desktop {
namespace {

constexpr int ZOOM = 3;
constexpr int SCREEN_DPI = 96;

/// The side of the square whose median is taken for a pixel's background: a few lines of text.
constexpr int BACKGROUND_SPAN = 31;

/// Every stroke is thinner than this, up to those of a bold heading.
constexpr int STROKE_LIMIT = 7;

/// No letter of interface text has a straight stroke this long.
constexpr int RULE_LENGTH = 41;

/// Ink of this contrast with its background, or more, becomes black.
constexpr double FULL_CONTRAST = 170;

/// The shapes narrower than a stroke that stand out, darker for a black hat, lighter for a top hat.
cv::Mat strokes_of(const cv::Mat& gray, cv::MorphTypes hat) {
  cv::Mat strokes;
  cv::morphologyEx(gray, strokes, hat, cv::Mat::ones(STROKE_LIMIT, STROKE_LIMIT, CV_8U));
  return strokes;
}

/// How strongly each pixel belongs to a stroke. The background tells strokes from the gaps between
/// them, and the limit on their width keeps out the corners of buttons.
cv::Mat ink_of(const Image& picture) {
  cv::Mat gray;
  cv::cvtColor(as_matrix(picture), gray, cv::COLOR_RGB2GRAY);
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

cv::Mat page_of(const Image& picture) {
  cv::Mat ink = ink_of(picture);
  erase_rules(ink);
  ink.convertTo(ink, CV_8U, -255 / FULL_CONTRAST, 255);
  cv::Mat page;
  cv::resize(ink, page, {}, ZOOM, ZOOM, cv::INTER_CUBIC);
  return page;
}

/// Tesseract's OpenMP threads spin against one another: they gain little on an idle machine and
/// cost many times over on a busy one. The setting holds for the calling thread only.
void stay_on_this_thread() {
  if (void* set_levels = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")) {
    reinterpret_cast<void (*)(int)>(set_levels)(0);
  }
}

std::vector<TextMatch> words_of(tesseract::ResultIterator& results) {
  std::vector<TextMatch> words;
  do {
    const std::unique_ptr<const char[]> text(results.GetUTF8Text(tesseract::RIL_WORD));
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!text || !results.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    words.push_back({decode_lossy(text.get()),
                     {left / ZOOM, top / ZOOM, (right - left) / ZOOM, (bottom - top) / ZOOM}});
  } while (results.Next(tesseract::RIL_WORD));
  return words;
}

}  // namespace

TextRecognizer::TextRecognizer() : _engine(std::make_unique<tesseract::TessBaseAPI>()) {
  _engine->SetVariable("debug_file", "/dev/null");
  if (_engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    throw std::runtime_error(
        "Text recognition needs Tesseract's English model (tesseract-ocr-eng)");
  }
  _engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  _engine->SetVariable("tessedit_do_invert", "false");  // The page has no light text left.
}

TextRecognizer::~TextRecognizer() = default;

std::vector<TextMatch> TextRecognizer::read(const Image& picture) {
  stay_on_this_thread();
  const cv::Mat page = page_of(picture);
  _engine->SetImage(page.data, page.cols, page.rows, 1, static_cast<int>(page.step));
  _engine->SetSourceResolution(SCREEN_DPI * ZOOM);
  if (_engine->Recognize(nullptr) != 0) throw std::runtime_error("Text recognition failed");
  const std::unique_ptr<tesseract::ResultIterator> results(_engine->GetIterator());
  return results ? words_of(*results) : std::vector<TextMatch>();
}

Image TextRecognizer::prepare(const Image& picture) {
  const cv::Mat page = page_of(picture);
  Image prepared({page.cols, page.rows});
  cv::cvtColor(page, cv::Mat(page.size(), CV_8UC3, prepared.bytes().data()), cv::COLOR_GRAY2RGB);
  return prepared;
}

}  // namespace tavrel::desktop
