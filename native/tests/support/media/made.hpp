#pragma once
// A made fixture as a test assertion: ASSERT_TRUE(made(make_clip(...)))
// fails with the maker's error message.

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace test_support {

template <class T>
::testing::AssertionResult made(const core::Result<T>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error().message();
}

}  // namespace test_support
