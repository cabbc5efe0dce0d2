#pragma once

namespace quilltide {

// How the C allocator serves the window's process, which holds a whole history for as long
// as it runs. Call first thing in the process, before any thread starts.
class AllocatorTuning final {
public:
    // One arena for every thread: the history is read on the database thread and then kept,
    // and the free space its temporaries leave is reused by the GUI thread instead of staying
    // in an arena of its own. Fixed thresholds: large blocks freed after the load go back to
    // the system instead of raising the bar for what is handed back.
    static void forLongRun();
};

} // namespace quilltide
