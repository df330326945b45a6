#pragma once

namespace halvex {

// Makes the pill tab bar known to assistive technology as a page tab list
// whose children are the tabs, each a page tab named by its label, with the
// selected one marked and a "Press" action that selects it.
bool installPillTabBarAccessibility();

} // namespace halvex
