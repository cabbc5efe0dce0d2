#pragma once

namespace quilltide {

// How much room the workspace's column (the window beside the sidebar) gives the interface;
// narrower classes hide or fold controls.
enum class WidthClass {
    Wide,   // 768 px and wider
    Medium, // below 768 px: no hotkey badge, main action under the panes, no version model
    Narrow, // below 640 px: also no application name, button labels, "Unsaved" or folder
};

WidthClass widthClassFor(int columnWidth);

} // namespace quilltide
