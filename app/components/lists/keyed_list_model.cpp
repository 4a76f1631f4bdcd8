#include "app/components/lists/keyed_list_model.h"

#include <QSet>

#include <algorithm>

namespace lockwren {

namespace {

// What a row shows, its id aside.
bool sameContent(const KeyedRow& a, const KeyedRow& b)
{
    return a.title == b.title && a.subtitle == b.subtitle && a.accessibleText == b.accessibleText &&
           ((!a.extra.isValid() && !b.extra.isValid()) || a.extra == b.extra);
}

} // namespace

bool KeyedRow::operator==(const KeyedRow& other) const
{
    return id == other.id && sameContent(*this, other);
}

QString accessibleTextOf(const KeyedRow& row)
{
    if (!row.accessibleText.isEmpty()) return row.accessibleText;
    if (row.subtitle.isEmpty()) return row.title;
    return row.title + QStringLiteral(", ") + row.subtitle;
}

KeyedListModel::KeyedListModel(QObject* parent) : QAbstractListModel(parent) {}

void KeyedListModel::setRows(std::vector<KeyedRow> rows)
{
    // The common case, a refresh of the same rows, touches no hash and reads each row once.
    if (rows.size() == rows_.size() && changeSameRows(rows)) return;
    QSet<QString> seen;
    seen.reserve(qsizetype(rows.size()));
    std::erase_if(rows, [&seen](const KeyedRow& row) {
        if (seen.contains(row.id)) return true;
        seen.insert(row.id);
        return false;
    });
    if (scatteredRuns(rows) > kMaxRuns) {
        replaceAsLayout(std::move(rows));
        return;
    }
    removeMissing(rows);
    moveToOrderOf(rows);
    insertNew(rows);
    changeInPlace(rows);
}

std::size_t KeyedListModel::scatteredRuns(const std::vector<KeyedRow>& next) const
{
    QSet<QString> kept;
    kept.reserve(qsizetype(next.size()));
    for (const auto& row : next)
        kept.insert(row.id);
    QSet<QString> present;
    present.reserve(qsizetype(rows_.size()));
    for (const auto& row : rows_)
        present.insert(row.id);
    // A run starts where a removed (or new) row follows a kept (or known) one.
    std::size_t runs = 0;
    bool inRun = false;
    for (const auto& row : rows_) {
        const bool removed = !kept.contains(row.id);
        runs += removed && !inRun ? 1 : 0;
        inRun = removed;
    }
    inRun = false;
    for (const auto& row : next) {
        const bool added = !present.contains(row.id);
        runs += added && !inRun ? 1 : 0;
        inRun = added;
    }
    return runs;
}

void KeyedListModel::replaceAsLayout(std::vector<KeyedRow> next)
{
    // Row by row signals would cost a shift of the rows and a pass of the views each: one layout
    // change instead, with the persistent indexes (current row, selection) following their ids.
    Q_EMIT layoutAboutToBeChanged();
    QHash<QString, int> rowOfId;
    rowOfId.reserve(qsizetype(next.size()));
    for (std::size_t at = 0; at < next.size(); ++at)
        rowOfId.insert(next[at].id, int(at));
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto found = rowOfId.constFind(rows_[std::size_t(index.row())].id);
        after << (found == rowOfId.cend() ? QModelIndex() : createIndex(*found, index.column()));
    }
    rows_ = std::move(next);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

bool KeyedListModel::changeSameRows(const std::vector<KeyedRow>& next)
{
    // One pass: rows whose content changed are copied in, a run of them told as one change. A row
    // is only changed where it keeps its id and place, so an id that differs further on leaves a
    // model the general update starts from as well.
    std::size_t at = 0;
    while (at < rows_.size()) {
        if (rows_[at].id != next[at].id) return false;
        if (sameContent(rows_[at], next[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < rows_.size() && rows_[end].id == next[end].id && !sameContent(rows_[end], next[end])) {
            rows_[end] = next[end];
            ++end;
        }
        Q_EMIT dataChanged(index(int(at)), index(int(end) - 1));
        at = end;
    }
    return true;
}

void KeyedListModel::removeMissing(const std::vector<KeyedRow>& next)
{
    QSet<QString> kept;
    kept.reserve(qsizetype(next.size()));
    for (const auto& row : next)
        kept.insert(row.id);
    // From the end, one removal per run of consecutive rows.
    int last = int(rows_.size()) - 1;
    while (last >= 0) {
        if (kept.contains(rows_[std::size_t(last)].id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !kept.contains(rows_[std::size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void KeyedListModel::moveToOrderOf(const std::vector<KeyedRow>& next)
{
    // Every remaining row is in `next`: bring them into its order, one row move at a time.
    QSet<QString> present;
    present.reserve(qsizetype(rows_.size()));
    for (const auto& row : rows_)
        present.insert(row.id);
    std::size_t at = 0;
    for (const auto& row : next) {
        if (!present.contains(row.id)) continue;
        if (rows_[at].id != row.id) {
            auto found = std::find_if(rows_.begin() + std::ptrdiff_t(at) + 1, rows_.end(),
                                      [&row](const KeyedRow& r) { return r.id == row.id; });
            const int from = int(found - rows_.begin());
            beginMoveRows({}, from, from, {}, int(at));
            std::rotate(rows_.begin() + std::ptrdiff_t(at), found, found + 1);
            endMoveRows();
        }
        ++at;
    }
}

void KeyedListModel::insertNew(const std::vector<KeyedRow>& next)
{
    // The rows left are now `next` without its new rows, in its order.
    std::size_t at = 0;
    while (at < next.size()) {
        if (at < rows_.size() && rows_[at].id == next[at].id) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < next.size() && (at >= rows_.size() || rows_[at].id != next[end].id))
            ++end;
        beginInsertRows({}, int(at), int(end) - 1);
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), next.begin() + std::ptrdiff_t(at),
                     next.begin() + std::ptrdiff_t(end));
        endInsertRows();
        at = end;
    }
}

void KeyedListModel::changeInPlace(std::vector<KeyedRow>& next)
{
    std::size_t at = 0;
    while (at < rows_.size()) {
        if (rows_[at] == next[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < rows_.size() && !(rows_[end] == next[end])) {
            rows_[end] = std::move(next[end]);
            ++end;
        }
        Q_EMIT dataChanged(index(int(at)), index(int(end) - 1));
        at = end;
    }
}

int KeyedListModel::rowOf(const QString& id) const
{
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&id](const KeyedRow& r) { return r.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

QString KeyedListModel::idAt(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].id : QString();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return accessibleTextOf(row);
    case IdRole:
        return row.id;
    case SubtitleRole:
        return row.subtitle;
    case ExtraRole:
        return row.extra;
    default:
        return {};
    }
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SubtitleRole, "subtitle");
    names.insert(ExtraRole, "extra");
    return names;
}

} // namespace lockwren
