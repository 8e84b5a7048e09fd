// The keys that reach a popup (a menu, a dropped-down list) after it closed. While a popup is up
// it holds the keyboard: the X server addresses every key typed meanwhile to the popup's window,
// and the program binds each key to that window as it reads it. The key that chooses an entry
// closes the popup, and the program handles the choice, which may open a screen, before it reads
// on; the keys typed right after the choice (a scanner's read, a typist's next word) were read
// with it, or reached the server before the popup let go of the keyboard, and come to the closed
// popup, which would drop them, or, once the popup's window is gone, to no window at all. They
// are passed on, each as it comes and so in the order they were typed, to the window that has the
// keyboard now: the screen just opened finds them in its field.
#pragma once

// Installed on the running application; every application of the program has it from its start
// (key_bursts.cpp installs it with the key watch).
void PassOnKeysOfClosedPopups();
