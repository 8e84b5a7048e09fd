// The button sets TDM::MyMessage takes, by the texts the screens pass: "OK" shows one OK button,
// any other text ("YesNo", or the older "SN") Yes and No. The answers are the modal results
// mrOk, mrYes and mrNo of the message service.
#pragma once

inline constexpr const char* kBotaoOK = "OK";
inline constexpr const char* kBotaoYesNo = "YesNo";
inline constexpr const char* kBotaoSN = "SN";
