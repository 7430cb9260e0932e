// Start-up against data folders that cannot be used: a folder that cannot be
// written ends the start with one message that says what and where, and a
// damaged playlist index is kept aside while the program starts. The window
// is painted before anything goes to the network.
#include "ui/app/Startup.h"

#include "core/settings/Settings.h"
#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/ModalWatcher.h"
#include "support/TestFolders.h"
#include "support/UnusedPort.h"
#include "ui/app/MainWindow.h"
#include "ui/share/ShareVideosDialog.h"
#include "ui/update/SoftwareUpdateDialog.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;
using namespace sonabox;
using namespace sonabox::test;

TEST(StartUp, ADataFolderThatCannotBeWrittenEndsTheStartWithOneMessage) {
  TestFolders folders;
  ModalWatcher boxes;
  // A file stands where the data folder should be.
  const std::string blocked = folders.Root() + "data/Tarnwell/Sonabox";
  fs::create_directories(fs::path(blocked).parent_path());
  WriteFileBytes(blocked, "mine");

  EXPECT_EQ(StartUp(), nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const std::string text = boxes.Boxes()[0].Text.toStdString();
  EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
  EXPECT_NE(text.find("could not be created or written"), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + blocked + "\""), std::string::npos) << text;
  EXPECT_EQ(fMain, nullptr);
  EXPECT_EQ(Settings, nullptr);
  EXPECT_EQ(ReadFileBytes(blocked), "mine");
}

// A damaged index is never replaced by an empty one: the user is asked, and
// "Quit" leaves everything as it is; with a full disk the rebuild fails and
// one message says so.
TEST(StartUp, ADamagedIndexIsLeftAsItIsWhenNotRebuilt) {
  TestFolders folders;
  StoreWriteString("VideoWebHost", "127.0.0.1:" + std::to_string(UnusedPort()));
  fs::create_directories(folders.DataPath() + "playlists");
  const std::string index = folders.DataPath() + "playlists.xml";
  WriteFileBytes(index, "garbage");
  const auto files = [&] {
    std::vector<std::string> names;
    // The program's own folders and lock file may appear; nothing else may.
    for (const auto &entry : fs::recursive_directory_iterator(folders.DataPath()))
      if (entry.path().filename() != "temp" && entry.path().filename() != "playlists.lock")
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = files();

  {
    ModalWatcher boxes(QMessageBox::No);
    EXPECT_EQ(StartUp(), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const std::string asked = boxes.Boxes()[0].Text.toStdString();
    EXPECT_NE(asked.find("\"" + index + "\" is damaged"), std::string::npos) << asked;
    EXPECT_NE(asked.find("\"" + folders.DataPath() + "playlists/\""), std::string::npos) << asked;
    EXPECT_NE(boxes.Boxes()[1].Text.toStdString().find("was left as it is"), std::string::npos);
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(ReadFileBytes(index), "garbage");

  {
    ModalWatcher boxes(QMessageBox::Yes);
    DiskFull full(0);
    EXPECT_EQ(StartUp(), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const std::string told = boxes.Boxes()[1].Text.toStdString();
    EXPECT_NE(told.find("could not be rebuilt"), std::string::npos) << told;
    EXPECT_NE(told.find("Nothing was changed"), std::string::npos) << told;
    EXPECT_EQ(told.find("new, empty"), std::string::npos) << told;
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(ReadFileBytes(index), "garbage");
}

// The categories, the check that a service answers and the update check all
// load the network library and start threads; the window's first paint does
// not wait for them. A window that has not been painted asks nothing; once
// painted, all three are asked.
TEST(StartUp, NothingGoesToTheNetworkBeforeTheFirstPaint) {
  TestFolders folders;
  ModalWatcher boxes;
  LocalHttpServer service;
  std::mutex mutex;
  std::vector<std::string> asked;
  service.Http().Get(".*", [&](const httplib::Request &request, httplib::Response &response) {
    const std::lock_guard lock(mutex);
    asked.push_back(request.path);
    response.status = 404;
  });
  service.Start();
  StoreWriteString("VideoDataHost", service.Host());
  StoreWriteString("ServiceHost", service.Host());
  StoreWriteString("VideoWebHost", "127.0.0.1:" + std::to_string(UnusedPort()));
  const auto count = [&](const std::string &path) {
    const std::lock_guard lock(mutex);
    return std::count(asked.begin(), asked.end(), path);
  };

  Settings = new TSettings();
  auto window = std::make_unique<TfMain>();
  QTest::qWait(500);
  EXPECT_EQ(count("/feeds/api/categories"), 0);
  window->show();
  // The Find page's categories and the check that a service answers.
  EXPECT_TRUE(ProcessEventsUntil([&] { return count("/feeds/api/categories") == 2; }));
  window.reset();

  TfMain *started = StartUp();
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(dShareVideos, nullptr);
  EXPECT_EQ(dSoftwareUpdate, nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] { return count("/interface/updates.php") == 1; }));
  EXPECT_NE(dShareVideos, nullptr);
  EXPECT_NE(dSoftwareUpdate, nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] { return count("/feeds/api/categories") == 4; }));
  ShutDown(started);
  EXPECT_TRUE(boxes.Boxes().empty());
}
