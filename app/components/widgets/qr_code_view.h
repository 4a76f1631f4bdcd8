#pragma once

#include <QWidget>
#include <vector>

namespace lockwren {

// A square view of a QR code (libqrencode, error correction M), black on white with a quiet zone
// of four modules.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(const QString& text, int size = 200, QWidget* parent = nullptr);
    int modules() const { return modules_; }
    bool isDark(int x, int y) const { return dark_[static_cast<std::size_t>(y * modules_ + x)]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int modules_ = 0;
    std::vector<bool> dark_;
};

} // namespace lockwren
