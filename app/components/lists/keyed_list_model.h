#pragma once

// A list model whose rows carry a stable id. A screen hands it the whole new list each time its
// data changes; the model works out what was removed, moved, inserted and changed, and tells the
// views exactly that (never a reset), so a view's selection, current row and keyboard focus stay
// on the same rows. Many scattered removals or insertions (a search over a long list) are told as
// one layout change whose persistent indexes follow their ids, to the same effect.

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <vector>

namespace lockwren {

struct KeyedRow {
    QString id;       // stable across updates, unique in the list
    QString title;    // the first line (Qt::DisplayRole)
    QString subtitle; // the second line, may be empty
    // What a screen reader says for the row; empty means the title and subtitle, comma-separated.
    QString accessibleText;
    QVariant extra; // screen-specific values the screen's delegate reads (ExtraRole)

    // Field by field; `extra` is compared only when set (a QVariant comparison is costly).
    bool operator==(const KeyedRow& other) const;
};

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        ExtraRole,
    };

    explicit KeyedListModel(QObject* parent = nullptr);

    // Replaces the rows with `rows`, applied as removals, moves, insertions and changes (or one
    // layout change past `kMaxRuns` runs of removed and new rows). A row
    // whose id already appeared earlier in `rows` is left out.
    void setRows(std::vector<KeyedRow> rows);

    const std::vector<KeyedRow>& rows() const { return rows_; }
    // The row of `id`, or -1.
    int rowOf(const QString& id) const;
    QString idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Applies `next` when it holds the same ids in the same order (true); false otherwise.
    // Past this many runs of removed and new rows, the update is told as one layout change.
    static constexpr std::size_t kMaxRuns = 32;

    bool changeSameRows(const std::vector<KeyedRow>& next);
    std::size_t scatteredRuns(const std::vector<KeyedRow>& next) const;
    void replaceAsLayout(std::vector<KeyedRow> next);
    void removeMissing(const std::vector<KeyedRow>& next);
    void moveToOrderOf(const std::vector<KeyedRow>& next);
    void insertNew(const std::vector<KeyedRow>& next);
    void changeInPlace(std::vector<KeyedRow>& next);

    std::vector<KeyedRow> rows_;
};

// The accessible text of `row`: its own, or its title and subtitle.
QString accessibleTextOf(const KeyedRow& row);

} // namespace lockwren
