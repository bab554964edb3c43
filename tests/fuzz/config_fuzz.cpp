// Feeds arbitrary bytes to the configuration parser and to every check that
// opening a repository makes on the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gitclient/config/config.h"
#include "gitclient/error.h"
#include "gitclient/pull/remote_config.h"
#include "gitclient/refs/refspec.h"
#include "gitclient/repository/config_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    gitclient::Config config = gitclient::Config::parse(text);
    // Each remote is read in its own try, so a bad remote does not keep the later ones from being
    // checked.
    for (const std::string& name : config.subsections("remote")) {
      try {
        gitclient::RemoteConfig remote = gitclient::read_remote_config(config, name);
        for (const gitclient::Refspec& spec : remote.fetch) {
          for (const std::string& url : remote.urls) {
            // local_name is only asked for URLs the refspec matches, plus its own source below.
            if (spec.matches(url)) (void)spec.local_name(url);
          }
          (void)spec.local_name(spec.source());
        }
      } catch (const gitclient::Error&) {
      }
    }
    // The repository checks have their own try so that the get_bool lookup still runs when one of
    // them throws.
    try {
      gitclient::validate_repository_config(config);
      gitclient::check_repository_format(config);
    } catch (const gitclient::Error&) {
    }
    (void)config.get_bool("core", "", "protectntfs");
  } catch (const gitclient::Error&) {
  }
  // Every path returns 0; only a crash or an exception other than gitclient::Error fails the run.
  return 0;
}
