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
  home_.makeDirectory("p/.git/worktrees/f/logs");
  ASSERT_EQ(::mkfifo(at("p/.git/worktrees/f/logs/HEAD").c_str(), 0600), 0);

  const std::string tree = at("p");
  const BackendReflogFile head{
      .path = dir + "/logs/HEAD", .worktree = tree, .headFile = dir + "/HEAD"};
  const BackendReflogFile linked{.path = dir + "/worktrees/b/logs/HEAD",
                                 .worktree = at("trees/b"),
                                 .headFile = dir + "/worktrees/b/HEAD",
                                 .isLinked = true};
  const auto branch = [&](const std::string& name) {
    return BackendReflogFile{
        .path = dir + "/logs/refs/heads/" + name, .worktree = tree, .branch = name};
  };
  EXPECT_THAT(BackendGitLayout::reflogFiles(dir),
              ElementsAre(head, branch("b"), branch("feature/a"), branch("main"), linked));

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
  home_.write("loop/commondir", "../loop\n");
  home_.write("empty/commondir", " \n");
  home_.write("relative/commondir", "../other/./\n");
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"", std::nullopt},
      {"gitdir:  \n", std::nullopt},
      {" gitdir: /x\n", std::nullopt},
      {"gitdir: " + std::string(70'000, 'x'), std::nullopt},
      {std::string("\xff\0\n", 3) + "gitdir: /x/../y/", "/y"},
      {"gitdir: .git\n", at("p/.git")},
      {"gitdir: ../loop\n", at("loop")},
      {"gitdir: ../empty", at("empty")},
      {"gitdir: " + at("relative") + "\r\n", at("other")},
      {"gitdir: ../gone", at("gone")}};
  for (const auto& [dotGit, commonDir] : rows) {
    home_.write("p/.git", dotGit);
    EXPECT_EQ(BackendGitLayout::commonDir(at("p")), commonDir) << dotGit;
    EXPECT_THAT(BackendGitLayout::reflogFiles(commonDir.value_or(at("p/.git"))), IsEmpty());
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
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"git@github.com:Owner/Repo.git", "owner/repo"},
      {"https://GitHub.com/Owner/Repo", "owner/repo"},
      {"https://me:secret@www.github.com/o/r.git/", "o/r"},
      {"ssh://git@ssh.github.com:443/o/r.git", "o/r"},
      {"git@github.com:443/r", "443/r"},
      {"https://github.com//o//r/tree/main", "o/r"},
      {"https://github.com/o/.git", std::nullopt},
      {"https://github.com/o", std::nullopt},
      {"https://github.com", std::nullopt},
      {"https://github.com.example.org/o/r", std::nullopt},
      {"https://notgithub.com/o/r", std::nullopt},
      {"git@gitlab.com:o/r.git", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [url, slug] : rows)
    EXPECT_EQ(BackendGitLayout::slug(url), slug) << url;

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
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"[a]\nk=1\n[b]\n\tk = 2 ; no\nk=3", "2"},
      {"[b]\nkk=1\nk\n[ b ]\nk=2", std::nullopt},
      {"k=1\n[b]\n;k=2\n K\t= \"x ;\" y # z\\", "x ; y"},
      {"[b]\nk=", ""},
      {"[b]\nk=\\", "\\"}};
  for (const auto& [text, value] : rows)
    EXPECT_EQ(BackendGitConfig::value(text, "[b]", "k"), value) << text;
}

}  // namespace
}  // namespace tessivane
