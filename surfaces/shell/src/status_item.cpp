#include "kova/shell/status_item.h"

#include <QPainter>
#include <QPixmap>

#include "kova/shell/login_item.h"
#include "kova/views/words.h"

namespace kova::shell {

namespace {

QString status_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QIcon StatusItem::circle(const QColor& color) {
  QPixmap picture(10, 10);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 10, 10));
  painter.end();
  return QIcon(picture);
}

StatusItem::StatusItem(views::Theme& theme, Actions actions, std::filesystem::path autostart,
                       std::filesystem::path program)
    : theme_(theme),
      actions_(std::move(actions)),
      autostart_(std::move(autostart)),
      program_(std::move(program)) {
  namespace w = views::words;
  QObject::connect(menu_.addAction(status_text(w::open)), &QAction::triggered, this, [this] {
    if (actions_.open) actions_.open();
  });
  QObject::connect(menu_.addAction(status_text(w::pet)), &QAction::triggered, this, [this] {
    if (actions_.pet) actions_.pet();
  });

  appearance_.setTitle(status_text(w::theme));
  const std::pair<const char*, std::string_view> cases[] = {
      {"system", w::theme_system}, {"light", w::theme_light}, {"dark", w::theme_dark}};
  for (const auto& [raw, title] : cases) {
    QAction* choice = appearance_.addAction(status_text(title));
    choice->setCheckable(true);
    choice->setData(QString(raw));
    choice->setChecked(theme_.appearance() == raw);
    appearances_.addAction(choice);
    QObject::connect(choice, &QAction::triggered, this,
                     [this, choice] { theme_.set_appearance(choice->data().toString()); });
  }
  menu_.addMenu(&appearance_);

  login_ = menu_.addAction(status_text(w::start_at_login));
  login_->setCheckable(true);
  QObject::connect(login_, &QAction::triggered, this, [this] {
    // A failed write leaves the entry as it was; the check shows the truth.
    [[maybe_unused]] const auto done = login_item::toggle(autostart_, program_);
    refresh();
  });
  update_ = menu_.addAction(QString());
  QObject::connect(update_, &QAction::triggered, this, [this] {
    if (actions_.open) actions_.open();
  });
  menu_.addSeparator();
  QObject::connect(menu_.addAction(status_text(w::quit)), &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });
  QObject::connect(&menu_, &QMenu::aboutToShow, this, [this] { refresh(); });
  refresh();

  tray_.setIcon(circle(theme_.text()));
  tray_.setToolTip(status_text(w::kova));
  tray_.setContextMenu(&menu_);
  QObject::connect(&theme_, &views::Theme::changed, this,
                   [this] { tray_.setIcon(circle(theme_.text())); });
  // Without a tray on the desktop there is nothing to show it in.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_.show();
}

void StatusItem::refresh() {
  login_->setChecked(login_item::enabled(autostart_, program_));
  const std::string line = actions_.update_line ? actions_.update_line() : std::string();
  update_->setText(status_text(line));
  update_->setVisible(!line.empty());
}

}  // namespace kova::shell
