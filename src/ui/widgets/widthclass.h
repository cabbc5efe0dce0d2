#pragma once

namespace quilltide {

// How much room the workspace's column (the window beside the sidebar) gives the interface;
// narrower classes hide or fold controls. Measured on the column: beside the full sidebar the
// default 900 px window leaves 580 px, which still holds everything.
enum class WidthClass {
    Wide,   // 560 px and wider
    Medium, // below 560 px: no hotkey badge, main action under the panes, no version model
    Narrow, // below 440 px: also no application name, button labels, "Unsaved" or folder
};

WidthClass widthClassFor(int columnWidth);

} // namespace quilltide
