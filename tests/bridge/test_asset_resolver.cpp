/*
 * Checks how an asset name becomes a path: an override wins, and the folder in FACEREEL_ASSETS
 * comes before the install folder. The tests put probe files into scratch folders and compare the
 * paths returned. Environment and overrides are shared by the whole process, so scoped objects
 * hold them and restore the earlier state even when a test returns early.
 */
#include "bridge/asset_resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;

// Sets FACEREEL_ASSETS (or unsets it for nullopt) for the life of the object.
class ScopedAssetsEnv {
 public:
  explicit ScopedAssetsEnv(const std::optional<std::string>& value) {
    // The old value is copied into a string at once, since the pointer from getenv may not survive
    // the setenv that follows.
    if (const char* old = std::getenv("FACEREEL_ASSETS")) old_ = old;
    value ? setenv("FACEREEL_ASSETS", value->c_str(), 1) : unsetenv("FACEREEL_ASSETS");
  }
  ~ScopedAssetsEnv() { old_ ? setenv("FACEREEL_ASSETS", old_->c_str(), 1) : unsetenv("FACEREEL_ASSETS"); }

 private:
  std::optional<std::string> old_;
};

// Creates the file with its parent folders and returns the path, so it can be used in an
// initialiser. The temporary stream is closed at the end of its statement, so the file is complete
// on return.
fs::path Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << path.string();
  return path;
}

class AssetResolverTest : public ::testing::Test {};

TEST_F(AssetResolverTest, FindsTheModelFilesOfTheAssetFolderThroughBothResolvers) {
  const fs::path cascade = testing::CascadePath();
  const fs::path predictor = testing::ShapePredictorPath();
  // Runs once with the variable unset and once with it naming the asset folder; both must lead to
  // the same files.
  for (const std::optional<std::string>& env :
       {std::optional<std::string>{}, std::optional{testing::AssetDir().string()}}) {
    ScopedAssetsEnv scoped(env);
    EXPECT_EQ(fs::path(GetFilePath("haarcascade_frontalface_alt.xml")), cascade.lexically_normal());
    EXPECT_EQ(fs::path(GetDlibFilePath("sp_human_face_68.dat")), predictor.lexically_normal());
  }
}

TEST_F(AssetResolverTest, MissingAssetGivesAnEmptyPath) {
  EXPECT_EQ(GetFilePath("no_such_asset.xml"), "");
  EXPECT_EQ(GetDlibFilePath(""), "");
  ScopedAssetsEnv scoped("/nonexistent/facereel/assets");
  EXPECT_EQ(GetFilePath("no_such_asset.xml"), "");
  EXPECT_FALSE(GetFilePath("haarcascade_frontalface_alt.xml").empty()) << "a bad variable must fall through";
}

TEST_F(AssetResolverTest, SearchesTheFolderThenModelsDemoAndResources) {
  const fs::path dir = testing::ScratchDir("asset_resolver_subfolders");
  ScopedAssetsEnv scoped(dir.string());
  // Each step removes the best candidate, so the next one in order must win.
  const fs::path candidates[] = {dir / "a.bin", dir / "models" / "a.bin", dir / "demo" / "a.bin",
                                 dir / "resources" / "a.bin"};
  for (const fs::path& c : candidates) Touch(c);
  for (const fs::path& c : candidates) {
    EXPECT_EQ(fs::path(GetFilePath("a.bin")), c);
    fs::remove(c);
  }
  EXPECT_EQ(GetFilePath("a.bin"), "");
  fs::create_directories(dir / "folder.bin");
  EXPECT_EQ(GetFilePath("folder.bin"), "") << "a folder is not an asset file";
}

TEST_F(AssetResolverTest, OverrideWinsAndIsTakenAsGiven) {
  const fs::path dir = testing::ScratchDir("asset_resolver_override");
  const fs::path own = Touch(dir / "mine.dat");
  const fs::path absent = dir / "absent.dat";
  {
    // Overrides are compared as strings, not as paths, because they must come back exactly as they
    // were set.
    AssetOverrides command;
    command.Set("sp_human_face_68.dat", own.string());
    EXPECT_EQ(GetDlibFilePath("sp_human_face_68.dat"), own.string());
    {
      // A newer object wins, a missing file included; when it goes, the older one holds again.
      AssetOverrides inner;
      inner.Set("sp_human_face_68.dat", absent.string());
      EXPECT_EQ(GetDlibFilePath("sp_human_face_68.dat"), absent.string());
      EXPECT_EQ(GetFilePath("haarcascade_frontalface_alt.xml"),
                testing::CascadePath().lexically_normal().string())
          << "names it does not set resolve as before";
    }
    EXPECT_EQ(GetDlibFilePath("sp_human_face_68.dat"), own.string());
    // Setting a name again on the same object replaces its earlier path.
    command.Set("sp_human_face_68.dat", absent.string());
    EXPECT_EQ(GetDlibFilePath("sp_human_face_68.dat"), absent.string());
  }
  // The overrides ended with their object.
  EXPECT_EQ(fs::path(GetDlibFilePath("sp_human_face_68.dat")),
            testing::ShapePredictorPath().lexically_normal());
}

TEST_F(AssetResolverTest, EnvironmentFolderComesBeforeTheInstallFolder) {
  // Goes from the running program up two levels and into share: /p/bin/test gives
  // /p/share/facereel.
  const fs::path install =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "facereel";
  // Remove afterwards only what this test created.
  const fs::path created = fs::exists(install.parent_path()) ? install : install.parent_path();
  // Like created, this has to be determined before Touch makes the folders, or the cleanup could
  // not tell old from new.
  const bool existed = fs::exists(install);
  const fs::path fromInstall = Touch(install / "models" / "facereel_resolver_probe.bin");
  const fs::path env = testing::ScratchDir("asset_resolver_env");
  // The same file name exists in both folders, so only the search order decides which path is
  // returned.
  const fs::path fromEnv = Touch(env / "facereel_resolver_probe.bin");
  {
    ScopedAssetsEnv scoped(env.string());
    EXPECT_EQ(fs::path(GetFilePath("facereel_resolver_probe.bin")), fromEnv);
  }
  {
    ScopedAssetsEnv scoped(std::nullopt);
    EXPECT_EQ(fs::path(GetFilePath("facereel_resolver_probe.bin")), fromInstall.lexically_normal());
  }
  // If the install folder was there before, only the probe file goes; otherwise the topmost folder
  // this test made goes with all its contents.
  existed ? void(fs::remove(fromInstall)) : void(fs::remove_all(created));
}

}  // namespace
}  // namespace facereel
