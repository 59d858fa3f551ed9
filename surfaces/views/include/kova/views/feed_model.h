// The feed's turns as a list model for the views, one row per turn (role
// "turn", the map feed_data gives). An update changes only what changed: a
// turn gone from the front is removed, a new one appended, a changed one
// announced alone, so the views remake only the turns that changed.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

namespace kova::views {

class FeedModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit FeedModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // Takes the turns of feed_data; returns whether anything changed.
  bool update(QVariantList turns);
  [[nodiscard]] const QVariantList& turns() const noexcept { return turns_; }

 private:
  QVariantList turns_;
};

}  // namespace kova::views
