// The report library's screens in the program's screen registry: each report under its action,
// and the two receipts also as the named modal screens "TForm385" and "TForm387" that the loan,
// renewal and return screens open with a loan number and a line number (0: every line).
#pragma once

class TScreenRegistry;

void RegisterReportScreens(TScreenRegistry& registry);
