// Where things are in repositories that git itself made, and in ones that are broken.

#include "git/BackendGitLayout.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/BackendGitConfig.h"
#include "helpers/GitRepository.h"
#include "support/Files.h"

namespace tessivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

class BackendGitLayoutTest : public testing::Test {
 protected:
  std::string at(std::string_view path) const { return home_.path(path); }

  TempHome home_;
};

TEST_F(BackendGitLayoutTest, FindsTheLogsOfARepository) {
  GitRepository repository(home_, "p");
  const std::string dir = at("p/.git");
  EXPECT_THAT(BackendGitLayout::reflogFiles(dir), IsEmpty());
  repository.commit("One");
  repository.git({"branch", "feature/a"});
  repository.git({"worktree", "add", "-q", at("trees/b"), "-b", "b"});
  repository.git({"pack-refs", "--all"});
  home_.write("p/.git/logs/refs/heads/b.lock", "");
  fs::create_directory_symlink("..", at("p/.git/logs/refs/heads/loop"));
  ASSERT_EQ(::mkfifo(at("p/.git/logs/refs/heads/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(home_.makeDirectory("p/.git/worktrees/f/logs").append("/HEAD").c_str(), 0600),
            0);

  const BackendReflogFile linked{.path = dir + "/worktrees/b/logs/HEAD",
                                 .worktree = at("trees/b"),
                                 .headFile = dir + "/worktrees/b/HEAD",
                                 .isLinked = true};
  const auto branch = [&](const std::string& name) {
    return BackendReflogFile{
        .path = dir + "/logs/refs/heads/" + name, .worktree = at("p"), .branch = name};
  };
  EXPECT_THAT(BackendGitLayout::reflogFiles(dir),
              ElementsAre(
                  BackendReflogFile{
                      .path = dir + "/logs/HEAD", .worktree = at("p"), .headFile = dir + "/HEAD"},
                  branch("b"),
                  branch("feature/a"),
                  branch("main"),
                  linked));

  EXPECT_EQ(BackendGitLayout::commonDir(at("trees/b")), dir);
  EXPECT_EQ(BackendGitLayout::gitDir(at("trees/b")), dir + "/worktrees/b");
  EXPECT_EQ(BackendGitLayout::currentBranch(*linked.headFile), "b");
  EXPECT_EQ(BackendGitLayout::worktreeOnBranch(dir, "b"), at("trees/b"));
  EXPECT_EQ(BackendGitLayout::worktreeOnBranch(dir, "main"), at("p"));
  EXPECT_EQ(BackendGitLayout::worktreeOnBranch(dir, "feature/a"), std::nullopt);
  repository.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(BackendGitLayout::currentBranch(dir + "/HEAD"), std::nullopt);
  EXPECT_EQ(BackendGitLayout::worktreeOnBranch(dir, "main"), std::nullopt);
  // The worktree's directory is gone, the log of its HEAD is not.
  fs::remove_all(at("trees"));
  EXPECT_EQ(BackendGitLayout::reflogFiles(dir).back(), linked);
}

TEST_F(BackendGitLayoutTest, FindsTheTreesOfBareRepositoriesAndSubmodules) {
  GitRepository library(home_, "library");
  library.commit("One");
  GitRepository outer(home_, "p");
  outer.commit("One");
  outer.git({"submodule", "--quiet", "add", at("library"), "deps/library"});
  outer.gitIn(at("p/deps/library"), {"worktree", "add", "-q", at("tree"), "-b", "x"});
  const std::string module = at("p/.git/modules/deps/library");
  EXPECT_EQ(BackendGitLayout::commonDir(at("p/deps/library")), module);
  EXPECT_EQ(BackendGitLayout::commonDir(at("tree")), module);
  EXPECT_EQ(BackendGitLayout::mainWorktree(module), std::nullopt);
  EXPECT_EQ(BackendGitLayout::ownWorktree(module), at("p/deps/library"));
  EXPECT_EQ(BackendGitLayout::reflogFiles(module).front().worktree, at("p/deps/library"));
  EXPECT_EQ(BackendGitLayout::worktreeOnBranch(module, "x"), at("tree"));
  // The config names a directory that belongs to another repository by now.
  home_.write("p/deps/library/.git", "gitdir: ../../.git\n");
  EXPECT_EQ(BackendGitLayout::ownWorktree(module), std::nullopt);

  outer.git({"clone", "-q", "--bare", at("library"), at("bare.git")});
  outer.gitIn(at("bare.git"), {"worktree", "add", "-q", at("work"), "-b", "y"});
  EXPECT_EQ(BackendGitLayout::commonDir(at("work")), at("bare.git"));
  EXPECT_EQ(BackendGitLayout::commonDir(at("bare.git")), std::nullopt);
  EXPECT_EQ(BackendGitLayout::ownWorktree(at("bare.git")), std::nullopt);
  EXPECT_EQ(BackendGitLayout::reflogFiles(at("bare.git")).back().worktree, at("work"));
}

TEST_F(BackendGitLayoutTest, SurvivesPointersThatLeadNowhere) {
  struct Row {
    std::string dotGit = {};
    std::optional<std::string> commonDir = {};
  };
  home_.write("loop/commondir", "../loop\n");
  home_.write("empty/commondir", " \n");
  home_.write("relative/commondir", "../other/./\n");
  const std::string long64(70'000, 'x');
  for (const Row& row : {Row{"", std::nullopt},
                         Row{"gitdir:  \n", std::nullopt},
                         Row{" gitdir: /x\n", std::nullopt},
                         Row{"gitdir: " + long64, std::nullopt},
                         Row{std::string("\xff\0\n", 3) + "gitdir: /x/../y/", "/y"},
                         Row{"gitdir: .git\n", at("p/.git")},
                         Row{"gitdir: ../loop\n", at("loop")},
                         Row{"gitdir: ../empty", at("empty")},
                         Row{"gitdir: " + at("relative") + "\r\n", at("other")},
                         Row{"gitdir: ../gone", at("gone")}}) {
    home_.write("p/.git", row.dotGit);
    EXPECT_EQ(BackendGitLayout::commonDir(at("p")), row.commonDir) << row.dotGit;
    if (row.commonDir) {
      EXPECT_THAT(BackendGitLayout::reflogFiles(*row.commonDir), IsEmpty());
    }
  }
  ASSERT_EQ(::mkfifo(home_.makeDirectory("q").append("/.git").c_str(), 0600), 0);
  EXPECT_EQ(BackendGitLayout::commonDir(at("q")), std::nullopt);
  for (const std::string gitdir : {"gitdir", "", "\n", ".", "../../.."}) {
    home_.write("r/.git/worktrees/w/logs/HEAD", "");
    home_.write("r/.git/worktrees/w/gitdir", gitdir);
    EXPECT_EQ(BackendGitLayout::reflogFiles(at("r/.git")).front().worktree, std::nullopt) << gitdir;
  }
}

TEST_F(BackendGitLayoutTest, KnowsTheRepositoryOnGitHub) {
  struct Row {
    std::string url = {};
    std::optional<std::string> slug = {};
  };
  for (const Row& row : {Row{"git@github.com:Owner/Repo.git", "owner/repo"},
                         Row{"https://GitHub.com/Owner/Repo", "owner/repo"},
                         Row{"https://me:secret@www.github.com/o/r.git/", "o/r"},
                         Row{"ssh://git@ssh.github.com:443/o/r.git", "o/r"},
                         Row{"git@github.com:443/r", "443/r"},
                         Row{"https://github.com//o//r/tree/main", "o/r"},
                         Row{"https://github.com/o/.git", std::nullopt},
                         Row{"https://github.com/o", std::nullopt},
                         Row{"https://github.com", std::nullopt},
                         Row{"https://github.com.example.org/o/r", std::nullopt},
                         Row{"https://notgithub.com/o/r", std::nullopt},
                         Row{"git@gitlab.com:o/r.git", std::nullopt},
                         Row{"", std::nullopt}})
    EXPECT_EQ(BackendGitLayout::slug(row.url), row.slug) << row.url;

  GitRepository repository(home_, "p");
  EXPECT_EQ(BackendGitLayout::remoteSlug(repository.gitDir()), std::nullopt);
  repository.git({"remote", "add", "fork", "https://github.com/me/fork"});
  repository.git({"remote", "add", "origin", "git@github.com:Them/Project.git"});
  EXPECT_EQ(BackendGitLayout::remoteSlug(repository.gitDir()), "them/project");
}

// What git itself says of the same file is what counts.
TEST_F(BackendGitLayoutTest, ReadsValuesAsGitDoes) {
  GitRepository repository(home_, "p");
  for (const std::string value :
       {"../plain", "with blank", " edges ", "a#b;c", "q\"uo\\te", "t\tb"}) {
    repository.git({"config", "-f", at("config"), "core.worktree", value});
    const auto file = readWholeFile(at("config"), 100'000);
    EXPECT_EQ(BackendGitConfig::value(*file, "[core]", "WorkTree"), value) << *file;
  }
  struct Row {
    std::string text = {};
    std::optional<std::string> value = {};
  };
  for (const Row& row : {Row{"[a]\nk=1\n[b]\n\tk = 2 ; no\nk=3", "2"},
                         Row{"[b]\nkk=1\nk\n[ b ]\nk=2", std::nullopt},
                         Row{"k=1\n[b]\n;k=2\n K\t= \"x ;\" y # z\\", "x ; y"},
                         Row{"[b]\nk=", ""},
                         Row{"[b]\nk=\\", "\\"}})
    EXPECT_EQ(BackendGitConfig::value(row.text, "[b]", "k"), row.value) << row.text;
}

}  // namespace
}  // namespace tessivane
