/*
 * Holds a list of turns for a Qt view, which reads each one whole through the single role "turn".
 * A new feed goes through update(), which matches turns by turn_id and signals removals at the
 * front, changes in place and additions at the end, so surviving rows keep their place. Any other
 * rearrangement resets the model.
 */
#include "kova/views/feed_model.h"

#include <QVariantMap>

namespace kova::views {

namespace {

constexpr int kTurnRole = Qt::UserRole + 1;

// A turn is one row for as long as it lives: its number within its run.
QVariant turn_id(const QVariant& turn) {
  const QVariantMap map = turn.toMap();
  return QVariantList{map.value("run"), map.value("id")};
}

}  // namespace

int FeedModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(turns_.size());
}

QVariant FeedModel::data(const QModelIndex& index, int role) const {
  if (role != kTurnRole || !index.isValid() || index.row() >= turns_.size()) return {};
  return turns_[index.row()];
}

QHash<int, QByteArray> FeedModel::roleNames() const {
  return {{kTurnRole, "turn"}};
}

// Returns false when nothing changed. Held ids 3, 4, 5 against a feed of 4, 5, 6 give gone 1 and
// kept 2: row 0 is removed, the two left are compared, and row 2 is added.
bool FeedModel::update(QVariantList turns) {
  if (turns == turns_) return false;
  // The turns that left the front: the first held turn still in the feed.
  qsizetype gone = 0;
  while (gone < turns_.size() && (turns.isEmpty() || turn_id(turns_[gone]) != turn_id(turns[0]))) {
    ++gone;
  }
  const qsizetype kept = turns_.size() - gone;
  bool same_order = kept <= turns.size();
  for (qsizetype i = 0; same_order && i < kept; ++i) {
    same_order = turn_id(turns_[gone + i]) == turn_id(turns[i]);
  }
  if (!same_order) {
    beginResetModel();
    turns_ = std::move(turns);
    endResetModel();
    return true;
  }
  if (gone > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(gone - 1));
    turns_.remove(0, gone);
    endRemoveRows();
  }
  // With the front removed, row i of both lists is the same turn, so only its content can differ.
  for (qsizetype i = 0; i < kept; ++i) {
    if (turns_[i] == turns[i]) continue;
    turns_[i] = turns[i];
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, {kTurnRole});
  }
  if (turns.size() > kept) {
    beginInsertRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(turns.size() - 1));
    for (qsizetype i = kept; i < turns.size(); ++i) turns_.append(turns[i]);
    endInsertRows();
  }
  return true;
}

}  // namespace kova::views
