/// The command line's own notation: arguments as words, and the help texts.
#pragma once

#include <span>
#include <string>

#include "tavrel/host/calls.h"

namespace tavrel::host {

/// The record that words such as `name=text` and `name:=json` make. Throws `ValueError` for a
/// word of any other form.
Json parse_arguments(std::span<const std::string> words);

/// Lists the components, a sentence each.
std::string overview_help(std::span<const Component> components);

/// Lists a component's operations, with their parameters and defaults.
std::string component_help(const Component& component);

}  // namespace tavrel::host
