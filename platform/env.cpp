// The environment: every variable the door reads is named in one table, and the readers refuse
// any other name, so the table (and the guide's, which a test holds to it) stays the whole of
// what the door reads.
#include "platform/env.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "util/rt_error.h"

namespace {

constexpr int32_t kLocUnlistedVariable = 60030;

constexpr std::string_view kEnvironmentNames[] = {
    kEnvLib,      kEnvNode,      kEnvDrive, kEnvDirectory, kEnvFossil, kEnvPort,         kEnvIrq, kEnvComFamily,
    kEnvWatchDir, kEnvBenchSpin, kEnvLcAll, kEnvLcCtype,   kEnvLang,   kEnvSyslogSocket, kEnvTz,
};

// Raises internal error 51 for a name not in EnvironmentNames ("COM" itself is only the
// family's name: COM1, COM2, ... are read).
void RequireListed(const char* name) {
  const std::string_view n(name);
  const std::string_view com(kEnvComFamily);
  const bool numberedCom = n.size() > com.size() && n.starts_with(com) &&
                           std::all_of(n.begin() + com.size(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool listed = n != com && std::find(std::begin(kEnvironmentNames), std::end(kEnvironmentNames), n) !=
                                      std::end(kEnvironmentNames);
  if (!numberedCom && !listed) RaiseError(kErrInternal, kLocUnlistedVariable);
}

}  // namespace

std::span<const std::string_view> EnvironmentNames() { return kEnvironmentNames; }

std::string EnvValue(const char* name) {
  RequireListed(name);
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool EnvIsSet(const char* name) {
  RequireListed(name);
  return std::getenv(name) != nullptr;
}
