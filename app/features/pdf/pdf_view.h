#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>

#include "app/features/platform_name.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

class QPdfDocument;
class QPdfView;
class QStackedWidget;

namespace lockwren::app {

// The documents downloaded in this run, by address: a document opened once is not downloaded
// again, unless the user retries after a failure.
class PdfDownloads {
public:
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;
    // `fetch` empty: a GET through the system proxy rules, https addresses only.
    explicit PdfDownloads(Fetch fetch = {});

    // The bytes at `url`, downloaded at most once while they are kept.
    QCoro::Task<QByteArray> bytes(QString url);
    // Drops what was kept for `url`, so the next read downloads it again.
    void forget(const QString& url) { kept_.erase(url); }
    int downloads() const { return downloads_; }

private:
    Fetch fetch_;
    std::map<QString, QByteArray> kept_;
    int downloads_ = 0;
};

// The downloads of the process.
extern const state::Provider<std::shared_ptr<PdfDownloads>> pdfDownloadsProvider;

// The in-application viewer of the legal documents: a title, a close button, and the document by
// the state of its download (a spinner, the error with "Retry", or the pages).
class PDFView : public QWidget {
    Q_OBJECT
public:
    PDFView(const PDFRoute& route, const ScreenContext& context,
            PlatformName platform = currentPlatformName(), QWidget* parent = nullptr);
    ~PDFView() override;

    enum class State { loading, failed, shown };
    State state() const { return state_; }
    QPdfDocument& document() { return *document_; }

private:
    QCoro::Task<void> load();
    void showState(State state);

    PDFRoute route_;
    ScreenContext context_;
    PlatformName platform_;
    std::shared_ptr<PdfDownloads> downloads_;
    QStackedWidget* body_;
    QPdfDocument* document_;
    QPdfView* pages_;
    State state_ = State::loading;
};

} // namespace lockwren::app
