#pragma once
// `memorydebug`: a developer's overlay of memory use, off in the shipped app.
namespace memorydebug {

inline constexpr bool bMemoryDebugging = false;

bool doMemoryDebugging();
// With the switch off, loading creates and attaches nothing.
void load();

} // namespace memorydebug
