// The program tests' one QApplication, on a virtual X server (Xvfb) of 1024 x 768 pixels, the
// smallest screen the program supports, started for the run: windows get real sizes and places
// there. Without Xvfb the application runs on the offscreen platform and OnXServer() is false.
#pragma once

#include <sys/types.h>

#include <string>

bool OnXServer();
// The X server's display name (":88"); empty without one.
const std::string& XDisplayName();

// A virtual X server of the tests' own, as the run's is started.
struct TTestXServer {
  pid_t pid = -1;
  std::string display;  // ":88"; empty when none could be started
};
// Starts one on the first free display number from `first` whose lock comes to name it, once a
// client can connect; `screen` is "WIDTHxHEIGHT".
TTestXServer StartXServer(const std::string& screen, int first);
// Ends it and waits for its end.
void StopXServer(const TTestXServer& server);
