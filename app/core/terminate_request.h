// The request to end the program. Whoever decides the program must end (the single-copy check,
// closing the main window, the login refused, the restore) calls RequestTerminate; long waits
// (DelayMs) watch TerminateRequested and return early. While the program's event loop runs
// (RunEventLoop), the request also ends it and every modal loop inside it at once: no window is
// asked whether it may close, so none can keep the process alive.
#pragma once

void RequestTerminate();
bool TerminateRequested();
// Forgets the request (tests that asked for one on purpose).
void ClearTerminateRequest();
// The program's event loop, unless the end was requested already; answers the exit status.
int RunEventLoop();
