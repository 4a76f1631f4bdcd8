/*
 * Shows a PDF from an https address, with a title bar, a loading state and a failure state with a
 * retry. PDFView::load drives it: it asks the shared PdfDownloads for the bytes, hands them to the
 * QPdfDocument and moves the stacked body from one state to the next. PdfDownloads keeps each
 * successful download by its address, so opening the same document again needs no request. The
 * view can be closed during either wait, so load checks that it still exists before touching its
 * members.
 */
#include "app/features/pdf/pdf_view.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <QCoro/QCoroSignal>

#include <stdexcept>

#include "app/components/loading.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/routing/route_pages.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/keyboard_focus.h"

namespace lockwren::app {
namespace {

// The default fetch of PdfDownloads. The address is taken by value so that it lives as long as the
// coroutine, and the refusal is thrown inside it, so the caller meets it when awaiting. QUrl
// lowercases the scheme, so "HTTPS" passes too.
QCoro::Task<QByteArray> getHttpsBytes(QUrl url)
{
    if (url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        throw std::invalid_argument("Documents are downloaded over https only");
    co_return co_await ProxiedRequest::getBytes(url);
}

// Zoom of the page column: Ctrl with the wheel, or a pinch on a touchpad or screen. The first step
// starts from the width-filling scale the column shows.
class PinchZoom : public QObject {
public:
    // Wheel and gesture events arrive at the viewport, not at the view, so the filter sits there.
    // The view is the parent and deletes this object with itself.
    PinchZoom(QPdfView* view) : QObject(view), view_(view) { view->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Returning false lets a plain wheel scroll the pages. With Ctrl the event is
            // consumed, so the column does not scroll while it zooms.
            if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
            // One wheel notch is 120. Two notches up give 240, so 2 steps and a factor of 1.15 *
            // 1.15 = 1.3225; one notch down gives -1 and divides by 1.15.
            const int steps = wheel->angleDelta().y() / 120;
            if (steps != 0) zoomBy(std::pow(1.15, steps));
            return true;
        }
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() != Qt::ZoomNativeGesture) return false;
            // The gesture reports the change since its last event, so 0.1 means a factor of 1.1.
            zoomBy(1.0 + gesture->value());
            return true;
        }
        return false;
    }

private:
    void zoomBy(qreal factor)
    {
        qreal current = view_->zoomFactor();
        // While the view fits the width, zoomFactor() is not the scale on screen, and multiplying
        // it would make the first step jump. The fitted scale is worked out before the mode
        // changes; later steps use the stored factor.
        if (view_->zoomMode() != QPdfView::ZoomMode::Custom) {
            current = fitToWidthFactor();
            view_->setZoomMode(QPdfView::ZoomMode::Custom);
        }
        // Limits the result, not the step: 4.8 * 1.15 = 5.52 becomes 5.0.
        view_->setZoomFactor(std::clamp(current * factor, 0.25, 5.0));
    }
    qreal fitToWidthFactor() const
    {
        QPdfDocument* document = view_->document();
        if (!document || document->pageCount() == 0) return 1.0;
        // Page sizes are in points, 72 to the inch. A first page 600 points wide at 96 dpi is 800
        // pixels; a viewport of 1012 with side margins of 6 leaves 1000, which gives 1.25. Without
        // a page, or with one of no width, the scale is 1.0.
        const qreal pageWidth = document->pagePointSize(0).width() * view_->logicalDpiX() / 72.0;
        const QMargins margins = view_->documentMargins();
        const qreal available = view_->viewport()->width() - margins.left() - margins.right();
        return pageWidth > 0 ? std::max(0.25, available / pageWidth) : 1.0;
    }
    QPdfView* view_;
};

} // namespace

// One PdfDownloads for the views that read it from the container, so the kept documents outlast a
// single page.
const state::Provider<std::shared_ptr<PdfDownloads>> pdfDownloadsProvider(
    "pdfDownloadsProvider", [](state::Ref&) { return std::make_shared<PdfDownloads>(); },
    state::Lifetime::keepAlive);

// An empty fetch selects getHttpsBytes, so fetch_ can be called without a check.
PdfDownloads::PdfDownloads(Fetch fetch) : fetch_(fetch ? std::move(fetch) : Fetch(getHttpsBytes)) {}

QCoro::Task<QByteArray> PdfDownloads::bytes(QString url)
{
    // The key is the address text exactly as given, so two spellings of one address are two
    // entries. A kept document returns before any parsing or counting.
    if (const auto kept = kept_.find(url); kept != kept_.end()) co_return kept->second;
    // Read strictly: an address that does not read is a failure, not a guess.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid()) throw std::invalid_argument("Unreadable document address");
    // Counts the fetches started, including those that fail; kept documents do not count.
    ++downloads_;
    auto fetching = fetch_(address);
    QByteArray body = co_await std::move(fetching);
    // Reached after a successful fetch. A failure throws at the wait above and leaves nothing
    // behind, so the next call tries again.
    kept_[url] = body;
    co_return body;
}

PDFView::PDFView(const PDFRoute& route, const ScreenContext& context, PlatformName platform, QWidget* parent)
    : QWidget(parent), route_(route), context_(context), platform_(platform),
      downloads_(context.container->read(pdfDownloadsProvider)), body_(new QStackedWidget(this)),
      document_(new QPdfDocument(this)), pages_(new QPdfView(this))
{
    setObjectName(QStringLiteral("PDFView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#PDFView { background: white; }"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: the title and one close button, no back arrow.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pdfAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#pdfAppBar { background: %1; }").arg(theme::surface.name()));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 8, 8);
    auto* title = plainLabel(route.title.value_or(QString()), bar);
    title->setObjectName(QStringLiteral("pdfTitle"));
    title->setFont(theme::font(theme::TextStyle::titleLarge));
    barRow->addWidget(title, 1);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("pdfCloseButton"));
    close->setIcon(makeIcon(Icon::close, theme::primary));
    close->setToolTip(l10n.close());
    close->setAccessibleName(l10n.close());
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::StrongFocus);
    ui::markAsLeaving(close);
    barRow->addWidget(close);
    connect(close, &QToolButton::clicked, this, [router = context.router] { router->pop(); });
    column->addWidget(bar);

    auto* spinner = new Loading(theme::primary);
    spinner->setObjectName(QStringLiteral("pdfLoading"));
    // The body's pages are added as spinner, failure, document. showState selects them by number,
    // so this order must follow the values of State.
    body_->addWidget(spinner);

    auto* failure = new QWidget;
    failure->setObjectName(QStringLiteral("pdfFailure"));
    auto* failureColumn = new QVBoxLayout(failure);
    failureColumn->addStretch(1);
    auto* icon = new IconView(Icon::warning, theme::error, 48, failure);
    failureColumn->addWidget(icon, 0, Qt::AlignHCenter);
    auto* message = new QLabel(l10n.pdf_error(), failure);
    message->setObjectName(QStringLiteral("pdfError"));
    failureColumn->addWidget(message, 0, Qt::AlignHCenter);
    auto* retry = new QPushButton(l10n.retry(), failure);
    retry->setObjectName(QStringLiteral("pdfRetryButton"));
    failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Bytes that arrived but could not be read as a PDF are still kept, and a plain reload
        // would get the same ones. The address is dropped first so that load fetches anew.
        downloads_->forget(route_.url.value_or(QString()));
        fireAndForget(load());
    });
    body_->addWidget(failure);

    auto* shown = new QWidget;
    shown->setObjectName(QStringLiteral("pdfPages"));
    auto* shownRow = new QHBoxLayout(shown);
    shownRow->setContentsMargins(0, 0, 0, 0);
    pages_->setDocument(document_);
    pages_->setObjectName(QStringLiteral("pdfPageView"));
    // The starting mode, and the one PinchZoom leaves at its first step.
    pages_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    if (platform_ == PlatformName::windows) {
        // One page at a time, with buttons on either side.
        pages_->setPageMode(QPdfView::PageMode::SinglePage);
        auto* previous = new BigIconButton(Icon::chevronUp, theme::primary, 8, shown);
        previous->setObjectName(QStringLiteral("pdfPreviousPage"));
        auto* next = new BigIconButton(Icon::chevronDown, theme::primary, 8, shown);
        next->setObjectName(QStringLiteral("pdfNextPage"));
        shownRow->addWidget(previous);
        shownRow->addWidget(pages_, 1);
        shownRow->addWidget(next);
        auto step = [this](int by) {
            QPdfPageNavigator* navigator = pages_->pageNavigator();
            // Stays on the first or last page: in a document of 5, page 4 plus 1 gives 5 and is
            // held at 4. The inner max keeps the upper bound at 0 for an empty document, since
            // std::clamp needs bounds in order.
            const int target =
                std::clamp(navigator->currentPage() + by, 0, std::max(0, document_->pageCount() - 1));
            // The current zoom is passed back in, so that turning the page does not change it.
            navigator->jump(target, {}, navigator->currentZoom());
        };
        connect(previous, &QAbstractButton::clicked, this, [step] { step(-1); });
        connect(next, &QAbstractButton::clicked, this, [step] { step(1); });
    } else {
        pages_->setPageMode(QPdfView::PageMode::MultiPage);
        new PinchZoom(pages_);
        shownRow->addWidget(pages_, 1);
    }
    body_->addWidget(shown);
    column->addWidget(body_, 1);

    // Comes last because the coroutine runs at once up to its first wait and calls showState,
    // which needs the body's pages in place.
    fireAndForget(load());
}

PDFView::~PDFView() = default;

void PDFView::showState(State state)
{
    state_ = state;
    // The numeric value of the state is the index of its page in the stack.
    body_->setCurrentIndex(static_cast<int>(state));
}

// Runs once at construction and again at each retry. Failures end in the failed state and are not
// thrown to the caller.
QCoro::Task<void> PDFView::load()
{
    QPointer<PDFView> self(this);
    showState(State::loading);
    QByteArray bytes;
    // Tells a failure apart from a download that succeeded with an empty body; the bytes alone
    // could not.
    bool downloaded = false;
    try {
        auto reading = downloads_->bytes(route_.url.value_or(QString()));
        bytes = co_await std::move(reading);
        downloaded = true;
    } catch (...) {
        // A failed download only shows the failure state; nothing is reported.
    }
    // The view may have been closed during the download. Its members, the document included, are
    // gone then, so this check comes before any use of them.
    if (!self) co_return;
    if (!downloaded) {
        showState(State::failed);
        co_return;
    }
    // The document reads from the device, so the buffer must outlive this function. As a child of
    // the document it stays until the document is destroyed.
    auto* buffer = new QBuffer(document_);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    document_->load(buffer);
    // Waits just when loading is still under way. If load() has already finished, the signal has
    // passed and waiting for it would leave the spinner up.
    if (document_->status() == QPdfDocument::Status::Loading)
        co_await qCoro(document_, &QPdfDocument::statusChanged);
    if (!self) co_return;
    // A document that opens but has no pages counts as failed, as does one that cannot be read.
    const bool readable = document_->status() == QPdfDocument::Status::Ready && document_->pageCount() > 0;
    showState(readable ? State::shown : State::failed);
}

QWidget* buildPage(const PDFRoute& route, const ScreenContext& context)
{
    // Built without a parent, so the caller takes ownership; the platform is the constructor's
    // default.
    return new PDFView(route, context);
}

} // namespace lockwren::app
