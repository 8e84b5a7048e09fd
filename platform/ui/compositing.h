// Whether the window system blends a half-transparent window with what lies under it. Where no
// compositor does (an X11 display without a compositing manager), a window's opacity is
// ignored and a "half-transparent" cover is drawn solid.
#pragma once

// On X11 a compositing manager owns the selection _NET_WM_CM_S<screen> of the screen; it is
// asked at each call, as a compositor may start or stop while the program runs. Every other
// window system (Wayland, and the platforms that draw nowhere, such as the offscreen one) is
// taken to composite.
bool WindowSystemComposites();
