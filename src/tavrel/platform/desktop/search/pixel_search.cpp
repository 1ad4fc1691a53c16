#include "tavrel/platform/desktop/search/pixel_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <string>

#include "tavrel/base/errors.h"
#include "tavrel/platform/desktop/search/matrix.h"

namespace tavrel::desktop {
namespace {

/// Scores are sums of floats, so even a perfect match may fall this short of 1.
constexpr double ROUNDING = 1e-3;

/// The mean difference per channel at which a flat picture scores zero.
constexpr double NO_LIKENESS = 64;

/// A patch's centre may lie outside it, as a ring's does, or on the text that it surrounds.
Point innermost_point(const cv::Mat& labels, const cv::Mat& stats, int label) {
  const cv::Rect box(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                     stats.at<int>(label, cv::CC_STAT_WIDTH),
                     stats.at<int>(label, cv::CC_STAT_HEIGHT));
  cv::Mat patch;
  cv::copyMakeBorder(labels(box) == label, patch, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
  cv::Mat depth;
  cv::distanceTransform(patch, depth, cv::DIST_L1, 3);
  double deepest = 0;
  cv::minMaxLoc(depth, nullptr, &deepest);
  std::vector<cv::Point> ridge;
  cv::findNonZero(depth == deepest, ridge);
  const cv::Point middle = ridge[ridge.size() / 2];
  return {box.x + middle.x - 1, box.y + middle.y - 1};
}

bool is_flat(const cv::Mat& picture) {
  cv::Scalar mean;
  cv::Scalar deviation;
  cv::meanStdDev(picture, mean, deviation);
  return cv::norm(deviation) < 1;
}

/// How well `part` fits at each place. One of a single colour would correlate with everything,
/// so it is judged by its difference.
cv::Mat scores_of(const cv::Mat& image, const cv::Mat& part) {
  cv::Mat scores;
  if (!is_flat(part)) {
    cv::matchTemplate(image, part, scores, cv::TM_CCOEFF_NORMED);
    return scores;
  }
  cv::absdiff(image, cv::mean(part), scores);
  scores.convertTo(scores, CV_32FC3);
  cv::transform(scores, scores, cv::Matx13d::all(1 / (NO_LIKENESS * Image::CHANNELS)));
  cv::blur(scores, scores, part.size(), {0, 0});
  return 1 - scores(cv::Rect(0, 0, image.cols - part.cols + 1, image.rows - part.rows + 1));
}

}  // namespace

Color parse_color(std::string_view hex) {
  const std::string digits(hex.substr(hex.starts_with('#') ? 1 : 0));
  if ((digits.size() != 3 && digits.size() != 6) ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw ValueError(fmt::format("'{}' is not a colour such as #00ff00", hex));
  }
  const std::size_t width = digits.size() / 3;
  Color color{};
  for (std::size_t i = 0; i < color.size(); ++i) {
    const int value = std::stoi(digits.substr(i * width, width), nullptr, 16);
    color.at(i) = static_cast<std::uint8_t>(width == 1 ? value * 0x11 : value);
  }
  return color;
}

std::vector<Point> find_patches(const Image& image, Color color, int tolerance, int limit) {
  const cv::Scalar wanted(color[0], color[1], color[2]);
  const cv::Scalar leeway = cv::Scalar::all(std::clamp(tolerance, -1, 255));
  cv::Mat mask;
  cv::inRange(as_matrix(image), wanted - leeway, wanted + leeway, mask);
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centres;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centres);

  std::vector<int> patches(static_cast<std::size_t>(count) - 1);
  std::iota(patches.begin(), patches.end(), 1);  // Label 0 is all the rest.
  std::ranges::stable_sort(patches, std::greater(),
                           [&](int label) { return stats.at<int>(label, cv::CC_STAT_AREA); });
  std::vector<Point> points;
  for (const int label : patches) {
    if (std::ssize(points) >= limit) break;
    points.push_back(innermost_point(labels, stats, label));
  }
  return points;
}

std::optional<Box> find_picture(const Image& image, const Image& part, double confidence) {
  const Size size = part.size();
  if (size.width > image.size().width || size.height > image.size().height) return std::nullopt;
  double best = 0;
  cv::Point corner;
  cv::minMaxLoc(scores_of(as_matrix(image), as_matrix(part)), nullptr, &best, nullptr, &corner);
  if (best + ROUNDING < confidence) return std::nullopt;
  return Box{corner.x, corner.y, size.width, size.height};
}

}  // namespace tavrel::desktop
