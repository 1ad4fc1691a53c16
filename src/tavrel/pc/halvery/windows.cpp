#include "tavrel/base/text.h"
#include "tavrel/pc/halvery/screen_geometry.h"
#include "tavrel/pc/halvery/systems.h"

namespace tavrel::halvery::windows {
namespace {

/// PowerShell also ends a literal at the typographic single quotes; each is escaped by doubling.
std::string powershell_literal(std::string text) {
  for (const std::string quote : {"'", "‘", "’", "‚", "‛"}) {
    text = replace_all(text, quote, quote + quote);
  }
  return "'" + text + "'";
}

std::string capture_script(const fs::path& path) {
  return "Add-Type -AssemblyName System.Windows.Forms;"
         "[System.Windows.Forms.Screen]::PrimaryScreen | ForEach-Object {"
         "$bmp = New-Object System.Drawing.Bitmap($_.Bounds.Width, $_.Bounds.Height);"
         "$g = [System.Drawing.Graphics]::FromImage($bmp);"
         "$g.CopyFromScreen($_.Bounds.Location, [System.Drawing.Point]::Empty, $_.Bounds.Size);"
         "$bmp.Save(" +
         powershell_literal(path) + ")}";
}

}  // namespace

std::vector<std::string> capture_command(const fs::path& path) {
  return {"powershell", "-Command", capture_script(path)};
}

desktop::Size screen_size(desktop::User32* user32) {
  if (user32 == nullptr) return DEFAULT_SCREEN;
  user32->set_process_dpi_aware();
  return {.width = user32->get_system_metrics(desktop::User32::SCREEN_WIDTH),
          .height = user32->get_system_metrics(desktop::User32::SCREEN_HEIGHT)};
}

}  // namespace tavrel::halvery::windows
