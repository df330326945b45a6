#pragma once

namespace halvex {

// Makes the theme's painted widgets (ToggleSwitch, GradientText,
// ProgressRing, LiveAnnouncer) known to assistive technology with a role, a
// name and their state. Safe to call any number of times; each of those
// widgets' files calls it, so it runs before the first of them exists.
bool installThemeAccessibility();

} // namespace halvex
