#include "github/GitHubAttribution.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "github/GitHubRemoteURL.h"
#include "helpers/GitRepository.h"
#include "helpers/TempHome.h"

namespace tessivane {
namespace {

TEST(GitHubRemoteURLTest, TakesTheFormsOfAnAddress) {
  struct Case {
    const char* url;
    const char* name;  // null for none
  };
  const Case cases[] = {
      {"https://github.com/Owner/Repo.git", "Owner/Repo"},
      {" \"https://me:secret@GitHub.com/o/r.GIT\" ", "o/r"},
      {"ssh://git@ssh.github.com:443/o/r.git", "o/r"},
      {"git@github.com:o/r.git", "o/r"},
      {"'git@www.github.com:o/r'", "o/r"},
      {"git@github.com:o/r.git.git", "o/r.git"},
      {"https://github.com/o/r/", "o/r"},
      {"git@github.com:/o/r.git/", "o/r"},
      {"github.com:o/r", nullptr},
      {"/srv/github.com/o/r", nullptr},
      {"https://example.com/github.com/o/r", nullptr},
      {"git@notgithub.com:o/r", nullptr},
      {"https://github.com/o", nullptr},
      {"https://github.com/o/r/pulls", nullptr},
      {"https://github.com//r", nullptr},
      {"https://github.com/o/.git", nullptr},
      {"git@github.com:", nullptr},
      {"", nullptr},
  };
  for (const Case& item : cases) {
    const auto name = GitHubRemoteURL::nameWithOwner(item.url);
    EXPECT_EQ(name.value_or("none"), item.name == nullptr ? "none" : item.name) << item.url;
  }
}

TEST(GitHubRemoteURLTest, ReadsTheRemotesOnly) {
  const std::vector<std::string> expected = {"a", "b", "c=d"};
  EXPECT_EQ(GitHubRemoteURL::remoteURLs("[core]\n\turl = no\n [remote \"origin\"]\r\n\tURL = a\r\n"
                                        "\tfetch = +refs/heads/*\n\tpushurl=b\n[branch \"x\"]\n"
                                        "url = no\n[remotes]\nurl = no\n[remote \"up\"]\n"
                                        "; url\nurl =c=d"),
            expected);
}

TEST(GitHubAttributionTest, ReadsTheBranchOfARollout) {
  const TempHome home;
  const std::string meta =
      R"({"type":"session_meta","payload":{"id":"x","git":{"commit_hash":"1","branch":"feat/a"}}})";
  // The line is longer than a chunk, as those with instructions are.
  const std::string instructions =
      R"({"payload":{"base":")" + std::string(70'000, 'x') + R"(","git":{"branch":"b"}}})";
  EXPECT_EQ(GitHubAttribution::codexBranch(home.write("a", meta + "\n{}\n")), "feat/a");
  EXPECT_EQ(GitHubAttribution::codexBranch(home.write("b", instructions + "\n")), "b");
  EXPECT_EQ(GitHubAttribution::codexBranch(home.write("c", meta)), std::nullopt) << "half written";
  EXPECT_EQ(GitHubAttribution::codexBranch(home.path("missing")), std::nullopt);
  for (const char* line : {"",
                           "[]",
                           "{",
                           R"({"payload":{"git":null}})",
                           R"({"payload":{"git":{"branch":7}}})",
                           R"({"git":{"branch":"b"}})"})
    EXPECT_EQ(GitHubAttribution::parseCodexBranch(line), std::nullopt) << line;
}

class GitHubAttributionRun : public testing::Test {
 protected:
  GitHubAttributionRun() {
    clone_.git({"remote", "add", "origin", "git@github.com:Me/Shed.git"});
    clone_.commit("one");
    clone_.git({"branch", "spare"});
    clone_.git({"worktree", "add", home_.path("linked"), "-b", "feature"});
    fork_.git({"remote", "add", "upstream", "https://github.com/me/shed"});
    fork_.commit("one");
    fork_.git({"checkout", "-b", "forked"});
  }

  AgentSession session(const std::string& name, const std::string& cwd, int minutes) {
    return {.agent = Agent::claude,
            .nativeID = name,
            .cwd = cwd,
            .activity = ManualClock::defaultStart + std::chrono::minutes(minutes)};
  }

  std::string placed(const std::string& repo, const std::optional<std::string>& branch) {
    const auto branchOf = [this](const AgentSession& session) -> std::optional<std::string> {
      const auto found = branches_.find(session.nativeID);
      return found == branches_.end() ? std::nullopt : std::optional(found->second);
    };
    const GitHubTarget found = attribution_.target({.repo = repo,
                                                    .branch = branch,
                                                    .date = ManualClock::defaultStart,
                                                    .commonDirs = dirs_,
                                                    .sessions = sessions_,
                                                    .branchOf = branchOf});
    return found.projectRoot + " " + found.projectName + " " +
           (found.session ? found.session->nativeID : "-");
  }

  TempHome home_;
  GitRepository clone_{home_, "clone"};
  GitRepository fork_{home_, "fork"};
  ProjectRootResolver roots_{home_.path()};
  GitHubAttribution attribution_{roots_};
  std::vector<std::string> dirs_ = {clone_.gitDir(), fork_.gitDir()};
  std::vector<AgentSession> sessions_;
  std::map<std::string, std::string> branches_;
};

TEST_F(GitHubAttributionRun, NarrowsDownFromTheRepositoryToTheSession) {
  const std::string main = clone_.path() + " clone -";
  EXPECT_EQ(placed("Else/Shed", "feature"), "github:else/shed shed -");
  EXPECT_EQ(placed("ME/shed", std::nullopt), main);
  EXPECT_EQ(placed("me/shed", ""), main);
  EXPECT_EQ(placed("me/shed", "spare"), main) << "checked out nowhere";
  EXPECT_EQ(placed("me/shed", "feature"), home_.path("linked") + " linked -");
  EXPECT_EQ(placed("me/shed", "forked"), fork_.path() + " fork -");

  home_.makeDirectory("linked/src");
  sessions_ = {session("far", home_.path("linked"), -90),
               session("near", home_.path("linked/src"), 30),
               session("same", clone_.path(), -30),
               session("elsewhere", GitRepository(home_, "other").path(), 0),
               session("unknown", clone_.path(), 0)};
  branches_ = {
      {"far", "feature"}, {"near", "feature"}, {"same", "feature"}, {"elsewhere", "feature"}};
  EXPECT_EQ(placed("me/shed", "feature"), home_.path("linked") + " linked near");
  EXPECT_EQ(placed("me/shed", "spare"), main) << "no session of another branch";
}

TEST_F(GitHubAttributionRun, WithoutAWorkingTreeThereIsTheRepositoryOnly) {
  const GitRepository bare(home_, "bare.git", {"--bare"});
  home_.append("bare.git/config", "[remote \"origin\"]\n\turl = https://github.com/me/bare.git\n");
  dirs_ = {bare.path()};
  EXPECT_EQ(placed("me/bare", "main"), "github:me/bare bare -");
}

TEST_F(GitHubAttributionRun, ReadsAConfigOnce) {
  const std::string before = placed("me/shed", "spare");
  clone_.git({"remote", "set-url", "origin", "https://github.com/me/other"});
  EXPECT_EQ(placed("me/shed", "spare"), before);
  EXPECT_EQ(placed("me/other", "spare"), "github:me/other other -");
}

}  // namespace
}  // namespace tessivane
