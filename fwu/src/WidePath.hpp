// Paths arrive wide (as the workbench hands them on); the file system wants
// bytes, which on Linux are UTF-8 by convention.
#pragma once

#include <optional>
#include <string>

namespace kyt::fwu {

// nullopt when the text holds something that is no Unicode scalar value.
std::optional<std::string> utf8Path(const wchar_t *path);

} // namespace kyt::fwu
