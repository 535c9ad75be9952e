#pragma once
// `export`: settings export and import with the till. The module's name is a C++ keyword,
// so its namespace is export_.
namespace export_ {

void load();

} // namespace export_
