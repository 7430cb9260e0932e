#pragma once
// The host's view of a party on the Play page: the "Party" switch, the address
// that guests open (as text and as a QR code), "Up next" with who queued each
// video, and Remove, Clear and Lock adding. The party itself is the core's
// TPartyClient, made when the switch is first turned on, or once the window is
// painted when the switch was left on (nothing reaches the network before).
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QImage;
class QLabel;
class QListWidget;
class QPushButton;

namespace sonabox {

class THtmlView;
class TPartyClient;
class TPlayback;

// A QR code of the text, each module `scale` pixels, with a quiet zone of
// four modules; a null image when the text cannot be encoded.
QImage PartyQrCode(const std::string &text, int scale);

// The address's code, about `codeHeight` pixels high in whole modules of at
// least two pixels, with the address under it, dark on white.
QImage PartyCornerPicture(const QString &address, int codeHeight);

class TPartyPanel : public QWidget {
  Q_OBJECT
public:
  TPartyPanel(TPlayback &playback, QWidget *parent);
  ~TPartyPanel() override;

  QCheckBox *cbParty;
  QLabel *lbPartyAddress; // the address, or why there is none
  QLabel *imgPartyCode;
  QLabel *lbUpNext;
  QListWidget *lstUpNext;
  QPushButton *btnRemove;
  QPushButton *btnClear;
  QCheckBox *cbLockAdding;

  TPartyClient *Client() const { return client_.get(); }

  // Follows the party again when the switch was left on as the program last
  // closed, so that a program started again goes on hosting it. Called once
  // the window is painted: it reaches the network.
  void FollowRememberedParty();

  // Shows the address and its QR code in the top right corner of the video in
  // `view` (the expanded window's, on the television) while the party is on,
  // following the switch and the view's size. It goes with the view.
  void ShowInCorner(THtmlView &view);

signals:
  // The address to show beside the video (empty: none).
  void AddressChanged(const QString &address);

private:
  void cbPartyClick(bool on);
  void Follow(); // makes the party client, which follows the server's party
  void Show();

  TPlayback &playback_;
  std::unique_ptr<TPartyClient> client_;
  QString address_;
};

} // namespace sonabox
