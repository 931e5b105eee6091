// Names for parameterised cases: gtest takes only letters, digits and '_',
// and the tables name their rows in plain words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace testsupport {

inline std::string CaseIdentifier(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

/// For INSTANTIATE_TEST_SUITE_P over rows that have a `name`.
template <typename Row>
std::string CaseName(const ::testing::TestParamInfo<Row>& info) {
  return CaseIdentifier(info.param.name);
}

}  // namespace testsupport
