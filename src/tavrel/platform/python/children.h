/// The children that Python code in this process starts with `subprocess`.
#pragma once

namespace tavrel::python {

/// From now on each child that `subprocess.Popen` starts, and so `asyncio`'s, leads a session of
/// its own, as the host's other children do, and its group ends with this process, however that
/// ends. A child started with `start_new_session=True` or a `process_group` of its own choice was
/// taken out on purpose, and is left alone. Nothing of the new `__init__` leads to the one that it
/// replaces: no attribute, closure, default or referent. Python code can still find the original
/// among the interpreter's objects (`gc.get_objects()`), as it can start a child with
/// `os.posix_spawn`: the keeping is for children that Python code starts as usual, not a wall
/// against code that sets out to go round it. Idempotent; needs a `Gil`.
void keep_children();

}  // namespace tavrel::python
