/// The calls into Windows' user32 library by which the size of the screen is found.
#pragma once

namespace tavrel::desktop {

class User32 {
 public:
  static constexpr int SCREEN_WIDTH = 0;
  static constexpr int SCREEN_HEIGHT = 1;

  virtual ~User32() = default;

  /// From now on the process is told physical pixels instead of scaled ones.
  virtual void set_process_dpi_aware() = 0;

  /// Zero when the system does not know.
  virtual int get_system_metrics(int index) = 0;
};

}  // namespace tavrel::desktop
