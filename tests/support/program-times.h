// The program's own times that the end-to-end tests pause for, so that each
// pause says what it lets happen. A pause only lets the program do something
// on its own time that the test then checks it did, or did not; the room
// beside it is for a loaded machine.
#pragma once

#include <chrono>

// The countdown's pass: a redraw, and a look at who has the terminal, once
// a second of its clock.
inline constexpr std::chrono::milliseconds kRedrawPeriod{1000};
// After a resize, the size is asked again before each redraw for this long.
inline constexpr std::chrono::milliseconds kResizeRecheck{2000};
// Room for a loaded machine beside a pause.
inline constexpr std::chrono::milliseconds kRoomForLoad{200};
// One pass and room: what the program does once a pass has been done.
inline constexpr std::chrono::milliseconds kAPass = kRedrawPeriod + kRoomForLoad;
