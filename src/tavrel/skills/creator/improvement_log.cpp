#include "tavrel/skills/creator/improvement_log.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <stdexcept>

#include "tavrel/base/fields.h"
#include "tavrel/skills/creator/skill_files.h"

namespace tavrel::creator {

namespace {

constexpr RecordFields ENTRY_FIELDS{
    RecordRules{.name = "entry", .beyond = KeysBeyond::REFUSED},
    field("timestamp", &ImprovementEntry::timestamp).required(),
    field("action", &ImprovementEntry::action).required(),
    field("skill_name", &ImprovementEntry::skill_name).required(),
    field("reason", &ImprovementEntry::reason).required(),
    field("details", &ImprovementEntry::details),
    field("success", &ImprovementEntry::success),
};

}  // namespace

ImprovementEntry ImprovementEntry::from_dict(const Json& dict, std::string_view path) {
  return ENTRY_FIELDS.read(dict, path);
}

Json ImprovementEntry::to_dict() const { return ENTRY_FIELDS.write(*this); }

ImprovementLog::ImprovementLog(fs::path file) : _file(std::move(file)) { _refresh(); }

void ImprovementLog::append(ImprovementEntry entry) {
  if (const auto failure = _add(std::move(entry))) {
    _entries.pop_back();
    --_unsaved;
    throw std::runtime_error(*failure);
  }
}

void ImprovementLog::note(ImprovementEntry entry) { static_cast<void>(_add(std::move(entry))); }

std::optional<std::string> ImprovementLog::_add(ImprovementEntry entry) {
  _entries.push_back(std::move(entry));
  ++_unsaved;
  try {
    _save();
    return std::nullopt;
  } catch (const std::exception& error) {
    std::string failure = fmt::format("Failed to save improvement log: {}", error.what());
    LOG.warning("{}", failure);
    return failure;
  }
}

void ImprovementLog::_refresh() {
  if (!_file.changed()) return;
  try {
    const auto text = _file.read();
    auto entries = text ? read_as<std::vector<ImprovementEntry>>(parse_json(*text), "log")
                        : std::vector<ImprovementEntry>();
    const auto unsaved = _entries.end() - static_cast<std::ptrdiff_t>(_unsaved);
    entries.insert(entries.end(), std::make_move_iterator(unsaved),
                   std::make_move_iterator(_entries.end()));
    _entries = std::move(entries);
  } catch (const std::exception& error) {
    LOG.warning("Failed to load improvement log: {}", error.what());
    _file.set_damaged();
  }
}

void ImprovementLog::_save() {
  const StoreLock lock(_file.path());
  _refresh();
  Json dicts = Json::array();
  for (const ImprovementEntry& entry : _entries) dicts.push_back(entry.to_dict());
  _file.write(dump_indented(dicts));
  _unsaved = 0;
}

}  // namespace tavrel::creator
