#include "platform/windows_api/clipboard.h"

#include "platform/windows_api/windows_stand_in.h"

namespace lockwren::winapi {

AsyncOperation<std::u16string> DataPackageView::GetTextAsync() const
{
    AsyncOperation<std::u16string> operation;
    if (text_)
        operation.complete(*text_);
    else
        operation.fail(HResultError(static_cast<HRESULT>(0x8004006Au), "Invalid FORMATETC structure."));
    return operation;
}

bool Clipboard::SetContentWithOptions(const DataPackage& content, const ClipboardContentOptions& options)
{
    if (!content.text()) return false;
    return standIn().clipboard()->setText(*content.text(), options.IsAllowedInHistory, options.IsRoamable);
}

DataPackageView Clipboard::GetContent()
{
    return DataPackageView(standIn().clipboard()->text());
}

void Clipboard::Clear()
{
    standIn().clipboard()->clear();
}

void ThreadPoolTimer::CreateTimer(std::function<void()> handler, TimeSpan delay)
{
    // One tick is 100 ns, so 10,000 ticks become 1,000,000 ns, or 1 ms.
    standIn().timers()->schedule(std::chrono::nanoseconds(delay.ticks * 100), std::move(handler));
}

} // namespace lockwren::winapi
