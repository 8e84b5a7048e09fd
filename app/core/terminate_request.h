// The request to end the program. Whoever decides the program must end (the single-copy check,
// closing the main window, the login refused) calls RequestTerminate; long waits (DelayMs) watch
// TerminateRequested and return early. Also quits the Qt event loop when one is running.
#pragma once

void RequestTerminate();
bool TerminateRequested();
// Forgets the request (tests that asked for one on purpose).
void ClearTerminateRequest();
