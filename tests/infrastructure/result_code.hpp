#pragma once
// The code a result answers, so expectations read with the exact codes: "ok" or "STORAGE_FAILURE".

#include <string>

#include "domain/app_error.hpp"

namespace quillora::testing {

template <class T>
std::string code_of(const Result<T>& result) {
  return result ? "ok" : std::string(result.error().code());
}

}  // namespace quillora::testing
