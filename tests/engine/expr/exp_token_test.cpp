#include "engine/expr/exp_token.h"
#include <gtest/gtest.h>
namespace qdb { namespace {
TEST(ExpToken, Smoke) { TExpToken t; EXPECT_EQ(t.ValueBufferSize(), 1024); }
}}
