#pragma once

namespace halvex {

// What a tab page does for the home screen's keys. A page that has a list
// or a search field implements the matching call; the others keep the
// defaults, which do nothing.
class TabPageKeys
{
public:
    virtual ~TabPageKeys() = default;

    // F5: fetches the page's list anew.
    virtual void refreshList() {}
    // Ctrl+F: puts the focus in the page's search field; false without one.
    virtual bool focusSearch() { return false; }

protected:
    TabPageKeys() = default;
    TabPageKeys(const TabPageKeys&) = default;
    TabPageKeys& operator=(const TabPageKeys&) = default;
};

} // namespace halvex
