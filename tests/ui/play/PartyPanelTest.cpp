// The Play page's party panel as the host meets it, against a real
// sonabox-server: the switch shows the guests' address and its QR code, on
// the page and inside the expanded video's top right corner, Up next lists who queued
// what as typed, Remove, Clear and Lock adding change the server's party, and
// a server that cannot be reached is told while the playlist plays on.
#include "ui/play/PartyPanel.h"

#include "core/party/PartyClient.h"
#include "core/playback/Playback.h"
#include "core/playback/PlayerDocument.h"
#include "core/playlists/VideoRow.h"
#include "core/settings/Settings.h"
#include "server/ServerFixture.h"
#include "support/EventLoop.h"
#include "support/TestFolders.h"
#include "support/UnusedPort.h"
#include "ui/app/MainWindow.h"
#include "ui/play/ExpandedVideo.h"
#include "ui/play/PlayPage.h"
#include "ui/widgets/HtmlView.h"
#include "ui/widgets/MpvPlayer.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace sonabox::test {
namespace {

// Plays nothing: remembers the videos it was shown.
class ListeningPlayer : public TVideoPlayer {
public:
  void Show(const TVideoDetails &video) override { shown.push_back(video.Url); }
  void SetNext(const TVideoDetails &) override {}
  void Blank() override {}
  void SetPaused(bool) override {}
  void SeekTo(double) override {}
  double Position() const override { return 0; }
  double Duration() const override { return 0; }
  void SetVolume(int) override {}
  void SetMuted(bool) override {}
  void SetEvenLoudness(bool) override {}
  std::vector<std::string> shown;
};

class PartyPanelTest : public ::testing::Test {
protected:
  PartyPanelTest() {
    std::vector<server::TCatalogueVideo> videos(4);
    for (std::size_t i = 0; i < videos.size(); ++i) {
      videos[i].RelPath = "v" + std::to_string(i) + ".webm";
      videos[i].Title = "v" + std::to_string(i);
      videos[i].Seconds = 60;
      videos[i].Size = 1;
    }
    videos[2].Artist = "Cy & Co";
    running.Server().Catalogue().Apply(videos, {});
    for (const auto &video : videos) ids[video.Title] = video.Id;
    StoreWriteString("VideoWebHost", running.Server().WebHost());
    StoreWriteString("PartyHostKeyFile", running.Server().PartyHostKeyFile().string());

    playback.SetPlayer(&player);
    playback.SetPlayMode(TPlayMode::InOrder);
    TDataTable &table = playback.PlayList();
    table.DefineColumns(PlayListColumns());
    table.CreateEmpty();
    for (const char *url : {"p", "q"}) {
      TVideoDetails video;
      video.Url = url;
      video.Title = url;
      video.DurationSeconds = 60;
      table.Insert();
      StoreVideoInRow(video, table);
      table.Post();
    }
    table.First();
  }

  void Make() {
    panel = std::make_unique<TPartyPanel>(playback, nullptr);
    QObject::connect(panel.get(), &TPartyPanel::AddressChanged,
                     [this](const QString &address) { toldAddress = address; });
    panel->resize(320, 480);
    panel->show();
  }

  // A click on the box of a check box (its middle may be beyond its text).
  static void Tick(QCheckBox *box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }

  // Lets the panel hear from the server until the condition holds.
  static bool Until(const std::function<bool()> &done) { return ProcessEventsUntil(done); }

  std::vector<std::string> UpNext() const {
    std::vector<std::string> rows;
    for (int i = 0; i < panel->lstUpNext->count(); ++i)
      rows.push_back(panel->lstUpNext->item(i)->text().toStdString());
    return rows;
  }

  TRunningServer running;
  TestFolders folders; // the store the panel reads
  std::map<std::string, std::string> ids;
  ListeningPlayer player;
  TPlayback playback;
  std::unique_ptr<TPartyPanel> panel;
  QString toldAddress = "(nothing told)";
};

TEST_F(PartyPanelTest, TheSwitchShowsTheAddressAndTheHostsActionsChangeTheServersParty) {
  Make();
  EXPECT_TRUE(panel->imgPartyCode->isHidden());
  EXPECT_TRUE(panel->lstUpNext->isHidden());

  Tick(panel->cbParty);
  const QString address =
      "http://127.0.0.1:" + QString::number(running.Server().WebPort()) + "/party";
  ASSERT_TRUE(Until([&] { return panel->lbPartyAddress->text() == "Guests open\n" + address; }))
      << panel->lbPartyAddress->text().toStdString();
  EXPECT_TRUE(running.Server().Party().State().On);
  EXPECT_TRUE(panel->cbParty->isChecked());
  EXPECT_FALSE(panel->imgPartyCode->isHidden());
  EXPECT_FALSE(panel->lstUpNext->isHidden());
  // The code shown is the address's, which the expanded window is told too.
  EXPECT_EQ(panel->imgPartyCode->pixmap().toImage().convertToFormat(QImage::Format_Mono),
            PartyQrCode(address.toStdString(), 2));
  EXPECT_EQ(toldAddress, address);

  // Guests queue; each row names the video as the now-playing line does, and
  // the guest's name as typed.
  server::TParty &party = running.Server().Party();
  const std::string ann = party.Join("Ann").Token;
  const std::string bob = party.Join("<b>Bob</b>").Token;
  ASSERT_TRUE(party.Queue(ann, ids["v1"]));
  ASSERT_TRUE(party.Queue(bob, ids["v2"]));
  ASSERT_TRUE(party.Queue(ann, ids["v3"]));
  ASSERT_TRUE(Until([&] { return panel->lstUpNext->count() == 3; }));
  EXPECT_EQ(UpNext(), (std::vector<std::string>{"v1 (queued by Ann)",
                                                "Cy & Co \u2013 v2 (queued by <b>Bob</b>)",
                                                "v3 (queued by Ann)"}));

  // Remove wants a row; it takes the chosen one away on the server.
  panel->lstUpNext->setCurrentRow(-1);
  EXPECT_FALSE(panel->btnRemove->isEnabled());
  panel->lstUpNext->setCurrentRow(1);
  ASSERT_TRUE(panel->btnRemove->isEnabled());
  QTest::mouseClick(panel->btnRemove, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return party.State().Next.size() == 2; }));
  EXPECT_EQ(party.State().Next[1].Title, "v3");
  ASSERT_TRUE(Until([&] { return panel->lstUpNext->count() == 2; }));

  // Lock adding: guests can queue nothing more until it is unticked.
  Tick(panel->cbLockAdding);
  ASSERT_TRUE(Until([&] { return party.State().Locked; }));
  EXPECT_EQ(party.Queue(bob, ids["v0"]).Refusal, server::TPartyRefusal::Locked);
  Tick(panel->cbLockAdding);
  ASSERT_TRUE(Until([&] { return !party.State().Locked; }));
  ASSERT_TRUE(Until([&] { return !panel->cbLockAdding->isChecked(); }));

  // Clear empties the queue, and has nothing more to clear.
  ASSERT_TRUE(panel->btnClear->isEnabled());
  QTest::mouseClick(panel->btnClear, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return party.State().Next.empty(); }));
  ASSERT_TRUE(Until([&] { return panel->lstUpNext->count() == 0; }));
  EXPECT_FALSE(panel->btnClear->isEnabled());

  // The switch off ends the party: no address, no code, on the page or beside the video.
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return panel->lbPartyAddress->text() == "The party is off."; }));
  EXPECT_FALSE(party.State().On);
  EXPECT_FALSE(panel->cbParty->isChecked());
  EXPECT_TRUE(panel->imgPartyCode->isHidden());
  EXPECT_TRUE(panel->lstUpNext->isHidden());
  EXPECT_EQ(toldAddress, "");
}

// The program closed and started again during a party goes on hosting it:
// the guests' videos play next with no new tick of the switch.
TEST_F(PartyPanelTest, AProgramStartedAgainDuringAPartyGoesOnHostingIt) {
  Make();
  panel->FollowRememberedParty(); // never switched on: nothing followed
  EXPECT_EQ(panel->Client(), nullptr);
  Tick(panel->cbParty);
  server::TParty &party = running.Server().Party();
  ASSERT_TRUE(Until([&] { return party.State().On && panel->cbParty->isChecked(); }));
  ASSERT_TRUE(party.Queue(party.Join("Ann").Token, ids["v1"]));

  panel.reset(); // the program closes with the party on
  Make();
  EXPECT_FALSE(panel->cbParty->isChecked()); // nothing from the network before the first paint
  panel->FollowRememberedParty();
  ASSERT_TRUE(Until([&] { return panel->lstUpNext->count() == 1; }));
  EXPECT_TRUE(panel->cbParty->isChecked());
  EXPECT_EQ(UpNext(), (std::vector<std::string>{"v1 (queued by Ann)"}));
  playback.Play();
  playback.PlayerEnded();
  ASSERT_TRUE(Until([&] { return player.shown.size() == 2; }));
  EXPECT_EQ(player.shown, (std::vector<std::string>{"p", ids["v1"]}));

  // Switched off, it is not followed at the next start.
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return !party.State().On; }));
  panel.reset();
  Make();
  panel->FollowRememberedParty();
  EXPECT_EQ(panel->Client(), nullptr);
}

TEST_F(PartyPanelTest, AServerThatCannotBeReachedIsToldAndThePlaylistPlaysOn) {
  StoreWriteString("VideoWebHost", "127.0.0.1:" + std::to_string(UnusedPort()));
  Make();
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return panel->lbPartyAddress->text().contains("cannot be reached"); }))
      << panel->lbPartyAddress->text().toStdString();
  EXPECT_FALSE(panel->cbParty->isChecked());
  EXPECT_TRUE(panel->imgPartyCode->isHidden());
  EXPECT_TRUE(panel->lstUpNext->isHidden());
  EXPECT_EQ(toldAddress, "(nothing told)"); // no address ever shown

  playback.Play();
  playback.PlayerEnded();
  playback.PlayerEnded();
  EXPECT_EQ(player.shown, (std::vector<std::string>{"p", "q", "p"}));
  EXPECT_EQ(playback.NowPlayingLine(), "Now playing: p");
}

// The whole code of the address, in whole modules, centred at the top of the
// picture; the size of its modules, or 0 when there is none.
int CodeScaleAtTop(const QImage &picture, const QString &address) {
  const QImage shown = picture.convertToFormat(QImage::Format_RGB32);
  for (int scale = 2; scale <= 64; ++scale) {
    const QImage code =
        PartyQrCode(address.toStdString(), scale).convertToFormat(QImage::Format_RGB32);
    if (code.width() > shown.width() || code.height() > shown.height()) break;
    if (shown.copy((shown.width() - code.width()) / 2, 0, code.width(), code.height()) == code)
      return scale;
  }
  return 0;
}

TEST_F(PartyPanelTest, TheExpandedVideoShowsTheAddressInsideTheVideosTopRightCorner) {
  Make();
  QWidget owner;
  owner.resize(800, 600);
  owner.show();
  QPointer<TdExpandedVideo> window = new TdExpandedVideo(owner, playback);
  THtmlView *view = window->wbExpandedVideo;
  panel->ShowInCorner(*view);
  window->show();
  ShowPlayer(ids["v0"], *view);
  ASSERT_NE(view->Player(), nullptr);
  TMpvPlayer *video = view->Player();
  EXPECT_TRUE(video->Overlay().isNull()); // no party yet: nothing over the video

  const QString address =
      "http://127.0.0.1:" + QString::number(running.Server().WebPort()) + "/party";
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return video->OverlayShown(); }));

  // Inside the video, its top right corner 12 pixels in from the video's,
  // whole, at the window's smallest size too; the code a quarter of the
  // video's height, the core taking the picture each time.
  for (const QSize size : {window->size(), QSize(624, 409)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    ASSERT_TRUE(Until([&] {
      return video->OverlayShown() && video->OverlayAt() + QPoint(video->Overlay().width(), 0) ==
                                          QPoint(view->width() - 12, 12);
    })) << video->OverlayAt().x()
        << "," << video->OverlayAt().y() << " in " << view->width();
    const QImage shown = video->Overlay();
    EXPECT_TRUE(view->rect().contains(QRect(video->OverlayAt(), shown.size())));
    const int scale = CodeScaleAtTop(shown, address);
    ASSERT_GT(scale, 0);
    const int modules = PartyQrCode(address.toStdString(), 1).height();
    EXPECT_GE(scale * modules, view->height() / 4 - modules);
    EXPECT_LE(scale * modules, view->height() / 4);
  }

  // The switch off takes it away; a window opened while the party is on shows it from the start.
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return video->Overlay().isNull(); }));
  Tick(panel->cbParty);
  ASSERT_TRUE(Until([&] { return video->OverlayShown(); }));
  window->close();
  ASSERT_TRUE(Until([&] { return window.isNull(); }));
  window = new TdExpandedVideo(owner, playback);
  view = window->wbExpandedVideo;
  panel->ShowInCorner(*view);
  window->show();
  ShowPlayer(ids["v0"], *view);
  ASSERT_NE(view->Player(), nullptr);
  ASSERT_TRUE(Until([&] { return view->Player()->OverlayShown(); }));
  EXPECT_GT(CodeScaleAtTop(view->Player()->Overlay(), address), 0);
  delete window;
}

// The whole window with a party on and four entries waiting, at the first
// size of a window on two common screens: the panel's lines whole, inside
// the window and clear of each other, Up next three rows at least and the
// playlist a few.
TEST_F(PartyPanelTest, ThePlayPageHoldsThePartyWholeAtTheWindowsFirstSizes) {
  Settings = new TSettings();
  TfMain window;
  TPlayPage &page = *window.pPlay;
  TPartyPanel &panel = *page.pParty;
  TDataTable &rows = *page.cdsPlayList;
  rows.DefineColumns(PlayListColumns());
  rows.CreateEmpty();
  for (int i = 0; i < 20; ++i) {
    rows.Insert();
    rows.FieldByName("Title").SetAsString("Song " + std::to_string(i + 1));
    rows.FieldByName("Url").SetAsString("id" + std::to_string(i + 1));
    rows.Post();
  }
  window.resize(1094, 640);
  window.show();
  Tick(panel.cbParty);
  ASSERT_TRUE(Until([&] { return running.Server().Party().State().On; }));
  server::TParty &party = running.Server().Party();
  const std::string ann = party.Join("Ann").Token, bob = party.Join("Bob").Token;
  for (const auto &[guest, title] : {std::pair{ann, "v0"}, {bob, "v1"}, {ann, "v2"}, {bob, "v3"}})
    ASSERT_TRUE(party.Queue(guest, ids[title]));
  ASSERT_TRUE(Until([&] { return panel.lstUpNext->count() == 4; }));

  for (const QSize size : {QSize(1094, 640), QSize(1024, 720)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    ASSERT_TRUE(Until([&] { return window.size() == size && page.isVisible(); }));
    test::RunUntilIdle();
    std::vector<QWidget *> shown;
    for (QWidget *part : std::initializer_list<QWidget *>{
             panel.cbParty, panel.imgPartyCode, panel.lbPartyAddress, panel.cbLockAdding,
             panel.btnRemove, panel.btnClear, panel.lbUpNext, panel.lstUpNext}) {
      SCOPED_TRACE(part->objectName().toStdString());
      ASSERT_TRUE(part->isVisible());
      // Whole: inside each of the widgets around it, up to the window.
      for (QWidget *around = part->parentWidget(); around; around = around->parentWidget()) {
        const QRect place(part->mapTo(around, QPoint()), part->size());
        EXPECT_TRUE(around->rect().contains(place))
            << place.y() << "+" << place.height() << " in " << around->height() << " of "
            << around->objectName().toStdString();
      }
      for (QWidget *other : shown)
        EXPECT_FALSE(part->geometry().intersects(other->geometry()))
            << other->objectName().toStdString();
      shown.push_back(part);
    }
    // The address on as many lines as it needs.
    EXPECT_GE(panel.lbPartyAddress->height(),
              panel.lbPartyAddress->heightForWidth(panel.lbPartyAddress->width()));
    EXPECT_GE(panel.lstUpNext->viewport()->height(), 3 * panel.lstUpNext->sizeHintForRow(0));
    EXPECT_GE(page.sgPlayList->viewport()->height(), 3 * page.sgPlayList->rowHeight(0));
  }
  window.close();
}

} // namespace
} // namespace sonabox::test
