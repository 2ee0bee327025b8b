// ./check, the README's test command and the one list of the project's Debian packages, which
// ./play and CI install from: what it does when packages are missing, as root and as another
// user. dpkg-query, apt-get and id are stand-ins in a folder of the test's own at the front of
// PATH, so nothing is installed and the user can be either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "testkit/test_support.h"

namespace {

const std::string kCheck = std::string(VOLTARI_SOURCE_DIR) + "/check";

struct Stand {
  TempDir dir;
  Stand() {
    // Installed: the packages named in $INSTALLED (the last argument is the package asked
    // about). apt-get notes its arguments.
    Script("dpkg-query",
           "for a; do pkg=$a; done\n"
           "for p in $INSTALLED; do [ \"$p\" = \"$pkg\" ] && { printf 'install ok installed'; exit 0; }; done\n"
           "exit 1\n");
    Script("apt-get", "echo \"$*\" >>\"" + dir / "apt.log" + "\"\n");
    Script("id", "echo \"$FAKE_UID\"\n");
  }
  void Script(const std::string& name, const std::string& body) {
    WriteFile(dir / name, "#!/bin/sh\n" + body);
    chmod((dir / name).c_str(), 0755);
  }
  // Runs ./check with `args` as user `uid` with `installed` installed; returns its status.
  int Run(const std::string& args, const std::string& uid, const std::string& installed, std::string& out) {
    const std::string command = "PATH='" + dir.path + "':\"$PATH\" FAKE_UID=" + uid + " INSTALLED='" + installed +
                                "' '" + kCheck + "' " + args + " 2>&1";
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string AptLog() const { return ReadFile(dir / "apt.log"); }
};

TEST(CheckScript, NamesOrInstallsWhatIsMissing) {
  const struct {
    const char* what;
    const char* args;
    const char* uid;
    const char* installed;
    int status;
    const char* printed;  // in the output ("" for nothing asked)
    const char* apt;      // apt-get's calls
  } cases[] = {
      {"another user is told the one line", "--install play", "1000", "g++ cmake", 1,
       "\n    sudo apt-get install make pkg-config libsodium-dev\n", ""},
      {"root installs it", "--install play", "0", "g++ cmake", 0, "Installing make pkg-config libsodium-dev",
       "update -qq\ninstall -y -qq make pkg-config libsodium-dev\n"},
      {"nothing missing, nothing done", "--install play", "1000", "g++ cmake make pkg-config libsodium-dev", 0, "", ""},
      {"a package two sets share is named once", "--install play deb cluster league", "1000",
       "g++ cmake make pkg-config libsodium-dev dpkg-dev fakeroot glusterfs-server glusterfs-client", 1,
       "\n    sudo apt-get install nftables iproute2 binkd\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand s;
    std::string out;
    EXPECT_EQ(s.Run(c.args, c.uid, c.installed, out), c.status) << out;
    if (*c.printed) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(s.AptLog(), c.apt);
  }
}

TEST(CheckScript, ListsTheSetsAndRefusesAnUnknownOne) {
  Stand s;
  std::string out;
  ASSERT_EQ(s.Run("--packages play", "1000", "", out), 0);
  EXPECT_EQ(out, "g++ cmake make pkg-config libsodium-dev\n");
  ASSERT_EQ(s.Run("--packages test", "1000", "", out), 0);
  // The test set holds the play and deb sets, then what the tests add.
  EXPECT_EQ(out.rfind("g++ cmake make pkg-config libsodium-dev dpkg-dev fakeroot libgtest-dev libvterm-dev ", 0), 0u)
      << out;
  EXPECT_EQ(s.Run("--packages nosuch", "1000", "", out), 2);
  EXPECT_NE(out.find("no package set 'nosuch'"), std::string::npos) << out;
}

}  // namespace
