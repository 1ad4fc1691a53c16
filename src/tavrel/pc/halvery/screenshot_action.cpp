#include <fmt/format.h>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/files.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/pc/halvery/actions.h"
#include "tavrel/pc/halvery/systems.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::halvery::actions {
namespace {

using desktop::Image;

/// The place of the latest screenshot, whose directory exists afterwards.
fs::path prepare_screenshot_path() {
  const fs::path directory = assistant::tavrel_dir() / "screenshots";
  fs::create_directories(directory);
  return fs::absolute(directory / "latest.png");
}

/// Encodes the picture once, at the size that the model was told, for both the model and the file.
Async<ActionResult> deliver(const ActionCall& call, Image picture, fs::path path) {
  const std::string png = co_await in_thread([&] {
    if (call.geometry.is_scaled()) picture = resize(picture, call.geometry.api());
    return encode_png(picture);
  });
  replace_file(path, png);
  call.last_screenshot_path = path.string();
  co_return ActionResult::image(encode_base64(png), std::move(path));
}

std::vector<std::string> capture_command(const native::Machine& machine, const fs::path& path) {
  if (machine.system == OperatingSystem::MACOS) return macos::capture_command(path);
  if (machine.system == OperatingSystem::WINDOWS) return windows::capture_command(path);
  // Our own capture has failed, so these two come first: unlike scrot, they can do without X.
  if (machine.runner.find("gnome-screenshot")) return {"gnome-screenshot", "-f", path};
  if (machine.runner.find("grim")) return {"grim", path};
  return {"scrot", "-o", path};
}

Async<Image> capture_by_program(const native::Machine& machine, const fs::path& path) {
  // With the previous picture in place, a program that ends well but writes nothing would pass it
  // off as the screen of now.
  const fs::path previous = fmt::format("{}.{}", path.string(), random_id(8));
  std::error_code ignored;
  fs::rename(path, previous, ignored);
  ScopeExit put_back([&] { fs::rename(previous, path, ignored); });

  const Command command{.argv = capture_command(machine, path)};
  const Seconds timeout = machine.system == OperatingSystem::WINDOWS ? 10s : 5s;
  const ProcessResult result = co_await machine.runner.run(command, timeout);
  if (!result.ok()) {
    throw std::runtime_error(fmt::format("{} ended with status {}: {}", command.argv.front(),
                                         result.exit_code, trim(decode_lossy(result.errors))));
  }
  Image picture = desktop::decode_png(read_bytes(path));
  put_back.dismiss();
  fs::remove(previous, ignored);
  co_return picture;
}

Async<ActionResult> fallback_screenshot(const ActionCall& call, fs::path path) {
  try {
    co_return co_await deliver(call, co_await capture_by_program(call.machine, path), path);
  } catch (const std::exception& error) {
    co_return ActionResult::error(fmt::format("Screenshot fallback failed: {}", error.what()));
  }
}

std::optional<Image> try_capture(desktop::Desktop& desktop) {
  try {
    return desktop.capture();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Async<ActionResult> screenshot(const ActionCall& call) {
  std::optional<Image> picture = try_capture(call.machine.desktop);
  fs::path path = prepare_screenshot_path();
  if (!picture) return fallback_screenshot(call, std::move(path));
  return deliver(call, std::move(*picture), std::move(path));
}

}  // namespace tavrel::halvery::actions
