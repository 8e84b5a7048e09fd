// The login block is read by the server and written by the client: it lives with the codec.
#pragma once

#include "engine/remote/login_block.h"
