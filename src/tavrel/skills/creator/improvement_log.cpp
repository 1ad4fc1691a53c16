#include "tavrel/skills/creator/improvement_log.h"

#include "tavrel/base/arguments.h"
#include "tavrel/base/files.h"
#include "tavrel/skills/creator/skill_files.h"

namespace tavrel::creator {

ImprovementEntry ImprovementEntry::from_dict(const Json& dict) {
  const Arguments given(dict, "entry");
  given.allow_only({"timestamp", "action", "skill_name", "reason", "details", "success"});
  return {.timestamp = given.get<std::string>("timestamp"),
          .action = given.get<std::string>("action"),
          .skill_name = given.get<std::string>("skill_name"),
          .reason = given.get<Json>("reason"),
          .details = given.get<Json>("details", Json::object()),
          .success = given.get<bool>("success", true)};
}

Json ImprovementEntry::to_dict() const {
  return {{"timestamp", timestamp}, {"action", action},   {"skill_name", skill_name},
          {"reason", reason},       {"details", details}, {"success", success}};
}

ImprovementLog::ImprovementLog(fs::path file) : _file(std::move(file)) {
  try {
    if (!fs::exists(_file)) return;
    _entries = read_as<std::vector<ImprovementEntry>>(parse_json(read_bytes(_file)), "log");
  } catch (const std::exception& error) {
    LOG.warning("Failed to load improvement log: {}", error.what());
    _damaged = true;
  }
}

void ImprovementLog::append(ImprovementEntry entry) {
  _entries.push_back(std::move(entry));
  try {
    _save();
  } catch (const std::exception& error) {
    LOG.warning("Failed to save improvement log: {}", error.what());
  }
}

void ImprovementLog::_save() {
  fs::create_directories(_file.parent_path());
  if (_damaged && fs::exists(_file)) set_aside(_file);
  _damaged = false;

  Json dicts = Json::array();
  for (const ImprovementEntry& entry : _entries) dicts.push_back(entry.to_dict());
  replace_file(_file, dump_indented(dicts));
}

}  // namespace tavrel::creator
