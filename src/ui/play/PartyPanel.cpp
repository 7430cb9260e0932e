#include "ui/play/PartyPanel.h"

#include "core/common/VideoRecord.h"
#include "core/party/PartyClient.h"
#include "core/settings/Settings.h"
#include "core/web/ServiceHosts.h"
#include "ui/widgets/HtmlView.h"
#include "ui/widgets/MpvPlayer.h"

#include <qrencode.h>

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace sonabox {

namespace {

// Where the host key of the party's server is: the store's "PartyHostKeyFile",
// else the file of a server that keeps its data in its default folder.
std::filesystem::path HostKeyFile() {
  const std::optional<std::string> file = StoreReadString("PartyHostKeyFile");
  return file && !file->empty() ? std::filesystem::path(*file) : DefaultPartyHostKeyFile();
}

QString Text(const std::string &text) { return QString::fromStdString(text); }

// The address and its code in the top right corner of the expanded video, the
// code about a quarter of the video's height so that it can be read across a
// room. The video's core draws it into the video itself: the video has a
// native window of its own, and a window of ours kept above it was not drawn
// over it under a window manager.
class TPartyCorner : public QObject {
public:
  explicit TPartyCorner(THtmlView &view) : QObject(&view), view_(view) {
    view.installEventFilter(this);
    connect(&view, &THtmlView::PlayerMade, this, &TPartyCorner::Place);
  }

  void Set(const QString &address) {
    address_ = address;
    Place();
  }

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize) Place();
    return false;
  }

private:
  void Place() {
    TMpvPlayer *player = view_.Player();
    if (!player) return; // placed when the view makes its player
    if (address_.isEmpty()) {
      if (!player->Overlay().isNull()) player->SetOverlay({}, {});
      return;
    }
    const qreal ratio = view_.devicePixelRatioF();
    const QSize video = view_.size() * ratio;
    const QImage picture = PartyCornerPicture(address_, video.height() / 4);
    const int margin = static_cast<int>(12 * ratio);
    player->SetOverlay(picture,
                       QPoint(std::max(0, video.width() - picture.width() - margin), margin));
  }

  THtmlView &view_;
  QString address_;
};

// Up next asks for three rows, one line each, and takes what more height the
// page gives it: the playlist is served first.
class TUpNextList : public QListWidget {
public:
  using QListWidget::QListWidget;
  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override {
    const int frame = 2 * frameWidth();
    return {QListWidget::minimumSizeHint().width(), 3 * fontMetrics().height() + 2 + frame};
  }
};

} // namespace

QImage PartyCornerPicture(const QString &address, int codeHeight) {
  const QImage plain = PartyQrCode(address.toStdString(), 1);
  if (plain.isNull()) return {};
  const int scale = std::max(2, codeHeight / plain.height());
  const QImage code = PartyQrCode(address.toStdString(), scale);
  QFont font;
  font.setPixelSize(std::max(12, scale * 3));
  const QFontMetrics metrics(font);
  const int pad = 2 * scale, textWidth = metrics.horizontalAdvance(address);
  QImage picture(std::max(code.width(), textWidth + 2 * pad),
                 code.height() + metrics.height() + pad, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.drawImage((picture.width() - code.width()) / 2, 0, code);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, code.height(), picture.width(), metrics.height()), Qt::AlignCenter,
                   address);
  return picture;
}

QImage PartyQrCode(const std::string &text, int scale) {
  QRcode *code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return {};
  const int quiet = 4, size = (code->width + 2 * quiet) * scale;
  QImage image(size, size, QImage::Format_Mono);
  image.fill(1); // white
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            image.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, 0);
  QRcode_free(code);
  return image;
}

TPartyPanel::TPartyPanel(TPlayback &playback, QWidget *parent)
    : QWidget(parent), playback_(playback) {
  setObjectName("pParty");
  cbParty = new QCheckBox("Party", this);
  cbParty->setObjectName("cbParty");
  cbParty->setToolTip("Let guests on the network queue videos from their phones");
  lbPartyAddress = new QLabel("Guests queue videos from their phones.", this);
  lbPartyAddress->setObjectName("lbPartyAddress");
  lbPartyAddress->setTextFormat(Qt::PlainText);
  lbPartyAddress->setWordWrap(true);
  lbPartyAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  imgPartyCode = new QLabel(this);
  imgPartyCode->setObjectName("imgPartyCode");
  imgPartyCode->setAccessibleName("Party address as a QR code");
  imgPartyCode->hide(); // until there is an address
  lbUpNext = new QLabel("Up next", this);
  lstUpNext = new TUpNextList(this);
  lstUpNext->setObjectName("lstUpNext");
  lstUpNext->setAccessibleName("Up next");
  lbUpNext->setBuddy(lstUpNext);
  btnRemove = new QPushButton("Remove", this);
  btnRemove->setObjectName("btnRemove");
  btnClear = new QPushButton("Clear", this);
  btnClear->setObjectName("btnClear");
  cbLockAdding = new QCheckBox("Lock adding", this);
  cbLockAdding->setObjectName("cbLockAdding");
  // The code beside the switch and the host's buttons; the address under
  // them, the whole width, since it does not fit beside the code; Up next
  // takes what height the page gives the panel.
  auto *host = new QVBoxLayout;
  host->setSpacing(2);
  host->addWidget(cbParty);
  host->addWidget(cbLockAdding);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnRemove);
  buttons->addWidget(btnClear);
  buttons->addStretch();
  host->addLayout(buttons);
  host->addStretch();
  auto *top = new QHBoxLayout;
  top->addWidget(imgPartyCode, 0, Qt::AlignTop);
  top->addLayout(host, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addWidget(lbPartyAddress);
  layout->addSpacing(2);
  layout->addWidget(lbUpNext);
  layout->addWidget(lstUpNext, 1);
  lstUpNext->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  lstUpNext->setTextElideMode(Qt::ElideMiddle); // who queued it stays in sight
  lstUpNext->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  connect(cbParty, &QCheckBox::toggled, this, &TPartyPanel::cbPartyClick);
  connect(btnRemove, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem *item = lstUpNext->currentItem())
      client_->Remove(item->data(Qt::UserRole).toLongLong());
  });
  connect(btnClear, &QPushButton::clicked, this, [this] { client_->Clear(); });
  connect(cbLockAdding, &QCheckBox::toggled, this,
          [this](bool locked) { client_->SetLocked(locked); });
  connect(lstUpNext, &QListWidget::currentRowChanged, this,
          [this] { btnRemove->setEnabled(lstUpNext->currentItem() != nullptr); });
  Show();
}

TPartyPanel::~TPartyPanel() = default;

void TPartyPanel::ShowInCorner(THtmlView &view) {
  auto *corner = new TPartyCorner(view);
  corner->Set(address_);
  connect(this, &TPartyPanel::AddressChanged, corner, &TPartyCorner::Set);
}

void TPartyPanel::Follow() {
  if (client_) return;
  client_ = std::make_unique<TPartyClient>(playback_, VideoWebHost(), HostKeyFile());
  connect(client_.get(), &TPartyClient::Changed, this, &TPartyPanel::Show);
  connect(client_.get(), &TPartyClient::Failed, this,
          [this](const std::string &message) { lbPartyAddress->setText(Text(message)); });
}

void TPartyPanel::FollowRememberedParty() {
  if (StoreReadInt(store_key::kPartyOn).value_or(0) == 1) Follow();
}

void TPartyPanel::cbPartyClick(bool on) {
  Follow();
  client_->SetOn(on);
  try {
    StoreWriteString(store_key::kPartyOn, on ? "1" : "0");
  } catch (const std::exception &) {
    // Not remembered: a program started again asks for the switch anew.
  }
}

void TPartyPanel::Show() {
  const TPartyView none;
  const TPartyView &party = client_ ? client_->View() : none;
  QString address;
  if (!client_) {
    lbPartyAddress->setText("Guests queue videos from their phones.");
  } else if (!party.Reachable) {
    lbPartyAddress->setText("The party server cannot be reached; the playlist goes on.");
  } else if (!party.On) {
    lbPartyAddress->setText("The party is off.");
  } else {
    address = Text(party.Address);
    lbPartyAddress->setText("Guests open\n" + address); // the address whole on its own line
  }
  // What the server says, not a change asked for.
  const QSignalBlocker quietParty(cbParty), quietLock(cbLockAdding);
  if (client_) cbParty->setChecked(party.Reachable && party.On);
  if (address != address_) {
    address_ = address;
    const QImage code = address.isEmpty() ? QImage() : PartyQrCode(party.Address, 2);
    imgPartyCode->setPixmap(QPixmap::fromImage(code));
    imgPartyCode->setVisible(!code.isNull());
    emit AddressChanged(address_);
  }
  const int row = lstUpNext->currentRow();
  lstUpNext->clear();
  for (const TPartyEntry &entry : party.Next) {
    TVideo video;
    video.Title = entry.Title;
    video.Artist = entry.Artist;
    auto *item =
        new QListWidgetItem(Text(ShownTitle(video)) + " (queued by " + Text(entry.Name) + ")");
    item->setData(Qt::UserRole, static_cast<qlonglong>(entry.Entry));
    lstUpNext->addItem(item);
  }
  lstUpNext->setCurrentRow(std::min(row, lstUpNext->count() - 1));
  const bool on = party.Reachable && party.On;
  cbLockAdding->setChecked(party.Locked);
  for (QWidget *w :
       std::initializer_list<QWidget *>{lbUpNext, lstUpNext, btnRemove, btnClear, cbLockAdding})
    w->setVisible(on);
  // On, the panel shares the page's height with the playlist; off, it keeps to its lines.
  setSizePolicy(QSizePolicy::Preferred, on ? QSizePolicy::Preferred : QSizePolicy::Maximum);
  btnRemove->setEnabled(lstUpNext->currentItem() != nullptr);
  btnClear->setEnabled(!party.Next.empty());
}

} // namespace sonabox
