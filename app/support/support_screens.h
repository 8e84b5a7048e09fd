// The support screens' entries in the screen registry: the message to the technical support,
// the version check and its silent run at start.
#pragma once

class TScreenRegistry;

void RegisterSupportScreens(TScreenRegistry& registry);
