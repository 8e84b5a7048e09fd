// The request codes of the client/server protocol and which dispatcher serves each.
//
// A request names its operation by the Word at offset 21 of its header. The server has two
// dispatchers, one per port: the main port serves the data requests, the administration port the
// administration requests; connection, login and informational requests are served on both, and
// a code a dispatcher does not serve is answered with 11308. The names of the codes, for logs and
// traces, are the engine's (TranslateRequestConstant); 840, the change of a user's own password,
// has none.
#pragma once

#include <cstdint>

namespace qdb {

// clang-format off
inline constexpr uint16_t   = 0;
inline constexpr uint16_t   = 1;
inline constexpr uint16_t   = 10;
inline constexpr uint16_t   = 20;
inline constexpr uint16_t   = 30;
inline constexpr uint16_t   = 40;
inline constexpr uint16_t   = 41;
inline constexpr uint16_t   = 50;
inline constexpr uint16_t   = 60;
inline constexpr uint16_t   = 70;
inline constexpr uint16_t   = 80;
inline constexpr uint16_t   = 90;
inline constexpr uint16_t   = 100;
inline constexpr uint16_t   = 110;
inline constexpr uint16_t   = 120;
inline constexpr uint16_t   = 130;
inline constexpr uint16_t   = 131;
inline constexpr uint16_t   = 132;
inline constexpr uint16_t   = 133;
inline constexpr uint16_t   = 140;
inline constexpr uint16_t   = 150;
inline constexpr uint16_t   = 160;
inline constexpr uint16_t   = 170;
inline constexpr uint16_t   = 180;
inline constexpr uint16_t   = 190;
inline constexpr uint16_t   = 200;
inline constexpr uint16_t   = 210;
inline constexpr uint16_t   = 220;
inline constexpr uint16_t   = 230;
inline constexpr uint16_t   = 240;
inline constexpr uint16_t   = 250;
inline constexpr uint16_t   = 260;
inline constexpr uint16_t   = 270;
inline constexpr uint16_t   = 280;
inline constexpr uint16_t   = 290;
inline constexpr uint16_t   = 300;
inline constexpr uint16_t   = 310;
inline constexpr uint16_t   = 320;
inline constexpr uint16_t   = 330;
inline constexpr uint16_t   = 340;
inline constexpr uint16_t   = 350;
inline constexpr uint16_t   = 360;
inline constexpr uint16_t   = 370;
inline constexpr uint16_t   = 380;
inline constexpr uint16_t   = 390;
inline constexpr uint16_t   = 400;
inline constexpr uint16_t   = 410;
inline constexpr uint16_t   = 420;
inline constexpr uint16_t   = 430;
inline constexpr uint16_t   = 440;
inline constexpr uint16_t   = 450;
inline constexpr uint16_t   = 451;
inline constexpr uint16_t   = 470;
inline constexpr uint16_t   = 480;
inline constexpr uint16_t   = 490;
inline constexpr uint16_t   = 500;
inline constexpr uint16_t   = 510;
inline constexpr uint16_t   = 520;
inline constexpr uint16_t   = 530;
inline constexpr uint16_t   = 540;
inline constexpr uint16_t   = 550;
inline constexpr uint16_t   = 560;
inline constexpr uint16_t   = 570;
inline constexpr uint16_t   = 580;
inline constexpr uint16_t   = 590;
inline constexpr uint16_t   = 600;
inline constexpr uint16_t   = 610;
inline constexpr uint16_t   = 620;
inline constexpr uint16_t   = 630;
inline constexpr uint16_t   = 640;
inline constexpr uint16_t   = 650;
inline constexpr uint16_t   = 660;
inline constexpr uint16_t   = 670;
inline constexpr uint16_t   = 680;
inline constexpr uint16_t   = 690;
inline constexpr uint16_t   = 700;
inline constexpr uint16_t   = 710;
inline constexpr uint16_t   = 720;
inline constexpr uint16_t   = 730;
inline constexpr uint16_t   = 740;
inline constexpr uint16_t   = 750;
inline constexpr uint16_t   = 760;
inline constexpr uint16_t   = 770;
inline constexpr uint16_t   = 780;
inline constexpr uint16_t   = 790;
inline constexpr uint16_t   = 800;
inline constexpr uint16_t   = 810;
inline constexpr uint16_t   = 820;
inline constexpr uint16_t   = 830;
inline constexpr uint16_t   = 850;
inline constexpr uint16_t   = 860;
inline constexpr uint16_t   = 870;
inline constexpr uint16_t   = 880;
inline constexpr uint16_t   = 890;
inline constexpr uint16_t   = 900;
inline constexpr uint16_t   = 901;
inline constexpr uint16_t   = 910;
inline constexpr uint16_t   = 911;
inline constexpr uint16_t   = 920;
inline constexpr uint16_t   = 921;
inline constexpr uint16_t   = 930;
inline constexpr uint16_t   = 931;
inline constexpr uint16_t   = 940;
inline constexpr uint16_t   = 941;
inline constexpr uint16_t   = 950;
inline constexpr uint16_t   = 951;
inline constexpr uint16_t   = 960;
inline constexpr uint16_t   = 961;
inline constexpr uint16_t   = 970;
inline constexpr uint16_t   = 971;
inline constexpr uint16_t   = 980;
inline constexpr uint16_t   = 981;
inline constexpr uint16_t   = 990;
inline constexpr uint16_t   = 991;
inline constexpr uint16_t   = 1000;
inline constexpr uint16_t   = 1010;
inline constexpr uint16_t   = 1020;
inline constexpr uint16_t   = 1030;
inline constexpr uint16_t   = 1040;
inline constexpr uint16_t   = 1050;
inline constexpr uint16_t   = 1060;
inline constexpr uint16_t   = 1070;
inline constexpr uint16_t   = 1080;
inline constexpr uint16_t   = 1090;
inline constexpr uint16_t   = 1100;
inline constexpr uint16_t   = 1110;
inline constexpr uint16_t   = 1120;
inline constexpr uint16_t   = 1130;
inline constexpr uint16_t   = 1140;
inline constexpr uint16_t   = 1150;
inline constexpr uint16_t   = 1160;
inline constexpr uint16_t   = 1170;
inline constexpr uint16_t   = 1171;
inline constexpr uint16_t   = 1180;
inline constexpr uint16_t   = 1181;
inline constexpr uint16_t   = 1190;
inline constexpr uint16_t   = 1200;
inline constexpr uint16_t   = 1210;
inline constexpr uint16_t   = 1220;
inline constexpr uint16_t   = 1230;
inline constexpr uint16_t   = 1240;
inline constexpr uint16_t   = 1250;
inline constexpr uint16_t   = 1251;
inline constexpr uint16_t   = 1270;
inline constexpr uint16_t   = 1280;
inline constexpr uint16_t   = 1290;
inline constexpr uint16_t   = 1300;
inline constexpr uint16_t   = 1310;
inline constexpr uint16_t   = 1320;
inline constexpr uint16_t   = 1330;
inline constexpr uint16_t   = 1340;
inline constexpr uint16_t   = 1350;
inline constexpr uint16_t   = 1360;
// clang-format on
// The change of a user's own password: sent and served, but without a name.
inline constexpr uint16_t kRequestModifyOwnPassword = 840;

enum class TDispatcher : uint8_t { dsMain, dsAdmin };

// Which dispatchers serve a code. REQUEST_CALLBACKRESPONSE is read only inside a callback wait,
// never by a dispatcher; 770, 1171, 1181 and unknown codes are served by neither.
struct TRequestServing {
  bool Main = false;
  bool Admin = false;
};
TRequestServing RequestServing(uint16_t code);
bool IsServedBy(uint16_t code, TDispatcher dispatcher);

// False for the requests the client sends without waiting for a reply: REQUEST_PING,
// REQUEST_LOGOUT (whose handler closes the connection) and REQUEST_CALLBACKRESPONSE.
bool RequestGetsReply(uint16_t code);

}  // namespace qdb
