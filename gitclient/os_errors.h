// Where a failure of the operating system becomes the client's failure: a
// platform::OsError thrown below comes out as an Error with the same text
// ("<operation> <path>: <system message>").
#pragma once

#include <utility>

#include "gitclient/error.h"
#include "platform/os_error.h"

namespace gitclient {

// Runs `work` and gives back what it returns, an OsError turned into an Error.
template <class Work>
decltype(auto) with_os_errors_as_errors(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const platform::OsError& error) {
    throw Error(error.what());
  }
}

}  // namespace gitclient
