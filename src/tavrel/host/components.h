/// Every component that the `tavrel` program can call. Each table lies in `calls/`.
#pragma once

#include <vector>

#include "tavrel/host/calls.h"

namespace tavrel::host {

Component corvath_calls();
Component lumivet_calls();
Component halvery_calls();
Component mirrowen_calls(const EventSink& events);
Component orvane_calls();
Component context_calls();
Component guard_calls();
Component nubrec_calls();
Component scheduler_calls(const EventSink& events);
Component cron_calls();
Component brannock_calls(const EventSink& events);
Component sondrel_calls();
Component creator_calls();
Component pellory_calls(const EventSink& events);
Component vashtig_calls(const EventSink& events);
Component skarn_calls();

/// In the order of the help text. No component is made before its first call.
std::vector<Component> all_components(const EventSink& events);

}  // namespace tavrel::host
