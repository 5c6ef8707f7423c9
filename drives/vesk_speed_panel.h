#pragma once
// The drive speed test card.
// placeholder: the speed test comes with the drive tests; nothing runs yet.
class App;

namespace vesk_speed_panel {

// Stops a running speed test and waits up to `secs` for it to delete its file.
inline void stop_and_wait(App&, double secs = 4.0) { (void)secs; }

}  // namespace vesk_speed_panel

namespace speedp = vesk_speed_panel;
