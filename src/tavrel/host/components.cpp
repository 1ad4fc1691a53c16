#include "tavrel/host/components.h"

namespace tavrel::host {

std::vector<Component> all_components(const EventSink& events) {
  std::vector<Component> components;
  components.push_back(corvath_calls());
  components.push_back(lumivet_calls());
  components.push_back(halvery_calls());
  components.push_back(mirrowen_calls(events));
  components.push_back(orvane_calls());
  components.push_back(context_calls());
  components.push_back(guard_calls());
  components.push_back(nubrec_calls());
  components.push_back(scheduler_calls(events));
  components.push_back(cron_calls());
  components.push_back(brannock_calls(events));
  components.push_back(sondrel_calls());
  components.push_back(skarn_calls());
  components.push_back(creator_calls());
  components.push_back(pellory_calls(events));
  components.push_back(vashtig_calls(events));
  return components;
}

}  // namespace tavrel::host
