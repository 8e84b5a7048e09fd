// The program tests' one QApplication, on a virtual X server (Xvfb) of 1024 x 768 pixels, the
// smallest screen the program supports, started for the run: windows get real sizes and places
// there. Without Xvfb the application runs on the offscreen platform and OnXServer() is false.
#pragma once

#include <string>

bool OnXServer();
// The X server's display name (":88"); empty without one.
const std::string& XDisplayName();
