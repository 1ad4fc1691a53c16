/// The children that Python code in this process starts with `subprocess`.
#pragma once

namespace tavrel::python {

/// From now on each child that `subprocess.Popen` starts, and so `asyncio`'s, leads a session of
/// its own, as the host's other children do, and its group ends with this process, however that
/// ends. A child started with `start_new_session=True` or a `process_group` of its own choice was
/// taken out on purpose, and is left alone. The `__init__` that it replaces is held by C++ alone,
/// so that no Python code finds it through the new one. Idempotent; needs a `Gil`.
void keep_children();

}  // namespace tavrel::python
