// The program's entry: the process-wide settings, the three objects that live for the whole run
// (the data module DM, the main window Form000, the overlay Form001) and the event loop.
//
// In order: the application object and the engine's components; the program folder from the command line ("--folder DIR",
// else the executable's folder) made the current folder before anything reads a table; the style
// "Cyan Night"; the title "Pradimo 8"; the Portuguese dialog texts; DM, Form000 (its FormCreate
// runs: a second copy asks to end here), Form001; the main window shown and the loop run until
// the main window closes.
//
// Test-only switch: with PRADIMO_SCRIPTED_DIALOGS=1 in the environment every message dialog is
// answered without showing (OK, or No to a question; Yes to a question with
// PRADIMO_SCRIPTED_DIALOGS=yes) and its text printed on standard output as one line
// "dialog: <text>" with "\r" written as "\\r". With it, PRADIMO_SCRIPTED_TODAY=YYYY-MM-DD makes
// that day the program's "today" (the clock's time of day kept). Screens still show; only the
// message service changes. The real-executable tests use it.
#pragma once

// The program's Portuguese dialog texts: the caption "Atenção" and the button texts of every
// message box come from system_texts.h; this installs Qt's own Portuguese catalogue for the texts
// of its file, print and preview dialogs.
class TTraducao {
 public:
  static void ChangeValues();
};

// Runs the program; answers the process's exit status. The screen libraries register their
// screens (screen_registry.h) before calling it.
int RunProgram(int argc, char** argv);

// The screens the core itself makes: the style choice, the about box, the version history, the
// password change and the configuration, and the login at start.
class TScreenRegistry;
void RegisterCoreScreens(TScreenRegistry& registry);
